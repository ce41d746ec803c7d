#include "gimp/DrawableFilter.h"

#include <new>

#include "filterhost/FileImage.h"
#include "filterhost/HostError.h"

namespace gimpfilter {
namespace {

using filterhost::FileImage;
using filterhost::FileMode;
using filterhost::HostError;

// One pixel layout told twice: mode and depth for filterhost, format for GEGL. The two must
// describe the same bytes, since GEGL reads and writes the image's memory directly.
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
    layout.format = babl_format(PixelFormatName(layout.mode, layout.depth).c_str());
    return layout;
}

// Copies a rectangle into a new image, converted to the layout's format. The automatic row stride
// packs the rows without padding, so the image must be allocated with the same mode and depth as
// the format.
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

} // namespace

RunResult FilterDrawable(gint32 image, gint32 drawable, const RunRequest& request)
{
    RunResult outcome;
    try {
        const filterhost::PluginInfo plugin = FindFilterPlugin(request.filter);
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

        // The whole layer is read, not the selection grown by the filter's border: both filters'
        // recursive Gaussians carry their state along whole rows and columns, so a cut-out gives
        // other float roundings inside (measured on the sample: up to 3 levels at a few pixels,
        // even with a border of 100), and only a whole run equals filterhost's.
        const FileImage input = ReadRect(source, layout, GeglRectangle{0, 0, width, height});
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
        GeglBuffer* shadow = gimp_drawable_get_shadow_buffer(drawable);
        {
            Unref shadowRef{shadow};
            const size_t pixel = size_t(output.Channels()) * size_t(output.BytesPerSample());
            const uint8_t* first = output.Row(y) + size_t(x) * pixel;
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
