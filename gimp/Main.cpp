// The GIMP 2.10 plug-in program: registers plug-in-calmora and plug-in-acutix under
// Filters → Enhance and runs them on the active drawable through the hosted .8bf plug-ins.
#include <libgimp/gimp.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "filterhost/DescriptorJson.h"
#include "filterhost/DialogHost.h"
#include "filterhost/HostError.h"
#include "filterhost/PluginCatalog.h"
#include "gimp/DrawableFilter.h"
#include "gimp/FilterArguments.h"
#include "host/HostInterface.h"

namespace {

using gimpfilter::Filter;

constexpr const char* kCalmoraProcedure = "plug-in-calmora";
constexpr const char* kAcutixProcedure = "plug-in-acutix";
// Also the position of the first filter argument in the parameter array, so filter argument 0 is
// params[3].
constexpr int kFixedArguments = 3; // run-mode, image, drawable

// The definitions hold bare pointers into the strings of filter. That vector must not grow or
// change once they are built, and must live as long as they are used. Moving the whole struct
// keeps the strings where they are; a copy would still point into the original.
struct ProcedureArguments {
    std::vector<GimpParamDef> defs;
    std::vector<gimpfilter::FilterArgument> filter;
};

// The arguments as the plug-in file describes them. Throws filterhost::HostError when the file is
// not found or its resources are damaged.
ProcedureArguments DefinitionsOf(Filter filter)
{
    ProcedureArguments args;
    args.filter = gimpfilter::ArgumentsOf(
        filterhost::FindPlugin(gimpfilter::PluginFolder(), filter == Filter::Calmora ? "Calmora" : "Acutix"));
    args.defs.push_back({GIMP_PDB_INT32, const_cast<gchar*>("run-mode"),
                         const_cast<gchar*>("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }")});
    args.defs.push_back({GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Input image")});
    args.defs.push_back({GIMP_PDB_DRAWABLE, const_cast<gchar*>("drawable"), const_cast<gchar*>("Input drawable")});
    for (const gimpfilter::FilterArgument& a : args.filter)
        args.defs.push_back({a.kind == gimpfilter::ArgumentKind::Float ? GIMP_PDB_FLOAT : GIMP_PDB_INT32,
                             const_cast<gchar*>(a.name.c_str()), const_cast<gchar*>(a.description.c_str())});
    if (filter == Filter::Calmora)
        args.defs.push_back({GIMP_PDB_INT32, const_cast<gchar*>("suggest"),
                             const_cast<gchar*>("Take the settings from the layer's noise estimate instead of the "
                                                "values given, 0 or 1")});
    return args;
}

void Register(const char* procedure, Filter filter, const char* blurb, const char* menuLabel)
{
    ProcedureArguments args;
    try {
        args = DefinitionsOf(filter);
    } catch (const filterhost::HostError& e) {
        std::fprintf(stderr, "calmora-gimp: %s is not installed: %s\n", procedure, e.what());
        return;
    }
    gimp_install_procedure(procedure, blurb, blurb, "Calmora developers", "Calmora developers", "2026", menuLabel,
                           "RGB*, GRAY*", GIMP_PLUGIN, gint(args.defs.size()), 0, args.defs.data(), nullptr);
    gimp_plugin_menu_register(procedure, "<Image>/Filters/Enhance");
}

// GIMP calls this to learn which procedures the program offers; no filter is run here.
void Query()
{
    Register(kCalmoraProcedure, Filter::Calmora, "Edge-preserving noise reduction along the image's contours",
             "Calmora...");
    Register(kAcutixProcedure, Filter::Acutix, "Tone-aware unsharp-mask sharpening", "Acutix...");
}

// Reads the settings that Remember stored with GIMP under the procedure's name. Nothing stored, a
// failed read and text that does not parse all give an empty result, and the run goes on without
// remembered values.
std::optional<filterhost::Descriptor> Remembered(const char* procedure)
{
    const gint size = gimp_get_data_size(procedure);
    if (size <= 0)
        return std::nullopt;
    // gimp_get_data fills memory supplied by the caller, so the string needs its full size
    // beforehand.
    std::string text(size_t(size), '\0');
    if (!gimp_get_data(procedure, text.data()))
        return std::nullopt;
    try {
        return filterhost::DescriptorFromJson(nlohmann::json::parse(text), "the remembered settings");
    } catch (const std::exception&) {
        return std::nullopt; // a damaged memory only loses the remembered values
    }
}

// GIMP keeps such data for the session, so the values outlast this process but not GIMP itself.
// The text is stored without a terminating zero, its length being kept with it.
void Remember(const char* procedure, const filterhost::Descriptor& descriptor)
{
    const std::string text = filterhost::DescriptorToJson(descriptor).dump();
    gimp_set_data(procedure, text.data(), guint32(text.size()));
}

// GIMP reads the return values after Run has ended, so they cannot be locals of it.
GimpParam g_Return[2];

// Collects the settings according to the run mode, filters the drawable and reports a status, with
// a message as second value on failure.
void Run(const gchar* name, gint count, const GimpParam* params, gint* returnCount, GimpParam** returns)
{
    *returnCount = 1;
    *returns = g_Return;
    g_Return[0].type = GIMP_PDB_STATUS;
    // Stands until something else is known, so the early return for too few arguments already
    // reports a calling error.
    g_Return[0].data.d_status = GIMP_PDB_CALLING_ERROR;
    // Static for the same reason as the return values: the second one points into this text after
    // the function has returned.
    static std::string message;
    auto fail = [&](GimpPDBStatusType status, const std::string& text) {
        message = text;
        g_Return[0].data.d_status = status;
        g_Return[1].type = GIMP_PDB_STRING;
        g_Return[1].data.d_string = message.data();
        *returnCount = 2;
    };

    const std::string procedure = name;
    const Filter filter = procedure == kCalmoraProcedure ? Filter::Calmora : Filter::Acutix;
    if (count < kFixedArguments)
        return;
    const auto mode = GimpRunMode(params[0].data.d_int32);
    const gint32 image = params[1].data.d_image;
    const gint32 drawable = params[2].data.d_drawable;

    // Has to come before the GEGL buffers and babl formats that FilterDrawable uses.
    gegl_init(nullptr, nullptr);
    gimpfilter::RunRequest request;
    request.filter = filter;
    // Declared outside the try block because request.window points to its owner widget, which must
    // still exist while the filter runs below.
    std::optional<filterhost::DialogHost> dialogs;
    try {
        if (mode == GIMP_RUN_NONINTERACTIVE) {
            const ProcedureArguments args = DefinitionsOf(filter);
            // The exact count also guards the indexing that follows. With 5 filter arguments
            // Calmora would need 3 + 5 + 1 = 9, so the loop reads params[3] to params[7] and the
            // flag is params[8].
            if (count != gint(args.defs.size())) {
                fail(GIMP_PDB_CALLING_ERROR, procedure + " takes " + std::to_string(args.defs.size()) +
                                                 " arguments, not " + std::to_string(count));
                return;
            }
            for (size_t i = 0; i < args.filter.size(); ++i) {
                const GimpParam& p = params[kFixedArguments + i];
                // An int32 fits a double exactly, so integers, indexes and flags lose nothing on
                // the way to Assignment.
                const double value = p.type == GIMP_PDB_FLOAT ? p.data.d_float : double(p.data.d_int32);
                request.assignments.push_back(gimpfilter::Assignment(args.filter[i], value));
            }
            // The values before the flag have been converted by now, so an invalid one fails the
            // call even if suggest is set and they would go unused.
            if (filter == Filter::Calmora)
                request.suggest = params[count - 1].data.d_int32 != 0;
            request.playInfo = plugInDialogDontDisplay;
        } else {
            // The menu passes only the first three arguments.
            request.remembered = Remembered(procedure.c_str());
            // Holds for a repeat with the last values: no dialog, and the remembered settings, if
            // there are any, are replayed.
            request.playInfo = plugInDialogDontDisplay;
            if (mode == GIMP_RUN_INTERACTIVE) {
                if (!filterhost::HasDisplay())
                    throw filterhost::HostError("the dialog needs a display");
                request.playInfo = plugInDialogDisplay;
                // The image window the run came from (an X11 window id), or 0: the dialog and
                // its message boxes are transient for it.
                const auto imageWindow = uint32_t(gimp_progress_get_window_handle());
                dialogs.emplace("calmora-gimp", imageWindow);
                request.window = dialogs->Owner();
            }
        }
    } catch (const filterhost::HostError& e) {
        fail(GIMP_PDB_CALLING_ERROR, e.what());
        return;
    }

    const gimpfilter::RunResult result = gimpfilter::FilterDrawable(image, drawable, request);
    if (result.status != GIMP_PDB_SUCCESS) {
        // A cancelled run returns the status alone, without a message string.
        if (result.status == GIMP_PDB_CANCEL)
            g_Return[0].data.d_status = GIMP_PDB_CANCEL;
        else
            fail(result.status, result.message);
        return;
    }
    // Done after success alone, so a failed or cancelled run leaves the earlier settings in place.
    // Scripted runs count too: their values are the ones the next interactive run starts from.
    if (result.recorded)
        Remember(procedure.c_str(), *result.recorded);
    // Shows the changed layer; a non-interactive caller is left to refresh the displays itself.
    if (mode != GIMP_RUN_NONINTERACTIVE)
        gimp_displays_flush();
    g_Return[0].data.d_status = GIMP_PDB_SUCCESS;
}

} // namespace

// The two null entries are the optional init and quit callbacks.
const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, Query, Run};

// Expands to the program's main function, which hands PLUG_IN_INFO to libgimp; from there GIMP
// decides whether Query or Run is called.
MAIN()
