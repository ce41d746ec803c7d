// Writes small valid PNG files of every colour type and depth into a folder, as the reader fuzz
// target's starting corpus.
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Writes one image and returns false if the file cannot be opened, libpng reports an error, or
// closing fails. The pixels are a fixed byte pattern, so the output does not vary with anything
// but the arguments and the library.
bool Write(const std::string& path, int width, int height, int depth, int colourType, bool interlaced)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const int channels = colourType == PNG_COLOR_TYPE_RGB          ? 3
                         : colourType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                         : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                   : 1;
    // Samples are packed, so bits are rounded up to whole bytes: 5 palette pixels of 2 bits are 10
    // bits, (10 + 7) / 8 = 2 bytes; 5 RGB pixels of 16 bits are 240 bits, 30 bytes.
    const size_t rowBytes = (size_t(width) * channels * depth + 7) / 8;
    std::vector<png_byte> pixels(rowBytes * height);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<png_byte>(i * 37);
    // These pointers lead into pixels, which must not be resized until the image is written.
    std::vector<png_bytep> rows(height);
    for (int y = 0; y < height; ++y)
        rows[y] = pixels.data() + rowBytes * y;
    // An error in a later libpng call jumps back to here with a nonzero value. Both vectors are
    // built above this point, so the jump skips no destructor and the return frees them; a new
    // object with a destructor belongs above it too.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, depth, colourType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Four entries match the 2-bit depth of the palette seed: whatever the byte pattern, an index
    // is 0 to 3 and so has a colour.
    png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, palette, 4);
    // Writes what precedes the image data, so the header and palette have to be set by now.
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk no earlier than the close, so its result decides success.
    return std::fclose(file) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: png_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    struct Seed {
        const char* name;
        int depth, colourType;
        bool interlaced;
    };
    const Seed seeds[] = {
        {"grey8", 8, PNG_COLOR_TYPE_GRAY, false},
        {"grey16", 16, PNG_COLOR_TYPE_GRAY, false},
        {"grey2", 2, PNG_COLOR_TYPE_GRAY, false},
        {"bitmap", 1, PNG_COLOR_TYPE_GRAY, false},
        {"greyalpha8", 8, PNG_COLOR_TYPE_GRAY_ALPHA, true},
        {"rgb8", 8, PNG_COLOR_TYPE_RGB, false},
        {"rgb16", 16, PNG_COLOR_TYPE_RGB, true},
        {"rgba8", 8, PNG_COLOR_TYPE_RGB_ALPHA, false},
        {"rgba16", 16, PNG_COLOR_TYPE_RGB_ALPHA, false},
        {"palette", 2, PNG_COLOR_TYPE_PALETTE, false},
    };
    // A width of 5 leaves unused bits at the row ends of the 1-bit and 2-bit seeds. The first
    // failure ends the run.
    for (const Seed& s : seeds)
        if (!Write(folder + "/" + s.name + ".png", 5, 3, s.depth, s.colourType, s.interlaced))
            return 1;
    return 0;
}
