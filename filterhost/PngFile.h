// PNG files through libpng: 8- and 16-bit grey, grey + alpha, RGB and RGBA are decoded; 2- and 4-bit
// grey is widened to 8 bits; palette and 1-bit images are presented in their own modes (header
// only). Every libpng error arrives through its longjmp callback and becomes a HostError naming the
// file; nothing is left allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "filterhost/FileImage.h"

namespace filterhost {

// Asked after every row; true stops the work with a HostError ("interrupted").
using StopQuestion = bool (*)();

// How a 1-bit or palette image is read: kept in its own mode (undecoded), or, for a selection mask,
// as grey: 1-bit 0 and 1 as 0 and 255, a palette of greys through its entries (a colour palette is
// then refused).
enum class PaletteAndBits { KeepMode, AsGrey };

// name is the file's name in messages.
FileImage DecodePng(const uint8_t* data, size_t size, const std::string& name, StopQuestion stop = nullptr,
                    PaletteAndBits grey = PaletteAndBits::KeepMode);
FileImage ReadPng(const std::string& path, StopQuestion stop = nullptr);

// zlib level 0 … 9. Throws HostError naming `name` when libpng or the stream fails.
void EncodePng(const FileImage& image, int compressionLevel, std::FILE* file, const std::string& name,
               StopQuestion stop = nullptr);

} // namespace filterhost
