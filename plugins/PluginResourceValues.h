// The values both plug-ins put into their resources, the parameter descriptions taken from the
// engines' parameter tables. The build encodes them into each plug-in file's resource sections
// (plugins/tools/EmbedResources.cpp); tests read the same values from here.
#pragma once

#include "host/PluginResources.h"

// The fixed UUID strings: terminology scope of each plug-in and key of its remembered settings.
constexpr const char* kCalmoraUuid = "6f1c2a9e-4b7d-4e25-9a83-c0d5e1b7f342";
constexpr const char* kAcutixUuid = "b84e07d3-2c6a-41f9-8e5b-97a3d0c6e158";

// Calmora's scripting key (boolean, terminology name "suggest") that asks for the settings
// suggested from the image's noise.
constexpr uint32_t kCalmoraSuggestKey = plist::FourCC("sugS");

constexpr const char* kEnableExpression =
    "in (PSHOP_ImageMode, RGBMode, GrayScaleMode,CMYKMode, HSLMode, HSBMode, MultichannelMode,DuotoneMode, LabMode, "
    "RGB48Mode, Gray16Mode) ||PSHOP_ImageDepth == 16";

PiplInfo CalmoraPipl();
PiplInfo AcutixPipl();
TerminologyInfo CalmoraTerminology();
TerminologyInfo AcutixTerminology();
