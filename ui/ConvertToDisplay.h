// Host pixels to the preview's display format: 8-bit samples in the order blue, green, red, alpha.
#pragma once

#include <cstdint>

#include "common/CImg.h"
#include "host/HostImage.h" // PlaneLayout

// A display image (1 byte per channel, 4 channels, stride width × 4) of width × height.
void AllocateDisplayImage(CImg& image, int width, int height);

// Converts source (1 or 2 bytes per channel, as many channels as the host has planes) into display,
// a display image of the same size. 16-bit samples v become ⌊2v/257⌋ limited to 255. One colour
// plane is grey, three are red, green, blue; four are the host's CMYK (255 = no ink); any other count
// shows its first plane in grey. Alpha is the sample after the colour planes when a transparency plane
// follows, else 255. Every byte of display is written.
void ConvertToDisplay(const CImg& source, const PlaneLayout& layout, CImg& display);
