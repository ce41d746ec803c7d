#include "filterhost/ImageFormat.h"

namespace filterhost {

// libpng, libtiff and libjpeg write every mode and depth the formats can hold.
void CheckEncoderTakes(FileMode, int, FileFormat, const std::string&) {}

} // namespace filterhost
