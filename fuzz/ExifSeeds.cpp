// Writes a camera's Exif block in both byte orders into a folder, as the Exif block fuzz target's
// starting corpus.
#include <cstdio>
#include <string>

#include "tests/filterhost/ExifFixtures.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: exif_seeds FOLDER\n");
        return 2;
    }
    for (const bool big : {true, false}) {
        const std::vector<uint8_t> payload = fixtures::CameraExif(big);
        const std::string path = std::string(argv[1]) + (big ? "/camera-mm.exif" : "/camera-ii.exif");
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(payload.data(), 1, payload.size(), file) != payload.size())
            return 1;
        std::fclose(file);
    }
    return 0;
}
