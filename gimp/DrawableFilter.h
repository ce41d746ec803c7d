// DrawableFilter: one run of a hosted plug-in on a GIMP drawable. The layer is read through GEGL
// in the image's precision (float precisions as 16-bit), filtered through filterhost's start flow,
// and the bounds of the selection of the result written to the shadow buffer unmasked: GIMP blends
// a soft selection itself when the shadow is merged.
#pragma once

#include <libgimp/gimp.h>

#include <optional>
#include <string>
#include <vector>

#include "filterhost/Descriptor.h"
#include "gimp/FilterArguments.h"

namespace gimpfilter {

struct RunRequest {
    Filter filter = Filter::Calmora;
    int16_t playInfo = 0;                             // plugInDialogDontDisplay, …Display
    std::vector<std::string> assignments;             // name=value over defaults, or empty
    std::optional<filterhost::Descriptor> remembered; // replayed when there are no assignments
    bool suggest = false;                             // Calmora: settings from the drawable's noise
    void* window = nullptr;                           // owner of the plug-in's dialog (a QWidget*)
};

struct RunResult {
    GimpPDBStatusType status = GIMP_PDB_SUCCESS;
    std::string message;                            // why it failed
    std::optional<filterhost::Descriptor> recorded; // what the plug-in handed back
};

// The folder holding the .8bf files: the program's own folder, else its parent.
std::string PluginFolder();

RunResult FilterDrawable(gint32 image, gint32 drawable, const RunRequest& request);

} // namespace gimpfilter
