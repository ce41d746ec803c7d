#include "gimp/gimp3/DrawableFilter.h"

#include <new>

#include "filterhost/FileImage.h"
#include "filterhost/HostError.h"

namespace gimpfilter::gimp3 {
namespace {

using filterhost::FileImage;
using filterhost::FileMode;
using filterhost::HostError;

struct Layout {
    FileMode mode = FileMode::RGB;
    int depth = 8;
    const Babl* format = nullptr;
};

Layout LayoutOf(GimpImage* image, GimpDrawable* drawable)
{
    if (gimp_drawable_is_indexed(drawable))
        throw HostError("indexed layers are not supported; convert the image to RGB or grey first");
    Layout layout;
    const bool alpha = gimp_drawable_has_alpha(drawable);
    const bool grey = gimp_drawable_is_gray(drawable);
    layout.mode = grey ? (alpha ? FileMode::GreyAlpha : FileMode::Grey) : (alpha ? FileMode::RGBA : FileMode::RGB);
    switch (gimp_image_get_precision(image)) {
    case GIMP_PRECISION_U8_LINEAR:
    case GIMP_PRECISION_U8_NON_LINEAR:
    case GIMP_PRECISION_U8_PERCEPTUAL:
        layout.depth = 8;
        break;
    default:
        layout.depth = 16; // 16-bit, and the half and full float precisions through 16-bit
        break;
    }
    layout.format = babl_format(PixelFormatName(layout.mode, layout.depth).c_str());
    return layout;
}

struct BufferRef {
    GeglBuffer* buffer;
    ~BufferRef() { g_object_unref(buffer); }
};

} // namespace

RunResult FilterDrawable(GimpImage* image, GimpDrawable* drawable, const RunRequest& request)
{
    RunResult outcome;
    try {
        const filterhost::PluginInfo plugin = FindFilterPlugin(request.filter);
        outcome.terminology = plugin.terminology;
        const Layout layout = LayoutOf(image, drawable);

        gint x = 0, y = 0, w = 0, h = 0;
        if (!gimp_drawable_mask_intersect(drawable, &x, &y, &w, &h) || w <= 0 || h <= 0)
            return outcome; // nothing selected on this layer
        const int width = gimp_drawable_get_width(drawable);
        const int height = gimp_drawable_get_height(drawable);

        FileImage input;
        input.width = width;
        input.height = height;
        input.depth = layout.depth;
        input.mode = layout.mode;
        input.Allocate();
        {
            const BufferRef source{gimp_drawable_get_buffer(drawable)};
            const GeglRectangle whole{0, 0, width, height};
            gegl_buffer_get(source.buffer, &whole, 1.0, layout.format, input.pixels.get(), GEGL_AUTO_ROWSTRIDE,
                            GEGL_ABYSS_NONE);
        }

        gimp_progress_init(request.filter == Filter::Calmora ? "Calmora" : "Acutix");
        LayerResult result = FilterLayer(plugin, input, request,
                                         std::string(gimp_directory()) + "/calmora-gimp-registry.json",
                                         [](double fraction) { gimp_progress_update(fraction); });
        if (result.cancelled) {
            outcome.status = GIMP_PDB_CANCEL;
            return outcome;
        }
        outcome.recorded = std::move(result.recorded);

        const FileImage& output = result.output;
        {
            const BufferRef shadow{gimp_drawable_get_shadow_buffer(drawable)};
            const size_t pixel = size_t(output.Channels()) * size_t(output.BytesPerSample());
            const uint8_t* first = output.Row(y) + size_t(x) * pixel;
            const GeglRectangle inner{x, y, w, h};
            gegl_buffer_set(shadow.buffer, &inner, 0, layout.format, first, gint(output.RowBytes()));
            gegl_buffer_flush(shadow.buffer);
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

} // namespace gimpfilter::gimp3
