#include "gimp/DrawableFilter.h"

#include <cstring>
#include <filesystem>
#include <new>

#include "filterhost/FileImage.h"
#include "filterhost/FilterCall.h"
#include "filterhost/HostError.h"
#include "filterhost/HostScripting.h"
#include "filterhost/PixelExchange.h"
#include "filterhost/PluginCatalog.h"
#include "filterhost/PluginLibrary.h"
#include "filterhost/Registry.h"
#include "filterhost/ScriptingNames.h"
#include "filterhost/Suggestion.h"
#include "gimp/PluginMessages.h"

namespace gimpfilter {
namespace {

namespace fs = std::filesystem;
using filterhost::FileImage;
using filterhost::FileMode;
using filterhost::HostError;

struct Layout {
    FileMode mode = FileMode::RGB;
    int depth = 8;
    const Babl* format = nullptr;
};

Layout LayoutOf(gint32 image, gint32 drawable)
{
    if (gimp_drawable_is_indexed(drawable))
        throw HostError("indexed layers are not supported; convert the image to RGB or grey first");
    Layout layout;
    const bool alpha = gimp_drawable_has_alpha(drawable);
    const bool grey = gimp_drawable_is_gray(drawable);
    layout.mode = grey ? (alpha ? FileMode::GreyAlpha : FileMode::Grey) : (alpha ? FileMode::RGBA : FileMode::RGB);
    const GimpPrecision precision = gimp_image_get_precision(image);
    layout.depth = precision == GIMP_PRECISION_U8_GAMMA || precision == GIMP_PRECISION_U8_LINEAR ? 8 : 16;
    std::string name = grey ? (alpha ? "Y'A" : "Y'") : (alpha ? "R'G'B'A" : "R'G'B'");
    name += layout.depth == 8 ? " u8" : " u16";
    layout.format = babl_format(name.c_str());
    return layout;
}

FileImage ReadRect(GeglBuffer* buffer, const Layout& layout, const GeglRectangle& rect)
{
    FileImage image;
    image.width = rect.width;
    image.height = rect.height;
    image.depth = layout.depth;
    image.mode = layout.mode;
    image.Allocate();
    gegl_buffer_get(buffer, &rect, 1.0, layout.format, image.pixels.get(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    return image;
}

std::string ResultText(OSErr result)
{
    if (result == memFullErr)
        return "the filter ran out of memory";
    return "the filter failed with error " + std::to_string(result);
}

} // namespace

std::string PluginFolder()
{
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error)
        throw HostError("cannot find the plug-in's own folder");
    for (const fs::path& folder : {self.parent_path(), self.parent_path().parent_path()})
        if (fs::exists(folder / "Calmora.8bf", error) || fs::exists(folder / "Acutix.8bf", error))
            return folder.string();
    throw HostError("Calmora.8bf and Acutix.8bf are neither in " + self.parent_path().string() + " nor in " +
                    self.parent_path().parent_path().string());
}

RunResult FilterDrawable(gint32 image, gint32 drawable, const RunRequest& request)
{
    RunResult outcome;
    try {
        const filterhost::PluginInfo plugin = filterhost::FindPlugin(PluginFolder(), request.filter == Filter::Calmora
                                                                                         ? "Calmora"
                                                                                         : "Acutix");
        const Layout layout = LayoutOf(image, drawable);

        gint x = 0, y = 0, w = 0, h = 0;
        if (!gimp_drawable_mask_intersect(drawable, &x, &y, &w, &h) || w <= 0 || h <= 0)
            return outcome; // nothing selected on this layer
        const int width = gimp_drawable_width(drawable);
        const int height = gimp_drawable_height(drawable);

        GeglBuffer* source = gimp_drawable_get_buffer(drawable);
        struct Unref {
            GeglBuffer* b;
            ~Unref() { g_object_unref(b); }
        } sourceRef{source};

        filterhost::Descriptor descriptor;
        bool haveDescriptor = false;
        if (request.suggest) {
            const FileImage whole = ReadRect(source, layout, GeglRectangle{0, 0, width, height});
            const filterhost::Suggestion suggestion = filterhost::SuggestFor(whole, "the layer", plugin);
            for (const std::string& assignment : suggestion.assignments)
                filterhost::ApplyAssignment(assignment, plugin.terminology, descriptor);
            haveDescriptor = true;
        }
        // With suggest the estimate sets every scripted value; the values given are not used.
        for (const std::string& assignment : request.suggest ? std::vector<std::string>{} : request.assignments) {
            filterhost::ApplyAssignment(assignment, plugin.terminology, descriptor);
            haveDescriptor = true;
        }
        if (!haveDescriptor && request.remembered) {
            filterhost::CheckAgainstTerminology(*request.remembered, plugin.terminology, "the remembered settings");
            descriptor = *request.remembered;
            haveDescriptor = true;
        }

        // The whole layer is read, not the selection grown by the filter's border: both filters'
        // recursive Gaussians carry their state along whole rows and columns, so a cut-out gives
        // other float roundings inside (measured on the sample: up to 3 levels at a few pixels,
        // even with a border of 100), and only a whole run equals filterhost's.
        const GeglRectangle rect{0, 0, width, height};

        gimp_progress_init(request.filter == Filter::Calmora ? "Calmora" : "Acutix");
        const FileImage input = ReadRect(source, layout, rect);
        filterhost::CheckPluginAccepts(plugin, input, "the layer");
        filterhost::HostBuffer buffer = filterhost::MakeHostBuffer(input);
        gimp_progress_update(0.1);

        filterhost::PluginLibrary library(plugin.path, plugin.pipl.entryPoint);
        // The plug-ins keep their settings in a registry; this one lives for the call only (never
        // saved), since GIMP remembers the values itself.
        filterhost::Registry registry(std::string(gimp_directory()) + "/calmora-gimp-registry.json");
        filterhost::HostScripting scripting(&registry);
        filterhost::CallOptions call;
        call.playInfo = request.playInfo;
        call.descriptor = haveDescriptor ? &descriptor : nullptr;
        call.alpha = filterhost::FileModeHasAlpha(layout.mode);
        call.window = request.window;
        filterhost::FilterCall filter(library.Entry(), scripting, buffer, nullptr, call);
        PluginMessages messages;
        const filterhost::CallOutcome result = filter.Run();
        const std::string message = messages.Take(plugin.DisplayName());
        if (result.result == userCanceledErr) {
            // A cancel shows no message; a run the plug-in refused ends the same way after its
            // message, and is a failure for a script.
            if (message.empty()) {
                outcome.status = GIMP_PDB_CANCEL;
                return outcome;
            }
            throw HostError(message);
        }
        if (result.result != noErr)
            throw HostError(ResultText(result.result) + (result.hostProblem.empty() ? "" : "; " + result.hostProblem));
        outcome.recorded = result.recorded;
        gimp_progress_update(0.9);

        const FileImage output = filterhost::ComposeOutput(input, std::move(buffer), nullptr);
        GeglBuffer* shadow = gimp_drawable_get_shadow_buffer(drawable);
        {
            Unref shadowRef{shadow};
            const size_t pixel = size_t(output.Channels()) * size_t(output.BytesPerSample());
            const uint8_t* first = output.Row(y - rect.y) + size_t(x - rect.x) * pixel;
            const GeglRectangle inner{x, y, w, h};
            gegl_buffer_set(shadow, &inner, 0, layout.format, first, gint(output.RowBytes()));
            gegl_buffer_flush(shadow);
        }
        gimp_drawable_merge_shadow(drawable, TRUE);
        gimp_drawable_update(drawable, x, y, w, h);
        gimp_progress_update(1.0);
    } catch (const HostError& e) {
        outcome.status = GIMP_PDB_EXECUTION_ERROR;
        outcome.message = e.what();
    } catch (const std::bad_alloc&) {
        outcome.status = GIMP_PDB_EXECUTION_ERROR;
        outcome.message = "not enough memory";
    } catch (const std::exception& e) {
        outcome.status = GIMP_PDB_EXECUTION_ERROR;
        outcome.message = e.what();
    }
    return outcome;
}

} // namespace gimpfilter
