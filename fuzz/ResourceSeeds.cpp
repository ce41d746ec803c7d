// Writes both plug-ins' encoded resources into a folder, as the decoder fuzzer's starting corpus.
#include <cstdio>
#include <string>
#include <vector>

#include "plugins/PluginResourceValues.h"

namespace {

// Returns true when every byte was taken and the close succeeded as well.
bool Write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close stands first in the condition so that it also runs after a short write; the other
    // way round, the file would stay open.
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: resource_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = Write(folder + "/calmora-pipl", EncodePipl(CalmoraPipl())) &&
                    Write(folder + "/calmora-aete", EncodeTerminology(CalmoraTerminology())) &&
                    Write(folder + "/acutix-pipl", EncodePipl(AcutixPipl())) &&
                    Write(folder + "/acutix-aete", EncodeTerminology(AcutixTerminology()));
    if (!ok)
        std::perror(folder.c_str());
    return ok ? 0 : 1;
}
