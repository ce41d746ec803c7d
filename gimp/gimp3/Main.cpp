// The GIMP 3 plug-in program: registers plug-in-calmora and plug-in-acutix under Filters → Enhance
// and runs them on the chosen drawable through the hosted .8bf plug-ins. The procedures' arguments
// are the filters' scripted parameters; GIMP keeps their last values in the procedure's config,
// which makes "Repeat" and "Re-show" replay them.
#include <libgimp/gimp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "filterhost/DialogHost.h"
#include "filterhost/HostError.h"
#include "gimp/FilterArguments.h"
#include "gimp/gimp3/DrawableFilter.h"
#include "host/HostInterface.h"

namespace {

using gimpfilter::ArgumentKind;
using gimpfilter::Filter;
using gimpfilter::FilterArgument;

constexpr const char* kCalmoraProcedure = "plug-in-calmora";
constexpr const char* kAcutixProcedure = "plug-in-acutix";
constexpr const char* kSuggest = "suggest";

double ConfigValue(GimpProcedureConfig* config, const FilterArgument& argument)
{
    if (argument.kind == ArgumentKind::Float) {
        gdouble value = 0;
        g_object_get(config, argument.name.c_str(), &value, nullptr);
        return value;
    }
    gint value = 0;
    g_object_get(config, argument.name.c_str(), &value, nullptr);
    return value;
}

void SetConfigValue(GimpProcedureConfig* config, const FilterArgument& argument, double value)
{
    value = std::clamp(value, argument.minimum, argument.maximum);
    if (argument.kind == ArgumentKind::Float)
        g_object_set(config, argument.name.c_str(), gdouble(value), nullptr);
    else
        g_object_set(config, argument.name.c_str(), gint(value), nullptr);
}

// The X11 id of the window the run came from, or 0 (no display, or not X11): the dialog and its
// message boxes are made transient for it.
uint64_t ImageWindow()
{
    GBytes* handle = gimp_progress_get_window_handle();
    if (!handle)
        return 0;
    gsize size = 0;
    const void* data = g_bytes_get_data(handle, &size);
    uint64_t window = 0;
    if (size == sizeof(unsigned long)) {
        unsigned long id = 0;
        std::memcpy(&id, data, sizeof id);
        window = id;
    } else if (size == sizeof(uint32_t)) {
        uint32_t id = 0;
        std::memcpy(&id, data, sizeof id);
        window = id;
    }
    g_bytes_unref(handle);
    return window;
}

GimpValueArray* Failure(GimpProcedure* procedure, GimpPDBStatusType status, const std::string& message)
{
    GError* error = g_error_new_literal(g_quark_from_static_string("calmora-gimp3"), 0, message.c_str());
    return gimp_procedure_new_return_values(procedure, status, error);
}

GimpValueArray* RunFilter(GimpProcedure* procedure, GimpRunMode mode, GimpImage* image, GimpDrawable** drawables,
                          GimpProcedureConfig* config, Filter filter)
{
    const std::string name = gimp_procedure_get_name(procedure);
    if (!drawables || !drawables[0] || drawables[1])
        return Failure(procedure, GIMP_PDB_CALLING_ERROR, name + " works on exactly one drawable");

    gegl_init(nullptr, nullptr);
    std::vector<FilterArgument> arguments;
    gimpfilter::RunRequest request;
    request.filter = filter;
    request.playInfo = plugInDialogDontDisplay;
    std::optional<filterhost::DialogHost> dialogs;
    try {
        arguments = gimpfilter::ArgumentsOf(gimpfilter::FindFilterPlugin(filter));
        // The config holds the values given, or in the other run modes the last ones used.
        for (const FilterArgument& argument : arguments)
            request.assignments.push_back(gimpfilter::Assignment(argument, ConfigValue(config, argument)));
        if (filter == Filter::Calmora && mode != GIMP_RUN_INTERACTIVE) {
            gint suggest = 0;
            g_object_get(config, kSuggest, &suggest, nullptr);
            request.suggest = suggest != 0;
        }
        if (mode == GIMP_RUN_INTERACTIVE) {
            if (!filterhost::HasDisplay())
                throw filterhost::HostError("the dialog needs a display");
            request.playInfo = plugInDialogDisplay;
            dialogs.emplace("calmora-gimp3", ImageWindow());
            request.window = dialogs->Owner();
        }
    } catch (const filterhost::HostError& e) {
        return Failure(procedure, GIMP_PDB_CALLING_ERROR, e.what());
    }

    const gimpfilter::gimp3::RunResult result = gimpfilter::gimp3::FilterDrawable(image, drawables[0], request);
    if (result.status == GIMP_PDB_CANCEL)
        return gimp_procedure_new_return_values(procedure, GIMP_PDB_CANCEL, nullptr);
    if (result.status != GIMP_PDB_SUCCESS)
        return Failure(procedure, result.status, result.message);

    // What the plug-in used (the dialog's values, or the suggestion) becomes the last values.
    if (result.recorded && result.terminology)
        for (const FilterArgument& argument : arguments)
            SetConfigValue(config, argument, gimpfilter::ValueIn(argument, *result.recorded, *result.terminology));
    if (filter == Filter::Calmora && mode == GIMP_RUN_INTERACTIVE)
        g_object_set(config, kSuggest, gint(0), nullptr);
    if (mode != GIMP_RUN_NONINTERACTIVE)
        gimp_displays_flush();
    return gimp_procedure_new_return_values(procedure, GIMP_PDB_SUCCESS, nullptr);
}

GimpValueArray* Run(GimpProcedure* procedure, GimpRunMode mode, GimpImage* image, GimpDrawable** drawables,
                    GimpProcedureConfig* config, gpointer data)
{
    try {
        return RunFilter(procedure, mode, image, drawables, config, Filter(GPOINTER_TO_INT(data)));
    } catch (const std::exception& e) {
        return Failure(procedure, GIMP_PDB_EXECUTION_ERROR, e.what());
    }
}

// The procedure with the arguments the plug-in file describes; null, with a message, when the file
// is not found or damaged.
GimpProcedure* MakeProcedure(GimpPlugIn* plugIn, const char* name, Filter filter)
{
    std::vector<FilterArgument> arguments;
    try {
        arguments = gimpfilter::ArgumentsOf(gimpfilter::FindFilterPlugin(filter));
    } catch (const filterhost::HostError& e) {
        std::fprintf(stderr, "calmora-gimp3: %s is not installed: %s\n", name, e.what());
        return nullptr;
    }
    GimpProcedure* procedure = gimp_image_procedure_new(plugIn, name, GIMP_PDB_PROC_TYPE_PLUGIN, Run,
                                                        GINT_TO_POINTER(int(filter)), nullptr);
    const bool calmora = filter == Filter::Calmora;
    const char* blurb = calmora ? "Edge-preserving noise reduction along the image's contours"
                                : "Tone-aware unsharp-mask sharpening";
    gimp_procedure_set_image_types(procedure, "RGB*, GRAY*");
    gimp_procedure_set_sensitivity_mask(procedure, GIMP_PROCEDURE_SENSITIVE_DRAWABLE);
    gimp_procedure_set_menu_label(procedure, calmora ? "Calmora..." : "Acutix...");
    gimp_procedure_add_menu_path(procedure, "<Image>/Filters/Enhance");
    gimp_procedure_set_documentation(procedure, blurb, blurb, nullptr);
    gimp_procedure_set_attribution(procedure, "Calmora developers", "Calmora developers", "2026");
    for (const FilterArgument& a : arguments) {
        const char* nick = a.terminologyName.c_str();
        if (a.kind == ArgumentKind::Float)
            gimp_procedure_add_double_argument(procedure, a.name.c_str(), nick, a.description.c_str(), a.minimum,
                                               a.maximum, a.defaultValue, G_PARAM_READWRITE);
        else
            gimp_procedure_add_int_argument(procedure, a.name.c_str(), nick, a.description.c_str(), gint(a.minimum),
                                            gint(a.maximum), gint(a.defaultValue), G_PARAM_READWRITE);
    }
    if (calmora)
        gimp_procedure_add_int_argument(procedure, kSuggest, kSuggest,
                                        "Take the settings from the layer's noise estimate instead of the values "
                                        "given, 0 or 1",
                                        0, 1, 0, G_PARAM_READWRITE);
    return procedure;
}

} // namespace

