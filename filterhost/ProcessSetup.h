// What the platform needs before filterhost reads or writes anything: on Windows the standard
// streams carry bytes (an image through "-"), not text with line ends translated.
#pragma once

namespace filterhost {

void SetUpProcess();

} // namespace filterhost
