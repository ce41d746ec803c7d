// The system's text for an error number (errno), without a trailing line break.
#pragma once

#include <string>

std::string SystemErrorText(int code);
