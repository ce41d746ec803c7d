// DrawableFilter: one run of a hosted plug-in on a GIMP 3 drawable. As in GIMP 2.10, the whole layer
// is read through GEGL in the image's precision (float precisions as 16-bit) and filtered, and the
// bounds of the selection of the result are written to the shadow buffer unmasked: merging the
// shadow blends a soft selection and makes the run one undo step. (A GEGL filter on the drawable
// would see only the selection's bounds, and its result there would differ from a whole run.)
#pragma once

#include <libgimp/gimp.h>

#include <optional>
#include <string>

#include "filterhost/Descriptor.h"
#include "gimp/LayerFilter.h"

namespace gimpfilter::gimp3 {

struct RunResult {
    GimpPDBStatusType status = GIMP_PDB_SUCCESS;
    std::string message;                            // why it failed
    std::optional<filterhost::Descriptor> recorded; // what the plug-in handed back
    std::optional<TerminologyInfo> terminology;     // the plug-in's, for reading recorded
};

RunResult FilterDrawable(GimpImage* image, GimpDrawable* drawable, const RunRequest& request);

} // namespace gimpfilter::gimp3
