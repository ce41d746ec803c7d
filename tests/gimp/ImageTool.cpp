// The headless GIMP test's image tool: makes its input images and selection masks, and compares
// results sample by sample, inside or outside a rectangle.
//   image-tool make WIDTH HEIGHT DEPTH rgb|grey OUT.png
//   image-tool mask WIDTH HEIGHT X Y W H OUT.png
//   image-tool same A.png B.png                 every sample equal
//   image-tool outside A.png B.png X Y W H      equal outside the rectangle, different inside it
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "filterhost/FileImage.h"
#include "filterhost/HostError.h"
#include "filterhost/ImageFormat.h"

namespace {

using filterhost::FileImage;
using filterhost::FileMode;

// The index counts samples, not bytes, so a 16-bit row is cast before indexing. Returning int lets
// callers compare and print both depths alike.
int Sample(const FileImage& image, int x, int y, int c)
{
    const uint8_t* row = image.Row(y);
    const size_t i = (size_t(x) * size_t(image.Channels()) + size_t(c));
    if (image.depth == 16)
        return reinterpret_cast<const uint16_t*>(row)[i];
    return row[i];
}

// A file that cannot be opened throws, which main turns into a message and exit status 1.
void Write(const FileImage& image, const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw filterhost::HostError(path + ": cannot be written");
    filterhost::EncodeImage(image, filterhost::FileFormat::Png, {}, file, path);
    std::fclose(file);
}

// Edges, a gradient and deterministic noise: something both filters change visibly.
FileImage Make(int width, int height, int depth, bool grey)
{
    FileImage image;
    image.width = width;
    image.height = height;
    image.depth = depth;
    image.mode = grey ? FileMode::Grey : FileMode::RGB;
    image.Allocate();
    // The fixed seed makes the image depend only on the arguments, so repeated runs give identical
    // samples.
    uint32_t state = 12345;
    const int top = depth == 16 ? 65535 : 255;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < image.Channels(); ++c) {
                // Unsigned 32-bit arithmetic wraps by definition, so the sequence is the same on
                // each platform. It advances once per sample, which gives the channels of a pixel
                // different noise.
                state = state * 1664525u + 1013904223u;
                // Squares of 16 pixels alternate between 0.25 and 0.7: at x = 16, y = 0 the sum is
                // 1, which is odd, so the base is 0.7. The ramp adds up to 0.1 across the width,
                // and each further channel adds 0.05.
                const double base = ((x / 16 + y / 16) % 2 ? 0.7 : 0.25) + 0.1 * x / width + 0.05 * c;
                // The top 24 bits of state give a fraction from 0 to just under 1, so the noise
                // lies between -0.075 and 0.075.
                const double noise = (double(state >> 8) / double(1u << 24) - 0.5) * 0.15;
                // Adding 0.5 rounds to nearest. In 8 bits the values run from about 45 to 249,
                // which leaves a filter room to move them both ways before they clip.
                const int v = std::clamp(int((base + noise) * top + 0.5), 0, top);
                const size_t i = size_t(x) * size_t(image.Channels()) + size_t(c);
                if (depth == 16)
                    reinterpret_cast<uint16_t*>(image.Row(y))[i] = uint16_t(v);
                else
                    image.Row(y)[i] = uint8_t(v);
            }
    return image;
}

// Has to pass before Compare runs, because Compare walks the size of a and reads b at the same
// coordinates.
bool SameShape(const FileImage& a, const FileImage& b)
{
    if (a.width == b.width && a.height == b.height && a.depth == b.depth && a.mode == b.mode)
        return true;
    std::fprintf(stderr, "image-tool: %dx%d %d-bit %s against %dx%d %d-bit %s\n", a.width, a.height, a.depth,
                 filterhost::FileModeName(a.mode), b.width, b.height, b.depth, filterhost::FileModeName(b.mode));
    return false;
}

// Counts differing samples inside and outside the rectangle; prints the first one outside.
int Compare(const FileImage& a, const FileImage& b, int rx, int ry, int rw, int rh, long* inside)
{
    long outside = 0;
    *inside = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            // The rectangle is half-open: rx = 10 with rw = 5 covers columns 10 to 14. A zero
            // width or height contains nothing, so each difference then counts as outside; the
            // "same" command relies on this.
            const bool in = x >= rx && x < rx + rw && y >= ry && y < ry + rh;
            for (int c = 0; c < a.Channels(); ++c) {
                if (Sample(a, x, y, c) == Sample(b, x, y, c))
                    continue;
                if (in) {
                    ++*inside;
                } else if (outside++ == 0) {
                    std::fprintf(stderr, "image-tool: (%d, %d) channel %d: %d against %d\n", x, y, c,
                                 Sample(a, x, y, c), Sample(b, x, y, c));
                }
            }
        }
    // Reduced to 0 or 1 because main may return it as the exit status, where a count of 256 would
    // be cut to 0 on POSIX systems.
    return int(std::min<long>(outside, 1));
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        // Reads argv unchecked, so i must be below argc; the argc test of each command ensures
        // that. Text that is not a number gives 0.
        auto number = [&](int i) { return std::atoi(argv[i]); };
        // argc includes the program name and the command, so five operands make 7. A colour word
        // other than "grey" gives RGB.
        if (command == "make" && argc == 7) {
            Write(Make(number(2), number(3), number(4), std::string(argv[5]) == "grey"), argv[6]);
            return 0;
        }
        if (command == "mask" && argc == 9) {
            // The depth is left at FileImage's default, and the loop below writes one byte per
            // pixel, so that default has to be 8 bits.
            FileImage mask;
            mask.width = number(2);
            mask.height = number(3);
            mask.mode = FileMode::Grey;
            mask.Allocate();
            for (int y = 0; y < mask.height; ++y)
                for (int x = 0; x < mask.width; ++x)
                    mask.Row(y)[x] = x >= number(4) && x < number(4) + number(6) && y >= number(5) &&
                                             y < number(5) + number(7)
                                         ? 255
                                         : 0;
            Write(mask, argv[8]);
            return 0;
        }
        if ((command == "same" && argc == 4) || (command == "outside" && argc == 8)) {
            const FileImage a = filterhost::ReadImage(argv[2]);
            const FileImage b = filterhost::ReadImage(argv[3]);
            if (!SameShape(a, b))
                return 1;
            long inside = 0;
            if (command == "same") {
                const int differs = Compare(a, b, 0, 0, 0, 0, &inside);
                if (differs)
                    std::fprintf(stderr, "image-tool: %s and %s differ\n", argv[2], argv[3]);
                return differs;
            }
            // Checked before the inside count, so a change that spills over is reported even if
            // the inside stayed the same.
            if (Compare(a, b, number(4), number(5), number(6), number(7), &inside) != 0) {
                std::fprintf(stderr, "image-tool: %s changed outside the rectangle\n", argv[3]);
                return 1;
            }
            // Without this, a filter that did nothing would pass, since an untouched image has no
            // differences outside either.
            if (inside == 0) {
                std::fprintf(stderr, "image-tool: %s is unchanged inside the rectangle\n", argv[3]);
                return 1;
            }
            return 0;
        }
        std::fprintf(stderr, "usage: image-tool make|mask|same|outside ...\n");
        // Differs from the 1 used for differences and errors, so a script can tell a wrong call
        // from a failed comparison.
        return 64;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "image-tool: %s\n", e.what());
        return 1;
    }
}