// The GimpPlugIn subclass GIMP 3 asks for its procedures.
struct CalmoraGimpPlugIn {
    GimpPlugIn parent;
};
struct CalmoraGimpPlugInClass {
    GimpPlugInClass parent;
};
G_DEFINE_TYPE(CalmoraGimpPlugIn, calmora_gimp_plug_in, GIMP_TYPE_PLUG_IN)

static GList* QueryProcedures(GimpPlugIn*)
{
    GList* names = g_list_append(nullptr, g_strdup(kCalmoraProcedure));
    return g_list_append(names, g_strdup(kAcutixProcedure));
}

static GimpProcedure* CreateProcedure(GimpPlugIn* plugIn, const gchar* name)
{
    if (std::strcmp(name, kCalmoraProcedure) == 0)
        return MakeProcedure(plugIn, name, Filter::Calmora);
    if (std::strcmp(name, kAcutixProcedure) == 0)
        return MakeProcedure(plugIn, name, Filter::Acutix);
    return nullptr;
}

// No translations: without this GIMP looks for a locale folder beside the program.
static gboolean SetI18n(GimpPlugIn*, const gchar*, gchar**, gchar**) { return FALSE; }

static void calmora_gimp_plug_in_class_init(CalmoraGimpPlugInClass* klass)
{
    GimpPlugInClass* plugInClass = GIMP_PLUG_IN_CLASS(klass);
    plugInClass->query_procedures = QueryProcedures;
    plugInClass->create_procedure = CreateProcedure;
    plugInClass->set_i18n = SetI18n;
}

static void calmora_gimp_plug_in_init(CalmoraGimpPlugIn*) {}

GIMP_MAIN(calmora_gimp_plug_in_get_type())
