// End to end on TIFF and JPEG files: both filters through the real program, the output in the
// input's format and mode with its metadata bytes, unselected pixels untouched, and the outputs a
// format cannot hold refused before anything is filtered.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>

#include "ExifFixtures.h"
#include "FilterhostProcess.h"
#include "PngFixtures.h"
#include "TiffFixtures.h"
#include "filterhost/ExifBlock.h"
#include "filterhost/ImageFormat.h"
#include "filterhost/JpegFile.h"
#include "filterhost/OutputFile.h"

namespace {

namespace fs = std::filesystem;
using filterhost::FileImage;
using filterhost::FileMode;

// Gives each test a scratch folder of its own under the test's name, removed again in TearDown,
// and runs the program with a config folder inside it, so no settings pass from one test to
// another.
class FilesRun : public testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("files-") + info->name();
        // The name of a parameterised test holds a slash, as in
        // FiltersKeepingFormatModeAndMetadata/CalmoraTiff16. Left in, it would turn the one folder
        // name into a nested path.
        for (char& c : name)
            if (c == '/')
                c = '-';
        m_sFolder = fixtures::TempFolder(name);
        // The folder must exist before the first Run, because FilterhostProcess opens the files
        // that capture stdout and stderr inside it.
        fs::create_directories(m_sFolder + "/config");
    }
    void TearDown() override { fs::remove_all(m_sFolder); }
    std::string Path(const std::string& name) const { return m_sFolder + "/" + name; }
    fixtures::Completed Run(const std::vector<std::string>& arguments) const
    {
        return fixtures::RunFilterhost(arguments, m_sFolder + "/config");
    }
    std::string m_sFolder;
};

std::string Describe(const fixtures::Completed& done)
{
    return "exit " + std::to_string(done.exitCode) + "\nstdout: " + done.out + "\nstderr: " + done.err;
}

filterhost::FileMetadata SomeMetadata()
{
    filterhost::FileMetadata m;
    // The 0 in the middle makes a copy that treats the profile as a C string come out short and
    // fail the comparison.
    m.iccProfile = {'p', 'r', 'o', 'f', 'i', 'l', 'e', 0, 1, 2, 255};
    m.hasResolution = true;
    m.xResolution = 240;
    m.yResolution = 240;
    m.resolutionUnit = 2;
    return m;
}

// The order matters: RunCaseName uses the enumerator's value as an index into its table of names.
enum class Kind { Tiff16, CmykTiffMasked, Jpeg };

struct RunCase {
    const char* plugin;
    Kind kind;
};

class FilesEndToEnd : public FilesRun, public testing::WithParamInterface<RunCase> {};

