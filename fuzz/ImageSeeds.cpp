// Writes small valid TIFF files of every mode, depth and layout (and a camera's, with Exif), and
// JPEG files (grey, 4:4:4 and 4:2:0 colour, with metadata and a camera's Exif), into two folders,
// as the reader fuzz targets' starting corpora.
#include <cstdio>
#include <string>

#include <tiffio.h>

#include "filterhost/FileImage.h"
#include "filterhost/JpegFile.h"
#include "tests/filterhost/ExifFixtures.h"
#include "tests/filterhost/TiffFixtures.h"

namespace {

using filterhost::FileImage;
using filterhost::FileMode;

// Builds an image whose contents depend on nothing but its arguments, so each run writes the same
// seeds. Size, mode and depth are set before Allocate, which takes no arguments and has only those
// fields to size the pixels from.
FileImage Image(int width, int height, FileMode mode, int depth)
{
    FileImage image;
    image.width = width;
    image.height = height;
    image.mode = mode;
    image.depth = depth;
    image.Allocate();
    // The product is cut to its low 8 bits: byte 6 is 222, byte 7 is 259 and is stored as 3. As 37
    // is odd, 256 bytes in a row all differ.
    for (size_t i = 0; i < image.ByteCount(); ++i)
        image.pixels[i] = uint8_t(i * 37);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: image_seeds TIFF-FOLDER JPEG-FOLDER\n");
        return 2;
    }
    const std::string tiffs = argv[1], jpegs = argv[2];
    const fixtures::TiffLayout layouts[] = {{COMPRESSION_NONE, 0, false, 3},
                                            {COMPRESSION_LZW, 16, false, 0},
                                            {COMPRESSION_ADOBE_DEFLATE, 0, true, 4},
                                            {COMPRESSION_PACKBITS, 16, true, 0}};
    int n = 0;
    for (FileMode mode :
         {FileMode::Grey, FileMode::GreyAlpha, FileMode::RGB, FileMode::RGBA, FileMode::CMYK, FileMode::CMYKA})
        for (int depth : {8, 16})
            for (const fixtures::TiffLayout& layout : layouts) {
                FileImage image = Image(18, 17, mode, depth);
                image.metadata.iccProfile = {1, 2, 3, 4};
                image.metadata.hasResolution = true;
                image.metadata.xResolution = image.metadata.yResolution = 72;
                fixtures::WriteTiff(tiffs + "/seed-" + std::to_string(n++) + ".tif", image, layout);
            }
    // A camera's TIFF: Exif and GPS directories beside the image's.
    fixtures::WriteCameraTiff(tiffs + "/seed-camera.tif", Image(18, 17, FileMode::Grey, 8));
    for (int kind = 0; kind < 3; ++kind) {
        FileImage image = Image(24, 16, kind == 0 ? FileMode::Grey : FileMode::RGB, 8);
        image.metadata.fromJpeg = true;
        image.metadata.jpegFullChroma = kind != 2;
        image.metadata.exif = fixtures::CameraExif(kind == 1);
        image.metadata.iccProfile = {9, 8, 7};
        const std::string path = jpegs + "/seed-" + std::to_string(kind) + ".jpg";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file)
            return 1;
        filterhost::EncodeJpeg(image, 80, file, path);
        std::fclose(file);
    }
    return 0;
}
