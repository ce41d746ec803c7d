// Serializes the plug-in's calls into the host (advanceState) with the host's own window code
// while the plug-in's dialogs run: a recursive mutex, since a dialog's code may reach the host
// again while it holds the lock. One per loaded plug-in.
#pragma once

#include <mutex>

using HostCallLock = std::recursive_mutex;
