// DrawableFilter: one run of a hosted plug-in on a GIMP 2.10 drawable. The layer is read through
// GEGL in the image's precision (float precisions as 16-bit), filtered whole, and the bounds of the
// selection of the result written to the shadow buffer unmasked: GIMP blends a soft selection
// itself when the shadow is merged.
#pragma once

#include <libgimp/gimp.h>

#include <optional>
#include <string>

#include "filterhost/Descriptor.h"
#include "gimp/LayerFilter.h"

namespace gimpfilter {

struct RunResult {
    GimpPDBStatusType status = GIMP_PDB_SUCCESS;
    std::string message;                            // why it failed
    std::optional<filterhost::Descriptor> recorded; // what the plug-in handed back
};

RunResult FilterDrawable(gint32 image, gint32 drawable, const RunRequest& request);

} // namespace gimpfilter