TEST_P(FilesEndToEnd, FiltersKeepingFormatModeAndMetadata)
{
    const RunCase c = GetParam();
    const int w = 48, h = 32;
    std::string input, output;
    FileImage image;
    std::vector<std::string> extra;
    // Starts out fully selected, so the cases without a mask file can never count an unselected
    // pixel.
    std::vector<uint8_t> mask(size_t(w) * h, 255);
    switch (c.kind) {
    case Kind::Tiff16:
        image = fixtures::Pattern(w, h, FileMode::RGB, 16);
        image.metadata = SomeMetadata();
        // Only this case sets an orientation; the check after the run needs the same 8 to come
        // back, so the tag has to travel through the program.
        image.metadata.orientation = 8;
        input = Path("in.tif");
        output = Path("out.tif");
        fixtures::WriteTiff(input, image, {COMPRESSION_ADOBE_DEFLATE, 16, false, 0});
        break;
    case Kind::CmykTiffMasked: {
        image = fixtures::Pattern(w, h, FileMode::CMYK, 8);
        image.metadata = SomeMetadata();
        input = Path("in.tif");
        output = Path("out.tif");
        fixtures::WriteTiff(input, image, {COMPRESSION_LZW, 0, false, 8});
        FileImage m;
        m.width = w;
        m.height = h;
        m.mode = FileMode::Grey;
        m.Allocate();
        // Fills the mask file and the array used for the check in one assignment, so they cannot
        // disagree. With w = 48, columns 0 to 23 get 0 and columns 24 to 47 get 255.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                m.Row(y)[x] = mask[size_t(y) * w + x] = x < w / 2 ? 0 : 255;
        fixtures::WriteTiff(Path("mask.tif"), m, {});
        extra = {"--mask", Path("mask.tif")};
        break;
    }
    case Kind::Jpeg: {
        image = fixtures::Pattern(w, h, FileMode::RGB, 8);
        image.metadata = SomeMetadata();
        image.metadata.exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
        input = Path("in.jpg");
        output = Path("out.jpg");
        filterhost::OutputFile file(input);
        filterhost::EncodeJpeg(image, 95, file.Stream(), input);
        file.Commit();
        break;
    }
    }
    std::vector<std::string> args = {"run", c.plugin, input, "-o", output};
    args.insert(args.end(), extra.begin(), extra.end());
    const fixtures::Completed done = Run(args);
    ASSERT_EQ(done.exitCode, 0) << Describe(done);

    // The baseline is the input as read back, not the generated pattern: JPEG is lossy, so its
    // decoded samples differ from the pattern even before the filter runs. The metadata is still
    // compared with what was put in.
    const FileImage in = filterhost::ReadImage(input);
    const FileImage out = filterhost::ReadImage(output);
    // These must hold before the pixel loop, which walks both buffers with an offset worked out
    // from the input's channels and sample size alone.
    ASSERT_EQ(out.mode, in.mode);
    ASSERT_EQ(out.depth, in.depth);
    ASSERT_EQ(out.width, w);
    EXPECT_EQ(out.metadata.iccProfile, image.metadata.iccProfile);
    EXPECT_EQ(out.metadata.exif, image.metadata.exif);
    EXPECT_EQ(out.metadata.orientation, image.metadata.orientation);
    EXPECT_TRUE(out.metadata.hasResolution);
    EXPECT_EQ(out.metadata.xResolution, 240);
    // The two TIFF cases use different compressions, Deflate and LZW, so a writer with one fixed
    // choice would fail one of them. A JPEG has no such tag to read.
    if (c.kind != Kind::Jpeg) {
        EXPECT_EQ(fixtures::TiffTag(output, TIFFTAG_COMPRESSION), fixtures::TiffTag(input, TIFFTAG_COMPRESSION));
    }
    // A pixel is compared as a whole, all channels together: 3 x 2 = 6 bytes for 16-bit RGB, 4 x 1
    // = 4 for 8-bit CMYK. The offset p * pixelBytes relies on rows that follow each other without
    // padding.
    const size_t pixelBytes = size_t(in.Channels()) * in.BytesPerSample();
    size_t changed = 0, unselectedChanged = 0;
    for (size_t p = 0; p < size_t(w) * h; ++p) {
        const bool same = std::memcmp(in.pixels.get() + p * pixelBytes, out.pixels.get() + p * pixelBytes,
                                      pixelBytes) == 0;
        changed += !same;
        unselectedChanged += !same && mask[p] == 0;
    }
    EXPECT_GT(changed, 0u) << "the filter changed nothing";
    EXPECT_EQ(unselectedChanged, 0u) << "pixels outside the selection changed";
}

// Builds names such as AcutixCmykTiffMasked. The table must stay in the order of Kind, and the
// names must be unique and free of punctuation, as GoogleTest demands.
std::string RunCaseName(const testing::TestParamInfo<RunCase>& info)
{
    static const char* kinds[] = {"Tiff16", "CmykTiffMasked", "Jpeg"};
    return std::string(info.param.plugin) + kinds[int(info.param.kind)];
}

INSTANTIATE_TEST_SUITE_P(BothFilters, FilesEndToEnd,
                         testing::Values(RunCase{"Calmora", Kind::Tiff16}, RunCase{"Calmora", Kind::CmykTiffMasked},
                                         RunCase{"Calmora", Kind::Jpeg}, RunCase{"Acutix", Kind::Tiff16},
                                         RunCase{"Acutix", Kind::CmykTiffMasked}, RunCase{"Acutix", Kind::Jpeg}),
                         RunCaseName);

