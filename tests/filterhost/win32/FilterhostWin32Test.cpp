// filterhost.exe's Windows pieces through the real program under Wine: refusals with their
// messages and exit codes that leave an existing output as it was and no temporary file behind,
// the plug-in loader on files that are no plug-ins, the image bytes on the standard streams, an
// action file written and replayed, and the registry file under APPDATA.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "../FilterhostProcess.h"
#include "filterhost/HostError.h"
#include "filterhost/ImageFormat.h"

namespace {

namespace fs = std::filesystem;
using filterhost::FileFormat;
using filterhost::FileImage;
using filterhost::FileMode;

std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

FileImage Pattern(int width, int height, FileMode mode, int depth)
{
    FileImage image;
    image.width = width;
    image.height = height;
    image.mode = mode;
    image.depth = depth;
    image.Allocate();
    std::mt19937 random(7);
    for (size_t i = 0; i < image.ByteCount(); ++i)
        image.pixels[i] = uint8_t(random());
    return image;
}

void WriteImage(const FileImage& image, FileFormat format, const fs::path& path)
{
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    filterhost::EncodeImage(image, format, {}, file, path.string());
    std::fclose(file);
}

// A PNG file as the bytes of its chunks, with the image data in stored (uncompressed) deflate
// blocks: palette and 1-bit files, which the system's imaging component does not write.
std::string RawPng(int width, int height, int bitDepth, int colourType, const std::vector<uint8_t>& palette,
                   const std::vector<std::vector<uint8_t>>& rows)
{
    const auto crc = [](const std::string& bytes) {
        uint32_t c = 0xFFFFFFFFu;
        for (const unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    const auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    const auto chunk = [&](const char* type, const std::string& data) {
        const std::string body = type + data;
        return be32(uint32_t(data.size())) + body + be32(crc(body));
    };
    std::string raw;
    for (const auto& row : rows)
        raw += '\0' + std::string(row.begin(), row.end());
    uint32_t a = 1, b = 0;
    for (const unsigned char byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    const uint16_t length = uint16_t(raw.size());
    std::string zlib = "\x78\x01";
    zlib += {'\x01', char(length), char(length >> 8), char(~length), char(~length >> 8)};
    zlib += raw + be32(b << 16 | a);
    std::string header = be32(uint32_t(width)) + be32(uint32_t(height));
    header += {char(bitDepth), char(colourType), 0, 0, 0};
    std::string png = "\x89PNG\r\n\x1a\n" + chunk("IHDR", header);
    if (!palette.empty())
        png += chunk("PLTE", std::string(palette.begin(), palette.end()));
    return png + chunk("IDAT", zlib) + chunk("IEND", "");
}

bool SamePixels(const FileImage& a, const FileImage& b)
{
    return a.width == b.width && a.height == b.height && a.mode == b.mode && a.depth == b.depth &&
           std::equal(a.pixels.get(), a.pixels.get() + a.ByteCount(), b.pixels.get());
}

class FilterhostWin32 : public testing::Test {
protected:
    void SetUp() override
    {
        m_Folder = fs::temp_directory_path() / ("filterhost-win32-" + std::to_string(std::random_device()()));
        fs::create_directories(m_Folder / "config");
        WriteImage(Pattern(24, 16, FileMode::RGB, 8), FileFormat::Png, Path("small.png"));
    }
    void TearDown() override
    {
        std::error_code error; // a file still held a moment under Wine stays in the temporary folder
        fs::remove_all(m_Folder, error);
    }

    std::string Path(const std::string& name) const { return (m_Folder / name).string(); }
    fixtures::Completed Run(const std::vector<std::string>& arguments, const fixtures::Launch& launch = {}) const
    {
        return fixtures::RunFilterhost(arguments, Path("config"), launch);
    }

    fs::path m_Folder;
};

std::string Describe(const fixtures::Completed& done)
{
    return "exit " + std::to_string(done.exitCode) + "\nstderr: " + done.err;
}

TEST_F(FilterhostWin32, RefusalsNameTheProblemAndLeaveTheOutputAsItWas)
{
    const std::string small = Path("small.png");
    WriteText(Path("text.png"), "not an image at all\n");
    WriteText(Path("truncated.png"), Slurp(small).substr(0, 60));
    WriteText(Path("fake.8bf"), "MZ but no more\n");
    WriteImage(Pattern(24, 16, FileMode::Grey, 16), FileFormat::Png, Path("grey-16.png"));
    const std::string worker = std::string(PLUGIN_FOLDER) + "/Calmora-helper.exe";

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* named; // the message names this
    };
    const std::string png = Path("out.png");
    const std::string tif = Path("out.tif");
    const std::vector<Case> cases = {
        {{"run", "Nothing", small, "-o", png}, filterhost::EXIT_HOST_ERROR, "no plug-in named \"Nothing\""},
        {{"run", "Calmora", Path("missing.png"), "-o", png}, filterhost::EXIT_HOST_ERROR, "missing.png"},
        {{"run", "Calmora", Path("text.png"), "-o", png}, filterhost::EXIT_HOST_ERROR, "not a PNG, TIFF or JPEG file"},
        {{"run", "Acutix", Path("truncated.png"), "-o", png}, filterhost::EXIT_HOST_ERROR, "truncated.png"},
        {{"run", "Acutix", Path("config"), "-o", png}, filterhost::EXIT_HOST_ERROR, "a folder"},
        {{"run", "Calmora", small, "-o", png, "strength=3"}, filterhost::EXIT_HOST_ERROR, "strength"},
        {{"run", "Calmora", small, "-o", png, "amplitude=4,5"}, filterhost::EXIT_HOST_ERROR, "amplitude"},
        // What the system's imaging component cannot write is refused before the filter runs.
        {{"run", "Acutix", Path("grey-16.png"), "-o", tif},
         filterhost::EXIT_HOST_ERROR,
         "cannot write a grey 16-bit TIFF file"},
        {{"run", "Acutix", small, "-o", Path("no-such-folder/out.png")}, filterhost::EXIT_HOST_ERROR, "cannot be used"},
        {{"run", "Acutix", small, "-o", Path("out.bmp")}, filterhost::EXIT_HOST_ERROR, "extension"},
        {{"run", Path("fake.8bf"), small, "-o", png}, filterhost::EXIT_HOST_ERROR, "not a filter plug-in"},
        {{"run", worker, small, "-o", png}, filterhost::EXIT_HOST_ERROR, "no \"PiPL\" resource 16000"},
        {{"run", "Calmora", small}, filterhost::EXIT_USAGE, "output"},
    };
    const std::string previous = "the previous result\n";
    WriteText(png, previous);
    WriteText(tif, previous);
    const auto entries = [this] { return std::distance(fs::directory_iterator(m_Folder), fs::directory_iterator()); };
    const auto before = entries();
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        const fixtures::Completed done = Run(c.args);
        EXPECT_EQ(done.exitCode, c.exitCode) << line << "\n" << Describe(done);
        EXPECT_NE(done.err.find(c.named), std::string::npos) << line << "\n" << done.err;
        EXPECT_EQ(Slurp(png), previous) << line;
        EXPECT_EQ(Slurp(tif), previous) << line;
    }
    EXPECT_EQ(entries(), before) << "a file was left behind";
}

TEST_F(FilterhostWin32, EachFormatReplacesTheOutputAndLeavesNoTemporaryFile)
{
    for (const char* name : {"out.png", "out.tif", "out.jpg"}) {
        const std::string out = Path(name);
        WriteText(out, "the previous result\n");
        const auto before = std::distance(fs::directory_iterator(m_Folder), fs::directory_iterator());
        const fixtures::Completed done = Run({"-q", "run", "Acutix", Path("small.png"), "-o", out});
        ASSERT_EQ(done.exitCode, 0) << name << ": " << Describe(done);
        const FileImage written = filterhost::ReadImage(out);
        EXPECT_EQ(written.mode, FileMode::RGB) << name;
        EXPECT_EQ(written.depth, 8) << name;
        EXPECT_EQ(written.width, 24) << name;
        EXPECT_EQ(written.height, 16) << name;
        EXPECT_EQ(std::distance(fs::directory_iterator(m_Folder), fs::directory_iterator()), before) << name;
    }
}

TEST_F(FilterhostWin32, OneBitAndPaletteOfGreysMasksSelectAsGreyOnes)
{
    // The left 12 of 24 columns selected.
    const std::vector<std::vector<uint8_t>> bits(16, {0xFF, 0xF0, 0x00});
    std::vector<uint8_t> indices(24, 0);
    std::fill(indices.begin(), indices.begin() + 12, uint8_t(1));
    const std::vector<std::vector<uint8_t>> indexRows(16, indices);
    WriteText(Path("bits.png"), RawPng(24, 16, 1, 0, {}, bits));
    WriteText(Path("greys.png"), RawPng(24, 16, 8, 3, {0, 0, 0, 255, 255, 255}, indexRows));
    WriteText(Path("colours.png"), RawPng(24, 16, 8, 3, {10, 20, 30, 255, 255, 255}, indexRows));
    const FileImage input = filterhost::ReadImage(Path("small.png"));
    for (const char* mask : {"bits.png", "greys.png"}) {
        const fixtures::Completed done = Run(
            {"-q", "run", "Acutix", Path("small.png"), "-o", Path("out.png"), "--mask", Path(mask)});
        ASSERT_EQ(done.exitCode, 0) << mask << ": " << Describe(done);
        const FileImage out = filterhost::ReadImage(Path("out.png"));
        bool leftChanged = false, rightKept = true;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x)
                for (int c = 0; c < 3; ++c) {
                    const bool same = out.Row(y)[x * 3 + c] == input.Row(y)[x * 3 + c];
                    (x < 12 ? leftChanged : rightKept) = x < 12 ? leftChanged || !same : rightKept && same;
                }
        EXPECT_TRUE(leftChanged) << mask;
        EXPECT_TRUE(rightKept) << mask;
    }
    const fixtures::Completed colours = Run(
        {"run", "Acutix", Path("small.png"), "-o", Path("c.png"), "--mask", Path("colours.png")});
    EXPECT_EQ(colours.exitCode, filterhost::EXIT_HOST_ERROR) << Describe(colours);
    EXPECT_NE(colours.err.find("a palette image with colours, not only greys (entry 0)"), std::string::npos)
        << colours.err;
    // As an image to filter, a palette file keeps its mode, which the plug-in does not take.
    const fixtures::Completed indexed = Run({"run", "Acutix", Path("greys.png"), "-o", Path("i.png")});
    EXPECT_EQ(indexed.exitCode, filterhost::EXIT_HOST_ERROR) << Describe(indexed);
    EXPECT_NE(indexed.err.find("indexed colour"), std::string::npos) << indexed.err;
    EXPECT_FALSE(fs::exists(Path("c.png")));
    EXPECT_FALSE(fs::exists(Path("i.png")));
}

TEST_F(FilterhostWin32, StandardStreamsCarryTheImageBytesUnchanged)
{
    // Line ends translated on either stream would break the PNG signature and its data.
    const fixtures::Completed toFile = Run({"-q", "run", "Acutix", SAMPLE_PATH, "-o", Path("file.png")});
    ASSERT_EQ(toFile.exitCode, 0) << Describe(toFile);
    fixtures::Launch launch;
    launch.standardInput = SAMPLE_PATH;
    const fixtures::Completed streamed = Run({"-q", "run", "Acutix", "-", "-o", "-", "--format", "png"}, launch);
    ASSERT_EQ(streamed.exitCode, 0) << Describe(streamed);
    WriteText(Path("streamed.png"), streamed.out);
    EXPECT_TRUE(SamePixels(filterhost::ReadImage(Path("streamed.png")), filterhost::ReadImage(Path("file.png"))));
}

TEST_F(FilterhostWin32, RecordedActionReplaysAndTheRegistryFileIsUnderAppData)
{
    const std::string small = Path("small.png");
    const fixtures::Completed recorded = Run(
        {"-q", "run", "Calmora", small, "-o", Path("a.png"), "amplitude=30", "--record", Path("calm.json")});
    ASSERT_EQ(recorded.exitCode, 0) << Describe(recorded);
    const fixtures::Completed replayed = Run(
        {"-q", "run", "Calmora", small, "-o", Path("b.png"), "--action", Path("calm.json")});
    ASSERT_EQ(replayed.exitCode, 0) << Describe(replayed);
    EXPECT_TRUE(SamePixels(filterhost::ReadImage(Path("a.png")), filterhost::ReadImage(Path("b.png"))));
    const fixtures::Completed defaults = Run({"-q", "run", "Calmora", small, "-o", Path("c.png")});
    ASSERT_EQ(defaults.exitCode, 0) << Describe(defaults);
    EXPECT_FALSE(SamePixels(filterhost::ReadImage(Path("a.png")), filterhost::ReadImage(Path("c.png"))))
        << "the recorded amplitude was not used";

    fs::create_directories(m_Folder / "config" / "filterhost");
    WriteText(m_Folder / "config" / "filterhost" / "registry.json", "{ damaged");
    const fixtures::Completed remembered = Run({"-q", "run", "Calmora", small, "-o", Path("d.png"), "--remembered"});
    EXPECT_EQ(remembered.exitCode, filterhost::EXIT_HOST_ERROR) << Describe(remembered);
    EXPECT_NE(remembered.err.find((m_Folder / "config" / "filterhost" / "registry.json").string()), std::string::npos)
        << remembered.err;
    EXPECT_FALSE(fs::exists(Path("d.png")));
}

} // namespace
