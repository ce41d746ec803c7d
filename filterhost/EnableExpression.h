// The enable expression of a plug-in's property list, evaluated for a document before the plug-in
// is called: C-like integer expressions with ||, &&, !, comparisons, + − * /, parentheses and
// `in (x, a, b, …)`, over the document's PSHOP_ImageMode, PSHOP_ImageDepth and PSHOP_NumChannels
// and the image mode names (RGBMode, Gray16Mode, …).
#pragma once

#include <string>

namespace filterhost {

// The host's image mode numbers.
enum HostImageMode : int {
    BitmapMode = 0,
    GrayScaleMode = 1,
    IndexedMode = 2,
    RGBMode = 3,
    CMYKMode = 4,
    HSLMode = 5,
    HSBMode = 6,
    MultichannelMode = 7,
    DuotoneMode = 8,
    LabMode = 9,
    Gray16Mode = 10,
    RGB48Mode = 11,
    Lab48Mode = 12,
    CMYK64Mode = 13,
    DeepMultichannelMode = 14,
    Duotone16Mode = 15,
};

struct DocumentFacts {
    int imageMode = RGBMode;
    int depth = 8;
    int channels = 3;
};

// True when the expression enables the filter for the document. Throws HostError for an
// expression it cannot read (the text and the place).
bool EvaluateEnableExpression(const std::string& expression, const DocumentFacts& document);

} // namespace filterhost