// Each refused pair must exit with 1, name its reason on stderr and leave no output. The last run
// is the counterpart: the first pair again, now with --allow-lossy, has to succeed.
TEST_F(FilesRun, OutputsThatWouldLoseDataAreRefusedAndNothingIsWritten)
{
    fixtures::WriteTiff(Path("rgb16.tif"), fixtures::Pattern(16, 16, FileMode::RGB, 16), {});
    fixtures::WriteTiff(Path("cmyk.tif"), fixtures::Pattern(16, 16, FileMode::CMYK, 8), {});
    fixtures::WriteTiff(Path("rgba.tif"), fixtures::Pattern(16, 16, FileMode::RGBA, 8), {});
    struct Case {
        const char* input;
        const char* output;
        bool allowLossy;
        const char* message;
    };
    // The two CMYK rows pass --allow-lossy on purpose: the flag gives up bit depth for a JPEG, but
    // it must not open the way for a mode the output cannot take.
    const Case refused[] = {
        {"rgb16.tif", "out.jpg", false, "--allow-lossy"},
        {"rgba.tif", "out.jpg", false, "alpha"},
        {"cmyk.tif", "out.png", true, "CMYK"},
        {"cmyk.tif", "out.jpg", true, "CMYK"},
        {"rgb16.tif", "out.gif", false, "extension"},
    };
    for (const Case& c : refused) {
        std::vector<std::string> args = {"run", "Calmora", Path(c.input), "-o", Path(c.output)};
        if (c.allowLossy)
            args.push_back("--allow-lossy");
        const fixtures::Completed done = Run(args);
        EXPECT_EQ(done.exitCode, 1) << c.input << " -> " << c.output << "\n" << Describe(done);
        EXPECT_NE(done.err.find(c.message), std::string::npos) << Describe(done);
        // Three rows share out.jpg, so a file left by one of them would also make the later ones
        // fail.
        EXPECT_FALSE(fs::exists(Path(c.output))) << c.output;
    }
    const fixtures::Completed lossy = Run(
        {"run", "Calmora", Path("rgb16.tif"), "-o", Path("out.jpg"), "--allow-lossy"});
    ASSERT_EQ(lossy.exitCode, 0) << Describe(lossy);
    // The 16-bit input has to arrive as 8 bits per sample, which is the loss the flag agrees to.
    EXPECT_EQ(filterhost::ReadImage(Path("out.jpg")).depth, 8);
}

// A camera's Exif goes from a JPEG into a TIFF file (its orientation onto the image's directory),
// on into a PNG file and back into a JPEG file: the same entries all the way.
TEST_F(FilesRun, ExifTravelsFromJpegThroughTiffAndPngBackToJpeg)
{
    FileImage image = fixtures::Pattern(24, 16, FileMode::RGB, 8);
    image.metadata.exif = fixtures::CameraExif(true);
    {
        filterhost::OutputFile file(Path("in.jpg"));
        filterhost::EncodeJpeg(image, 95, file.Stream(), Path("in.jpg"));
        file.Commit();
    }
    const filterhost::ExifBlock camera = filterhost::ParseExifBlock(image.metadata.exif);
    const char* chain[][2] = {{"in.jpg", "out.tif"}, {"out.tif", "out.png"}, {"out.png", "out.jpg"}};
    for (const auto& step : chain) {
        SCOPED_TRACE(step[1]);
        const fixtures::Completed done = Run({"run", "Acutix", Path(step[0]), "-o", Path(step[1])});
        ASSERT_EQ(done.exitCode, 0) << Describe(done);
        EXPECT_EQ(done.err.find("Exif"), std::string::npos) << "nothing left out: " << done.err;
        const FileImage out = filterhost::ReadImage(Path(step[1]));
        ASSERT_FALSE(out.metadata.exif.empty());
        EXPECT_EQ(fixtures::ExifDifference(camera, filterhost::ParseExifBlock(out.metadata.exif)), "");
    }
    EXPECT_EQ(fixtures::TiffTag(Path("out.tif"), TIFFTAG_ORIENTATION), ORIENTATION_RIGHTTOP);
}

TEST_F(FilesRun, ADamagedInputWritesNothing)
{
    fixtures::WriteTiff(Path("good.tif"), fixtures::Pattern(16, 16, FileMode::RGB, 8), {});
    std::vector<uint8_t> bytes = fixtures::ReadFile(Path("good.tif"));
    // Keeps the first half of a valid file, so the start still looks like a TIFF while data
    // further on is gone.
    bytes.resize(bytes.size() / 2);
    fixtures::WriteFile(Path("cut.tif"), bytes);
    const fixtures::Completed done = Run({"run", "Acutix", Path("cut.tif"), "-o", Path("out.tif")});
    EXPECT_EQ(done.exitCode, 1) << Describe(done);
    EXPECT_NE(done.err.find("cut.tif"), std::string::npos) << Describe(done);
    EXPECT_FALSE(fs::exists(Path("out.tif")));
}

} // namespace
