// End to end: the real filterhost program with the real plug-ins on small PNG files made here.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <signal.h>
#include <thread>

#include "FilterhostProcess.h"
#include "PngFixtures.h"
#include "filterhost/HostError.h"
#include "filterhost/JpegFile.h"
#include "filterhost/PngFile.h"

namespace {

namespace fs = std::filesystem;
using filterhost::FileImage;
using filterhost::FileMode;

// Gives each test a scratch folder holding its inputs, outputs and a private config folder. Both
// suite and test name go into the folder's name, which keeps parameterised cases apart.
class Filterhost : public testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/')
                c = '-';
        m_sFolder = fixtures::TempFolder(name);
        m_sConfig = m_sFolder + "/config";
        fs::create_directories(m_sConfig);
    }
    void TearDown() override { fs::remove_all(m_sFolder); }

    std::string Path(const std::string& name) const { return m_sFolder + "/" + name; }
    // Where the program looks for remembered settings, given that m_sConfig is passed to it as
    // XDG_CONFIG_HOME. The file does not exist until a test writes it.
    std::string RegistryPath() const { return m_sConfig + "/filterhost/registry.json"; }
    fixtures::Completed Run(const std::vector<std::string>& arguments) const
    {
        return fixtures::RunFilterhost(arguments, m_sConfig);
    }
    // Writes a generated pattern as a PNG and returns its full path. Tests that need two different
    // pictures pass different seeds.
    std::string MakeInput(const std::string& name, int w, int h, FileMode mode, int depth, uint32_t seed = 1) const
    {
        fixtures::WritePng(Path(name), fixtures::Pattern(w, h, mode, depth, seed));
        return Path(name);
    }
    void WriteText(const std::string& path, const std::string& text) const
    {
        // The registry sits in a subfolder that no other step of these tests creates, and opening
        // the stream would fail without it.
        fs::create_directories(fs::path(path).parent_path());
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before the program is started.
        std::ofstream(path) << text;
    }

    std::string m_sFolder;
    std::string m_sConfig;
};

std::string Describe(const fixtures::Completed& done)
{
    return "exit " + std::to_string(done.exitCode) + "\nstdout: " + done.out + "\nstderr: " + done.err;
}

// ---- both filters on every mode, with and without a selection -------------------------------------

struct FilterCase {
    const char* plugin;
    FileMode mode;
    int depth;
    bool mask;
};

// Builds names such as CalmoraRGB16Masked. The table is indexed by the value of FileMode and has
// to follow its order; a mode beyond RGBA would need an entry here before it could become a case.
std::string CaseName(const testing::TestParamInfo<FilterCase>& info)
{
    const FilterCase& c = info.param;
    static const char* modes[] = {"Bitmap", "Indexed", "Grey", "GreyAlpha", "RGB", "RGBA"};
    return std::string(c.plugin) + modes[int(c.mode)] + std::to_string(c.depth) + (c.mask ? "Masked" : "Whole");
}

class FilterEveryMode : public Filterhost, public testing::WithParamInterface<FilterCase> {};

TEST_P(FilterEveryMode, FiltersAndKeepsUnselectedSamplesExactly)
{
    const FilterCase c = GetParam();
    const int w = 48, h = 32;
    const std::string input = MakeInput("in.png", w, h, c.mode, c.depth);
    std::vector<std::string> args = {"run", c.plugin, input, "-o", Path("out.png")};
    // Left third unselected, a soft middle third, right third fully selected.
    std::vector<uint8_t> m(size_t(w) * h);
    // With w = 48, columns 0 to 15 get 0, columns 16 to 31 get 128 and columns 32 to 47 get 255.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m[size_t(y) * w + x] = x < w / 3 ? 0 : x < 2 * w / 3 ? 128 : 255;
    if (c.mask) {
        // Writes the same bytes that the check below reads, one per pixel, so file and array agree
        // exactly.
        fixtures::RawPng raw;
        raw.width = w;
        raw.height = h;
        raw.colourType = PNG_COLOR_TYPE_GRAY;
        raw.rows = m;
        fixtures::WriteFile(Path("mask.png"), fixtures::EncodeRaw(raw));
        args.insert(args.end(), {"--mask", Path("mask.png")});
    }
    const fixtures::Completed done = Run(args);
    ASSERT_EQ(done.exitCode, 0) << Describe(done);

    const FileImage in = filterhost::ReadPng(input);
    const FileImage out = filterhost::ReadPng(Path("out.png"));
    ASSERT_EQ(out.width, w);
    ASSERT_EQ(out.height, h);
    // Mode and depth are settled before the loop, which uses the input's sample layout to step
    // through both images.
    ASSERT_EQ(out.mode, c.mode);
    ASSERT_EQ(out.depth, c.depth);
    const int channels = in.Channels(), bytes = in.BytesPerSample();
    size_t changed = 0, unselectedChanged = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The byte offset of a pixel in tightly packed rows. For 16-bit RGB, the pixel at x =
            // 1, y = 1 starts at (48 + 1) * 3 * 2 = 294.
            const size_t at = (size_t(y) * w + x) * channels * bytes;
            const bool same = std::memcmp(in.pixels.get() + at, out.pixels.get() + at, size_t(channels * bytes)) == 0;
            changed += !same;
            // Only a mask value of 0 demands identical bytes, alpha included. Pixels under 128 are
            // partly selected and may change.
            if (c.mask && m[size_t(y) * w + x] == 0)
                unselectedChanged += !same;
        }
    }
    EXPECT_GT(changed, 0u) << "the filter changed nothing";
    EXPECT_EQ(unselectedChanged, 0u) << "pixels outside the selection changed";
}

// Two plug-ins, four modes, two depths, with and without a mask: 32 cases. Bitmap and indexed
// images are absent because the program refuses them, which BadInputGetsAClearMessageAndNoOutput
// checks.
std::vector<FilterCase> EveryCase()
{
    std::vector<FilterCase> cases;
    for (const char* plugin : {"Calmora", "Acutix"})
        for (FileMode mode : {FileMode::Grey, FileMode::GreyAlpha, FileMode::RGB, FileMode::RGBA})
            for (int depth : {8, 16})
                for (bool mask : {false, true})
                    cases.push_back({plugin, mode, depth, mask});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Filterhost, FilterEveryMode, testing::ValuesIn(EveryCase()), CaseName);

// ---- actions, remembered settings and playInfo ----------------------------------------------------

TEST_F(Filterhost, RecordedActionReplaysToTheSameBytes)
{
    const std::string input = MakeInput("in.png", 40, 30, FileMode::RGB, 8);
    // Both values differ from the defaults, so both keys must turn up in the recorded action.
    fixtures::Completed done = Run({"run", "Calmora", input, "-o", Path("first.png"), "amplitude=40",
                                    "interpolation=linear", "--record", Path("action.json")});
    ASSERT_EQ(done.exitCode, 0) << Describe(done);

    // What the plug-in recorded: the changed keys, and "altA", which is always written.
    const std::vector<uint8_t> bytes = fixtures::ReadFile(Path("action.json"));
    const std::string action(bytes.begin(), bytes.end());
    EXPECT_NE(action.find("\"ampL\""), std::string::npos) << action;
    EXPECT_NE(action.find("\"Intr\""), std::string::npos) << action;
    EXPECT_NE(action.find("\"altA\""), std::string::npos) << action;
    // Sharpness was not given, so its key must be absent: the action holds what was changed and
    // not the full set of parameters.
    EXPECT_EQ(action.find("\"Shrp\""), std::string::npos) << action;

    // No name=value this time, so the action file is the only place the settings can come from.
    done = Run({"run", "Calmora", input, "-o", Path("second.png"), "--action", Path("action.json")});
    ASSERT_EQ(done.exitCode, 0) << Describe(done);
    // Compares whole files and not just pixels, so the filter and the PNG writer must both give
    // the same bytes for the same input and settings.
    EXPECT_EQ(fixtures::ReadFile(Path("first.png")), fixtures::ReadFile(Path("second.png")));

    // A different amplitude gives different bytes: the replay did not merely use defaults.
    done = Run({"run", "Calmora", input, "-o", Path("third.png")});
    ASSERT_EQ(done.exitCode, 0) << Describe(done);
    EXPECT_NE(fixtures::ReadFile(Path("first.png")), fixtures::ReadFile(Path("third.png")));
}

// Remembered settings the test writes into the registry file itself.
const char* kRememberedAmplitude200 = R"({
  "format": "filterhost registry", "version": 1,
  "entries": {
    "6f1c2a9e-4b7d-4e25-9a83-c0d5e1b7f342": [
      {"key": "ampL", "type": "UntF", "unit": "#Pxl", "value": 200.0},
      {"key": "Shrp", "type": "doub", "value": 0.2},
      {"key": "iteR", "type": "long", "value": 2}
    ]
  }
})";

TEST_F(Filterhost, RegistryIsReadOnlyWhenAskedAndOneKeyActionResetsTheRestToDefaults)
{
    const std::string input = MakeInput("in.png", 40, 30, FileMode::RGB, 8);
    ASSERT_EQ(Run({"run", "Calmora", input, "-o", Path("defaults.png")}).exitCode, 0);

    // A plain run depends on its command line alone, whatever the dialog remembered.
    WriteText(RegistryPath(), kRememberedAmplitude200);
    fixtures::Completed done = Run({"run", "Calmora", input, "-o", Path("plain.png")});
    ASSERT_EQ(done.exitCode, 0) << Describe(done);
    EXPECT_EQ(fixtures::ReadFile(Path("defaults.png")), fixtures::ReadFile(Path("plain.png")))
        << "a run without --remembered used the remembered settings";
    EXPECT_EQ(done.err.find("remembered"), std::string::npos) << done.err;

    done = Run({"run", "Calmora", input, "-o", Path("remembered.png"), "--remembered"});
    ASSERT_EQ(done.exitCode, 0) << Describe(done);
    EXPECT_NE(fixtures::ReadFile(Path("defaults.png")), fixtures::ReadFile(Path("remembered.png")))
        << "the remembered settings were not used";
    EXPECT_NE(done.err.find("using the settings remembered in " + RegistryPath()), std::string::npos) << done.err;

    // One key, at its default value: every other parameter goes back to its default too.
    WriteText(Path("one-key.json"), R"({"format": "filterhost action", "version": 1, "plugin": "Calmora...",
        "uuid": "6f1c2a9e-4b7d-4e25-9a83-c0d5e1b7f342", "playInfo": 0,
        "descriptor": [{"key": "ampL", "type": "UntF", "unit": "#Pxl", "value": 60}]})");
    done = Run({"run", "Calmora", input, "-o", Path("action.png"), "--action", Path("one-key.json")});
    ASSERT_EQ(done.exitCode, 0) << Describe(done);
    EXPECT_EQ(fixtures::ReadFile(Path("defaults.png")), fixtures::ReadFile(Path("action.png")));

    // name=value is a descriptor as well.
    done = Run({"run", "Calmora", input, "-o", Path("named.png"), "amplitude=60"});
    ASSERT_EQ(done.exitCode, 0) << Describe(done);
    EXPECT_EQ(fixtures::ReadFile(Path("defaults.png")), fixtures::ReadFile(Path("named.png")));

    // Without a dialog nothing is remembered: the registry file is as the test wrote it.
    const auto registry = fixtures::ReadFile(RegistryPath());
    EXPECT_EQ(std::string(registry.begin(), registry.end()), kRememberedAmplitude200);
}

TEST_F(Filterhost, PlayInfoDecidesWhetherTheDialogIsShown)
{
    const std::string input = MakeInput("in.png", 32, 24, FileMode::Grey, 8);
    std::vector<std::vector<uint8_t>> outputs;
    // With 0 and 2 the run must go through silently and give the same picture; 1 asks for the
    // dialog.
    for (int playInfo : {0, 1, 2}) {
        const std::string action = Path("action" + std::to_string(playInfo) + ".json");
        WriteText(action, R"({"format": "filterhost action", "version": 1,
            "uuid": "b84e07d3-2c6a-41f9-8e5b-97a3d0c6e158", "playInfo": )" +
                              std::to_string(playInfo) +
                              R"(, "descriptor": [{"key": "Rds ", "type": "UntF", "unit": "#Pxl", "value": 2}]})");
        // Each value gets its own output file, so the check that nothing was written for 1 cannot
        // stumble over the result for 0.
        const std::string output = Path("out" + std::to_string(playInfo) + ".png");
        const fixtures::Completed done = Run({"run", "Acutix", input, "-o", output, "--action", action});
        if (playInfo == 1) {
            // The dialog is asked for without --dialog: no QApplication, so the plug-in has no display
            // to show it on and cancels; nothing is written.
            EXPECT_EQ(done.exitCode, filterhost::EXIT_CANCELLED) << Describe(done);
            EXPECT_FALSE(fs::exists(output));
        } else {
            ASSERT_EQ(done.exitCode, 0) << Describe(done);
            outputs.push_back(fixtures::ReadFile(output));
        }
    }
    // One output each for 0 and 2. The count must be right before the two are indexed.
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_FALSE(fs::exists(RegistryPath())) << "settings were remembered without a dialog";
}

TEST_F(Filterhost, DialogWithoutADisplayIsRefusedBeforeThePluginRuns)
{
    const std::string input = MakeInput("in.png", 16, 12, FileMode::RGB, 8);
    const std::string output = Path("out.png");
    // QApplication would abort the process without a display; filterhost must say so instead.
    std::vector<std::pair<std::string, std::string>> saved;
    // The variables are removed from the test's own environment, because FilterhostProcess copies
    // that environment into the child when it starts it.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        // The value is copied into a string before unsetenv, which may invalidate the pointer that
        // getenv returned.
        if (const char* value = std::getenv(name))
            saved.emplace_back(name, value);
        unsetenv(name);
    }
    const fixtures::Completed done = Run({"run", "Acutix", input, "-o", output, "--dialog"});
    // Puts the environment back before any expectation is checked, so that later tests in the
    // process find it as it was. Variables that were not set stay unset.
    for (const auto& [name, value] : saved)
        setenv(name.c_str(), value.c_str(), 1);
    EXPECT_EQ(done.exitCode, filterhost::EXIT_HOST_ERROR) << Describe(done);
    EXPECT_NE(done.err.find("--dialog needs a display"), std::string::npos) << Describe(done);
    EXPECT_FALSE(fs::exists(output));
}

// ---- batches ---------------------------------------------------------------------------------------

TEST_F(Filterhost, BatchGoesOnAfterABadFile)
{
    // The damaged file stands between two good ones, so c.png can only appear if the run carried
    // on after the failure. The good ones differ in size, mode and depth, so nothing about the
    // first image may be carried over to the last.
    const std::string a = MakeInput("a.png", 20, 16, FileMode::RGB, 8, 1);
    WriteText(Path("b.png"), "this is not a PNG file");
    const std::string c = MakeInput("c.png", 24, 12, FileMode::Grey, 16, 2);
    fs::create_directories(Path("out"));
    // The output names a folder, and each result goes there under its input's name, as the checks
    // for out/a.png and out/c.png expect.
    const fixtures::Completed done = Run({"run", "Acutix", a, Path("b.png"), c, "-o", Path("out/")});
    // One failed file is enough for the error status, even though the other two were written.
    EXPECT_EQ(done.exitCode, filterhost::EXIT_HOST_ERROR) << Describe(done);
    EXPECT_NE(done.err.find("b.png"), std::string::npos) << done.err;
    EXPECT_TRUE(fs::exists(Path("out/a.png")));
    EXPECT_FALSE(fs::exists(Path("out/b.png")));
    EXPECT_TRUE(fs::exists(Path("out/c.png")));
    // The iterator lists hidden files too, so a temporary file whose name starts with a dot would
    // raise the count above 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("out")), fs::directory_iterator()), 2)
        << "a temporary file was left behind";
}

// ---- about ---------------------------------------------------------------------------------------

TEST_F(Filterhost, AboutShowsTheBoxAndEveryName)
{
    const fixtures::Completed done = Run({"about", "Calmora"});
    ASSERT_EQ(done.exitCode, 0) << Describe(done);
    EXPECT_NE(done.err.find("Calmora"), std::string::npos) << "no about box: " << done.err;
    for (const char* row :
         {"amplitude                                 ampL", "interpolation                             Intr",
          "fast approximation   fast-approx          fstA"})
        EXPECT_NE(done.out.find(row), std::string::npos) << row << "\n" << done.out;
    EXPECT_NE(done.out.find("Shrp  number                         percent  0 or more      70"), std::string::npos)
        << done.out;
}

// ---- errors ----------------------------------------------------------------------------------------

TEST_F(Filterhost, BadInputGetsAClearMessageAndNoOutput)
{
    const std::string rgb = MakeInput("rgb.png", 16, 12, FileMode::RGB, 8);
    MakeInput("small-mask.png", 8, 8, FileMode::Grey, 8);
    MakeInput("colour-mask.png", 16, 12, FileMode::RGB, 8);
    {
        fixtures::RawPng zero;
        zero.width = 16;
        zero.height = 12;
        zero.colourType = PNG_COLOR_TYPE_GRAY;
        zero.rows.assign(16 * 12, 0);
        fixtures::WriteFile(Path("zero-mask.png"), fixtures::EncodeRaw(zero));
        fixtures::RawPng palette;
        palette.width = 4;
        palette.height = 4;
        palette.colourType = PNG_COLOR_TYPE_PALETTE;
        palette.rows.assign(16, 0);
        palette.palette = {10, 20, 30};
        fixtures::WriteFile(Path("palette.png"), fixtures::EncodeRaw(palette));
        fixtures::RawPng bitmap;
        bitmap.width = 8;
        bitmap.height = 2;
        bitmap.bitDepth = 1;
        bitmap.colourType = PNG_COLOR_TYPE_GRAY;
        bitmap.rows.assign(2, 0x55);
        fixtures::WriteFile(Path("bitmap.png"), fixtures::EncodeRaw(bitmap));
    }
    WriteText(Path("broken.json"), "{\"format\": \"filterhost action\", ");
    WriteText(Path("acutix.json"), R"({"format": "filterhost action", "uuid": "b84e07d3-2c6a-41f9-8e5b-97a3d0c6e158",
        "descriptor": []})");
    WriteText(Path("wrong-type.json"),
              R"({"format": "filterhost action", "uuid": "6f1c2a9e-4b7d-4e25-9a83-c0d5e1b7f342",
        "descriptor": [{"key": "iteR", "type": "bool", "value": true}]})");

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* named; // the message names this
    };
    const std::string out = Path("out.png");
    const std::vector<Case> cases = {
        {{"run", "Nothing", rgb, "-o", out}, filterhost::EXIT_HOST_ERROR, "Nothing"},
        {{"run", "Calmora", Path("missing.png"), "-o", out}, filterhost::EXIT_HOST_ERROR, "missing.png"},
        {{"run", "Calmora", rgb, "-o", out, "strength=3"}, filterhost::EXIT_HOST_ERROR, "strength"},
        {{"run", "Calmora", rgb, "-o", out, "iterations=2.5"}, filterhost::EXIT_HOST_ERROR, "iterations"},
        {{"run", "Calmora", rgb, "-o", out, "amplitude=4,5"}, filterhost::EXIT_HOST_ERROR, "amplitude"},
        {{"run", "Calmora", rgb, "-o", out, "interpolation=cubic"}, filterhost::EXIT_HOST_ERROR, "runge-kutta"},
        {{"run", "Calmora", rgb, "-o", out, "fast approximation=yes"}, filterhost::EXIT_HOST_ERROR, "true or false"},
        // Outside the limits the dialog keeps, as the plug-in file gives them (percent in percent).
        {{"run", "Calmora", rgb, "-o", out, "amplitude=-5"},
         filterhost::EXIT_HOST_ERROR,
         "\"amplitude\" takes 0 or more"},
        {{"run", "Calmora", rgb, "-o", out, "da=0.5"}, filterhost::EXIT_HOST_ERROR, "\"da\" takes 1 … 360"},
        {{"run", "Calmora", rgb, "-o", out, "anisotropy=101"}, filterhost::EXIT_HOST_ERROR, "0 … 100 (percent)"},
        {{"run", "Calmora", rgb, "-o", out, "iterations=0"}, filterhost::EXIT_HOST_ERROR, "1 or more"},
        {{"run", "Acutix", rgb, "-o", out, "amount-plus=10.5"}, filterhost::EXIT_HOST_ERROR, "0 … 10"},
        {{"run", "Acutix", rgb, "-o", out, "radius=0.2"}, filterhost::EXIT_HOST_ERROR, "0.25 … 500"},
        {{"run", "Calmora", rgb, "-o", out, "--action", Path("broken.json")},
         filterhost::EXIT_HOST_ERROR,
         "broken.json"},
        {{"run", "Calmora", rgb, "-o", out, "--action", Path("acutix.json")},
         filterhost::EXIT_HOST_ERROR,
         "acutix.json"},
        {{"run", "Calmora", rgb, "-o", out, "--action", Path("wrong-type.json")},
         filterhost::EXIT_HOST_ERROR,
         "iterations"},
        {{"run", "Calmora", rgb, "-o", out, "--mask", Path("small-mask.png")}, filterhost::EXIT_HOST_ERROR, "8 x 8"},
        {{"run", "Calmora", rgb, "-o", out, "--mask", Path("colour-mask.png")}, filterhost::EXIT_HOST_ERROR, "RGB"},
        {{"run", "Calmora", rgb, "-o", out, "--mask", Path("zero-mask.png")},
         filterhost::EXIT_HOST_ERROR,
         "selects nothing"},
        {{"run", "Acutix", Path("palette.png"), "-o", out}, filterhost::EXIT_HOST_ERROR, "indexed"},
        {{"run", "Acutix", Path("bitmap.png"), "-o", out}, filterhost::EXIT_HOST_ERROR, "bitmap"},
        {{"run", "Calmora", rgb}, filterhost::EXIT_USAGE, "output"},
        {{"run", "Calmora", rgb, rgb, "-o", out}, filterhost::EXIT_USAGE, "folder"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        const fixtures::Completed done = Run(c.args);
        EXPECT_EQ(done.exitCode, c.exitCode) << line << "\n" << Describe(done);
        EXPECT_NE(done.err.find(c.named), std::string::npos) << line << "\n" << done.err;
        EXPECT_FALSE(fs::exists(out)) << line;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(m_sFolder), fs::directory_iterator()), 10)
        << "a temporary file was left behind";
}

TEST_F(Filterhost, DamagedRegistryIsRefusedAndLeftAlone)
{
    const std::string input = MakeInput("in.png", 16, 12, FileMode::RGB, 8);
    const std::string damaged = "{\"format\": \"filterhost registry\", \"entries\": {\"x\": [{\"key\": 5}]}}";
    WriteText(RegistryPath(), damaged);
    const fixtures::Completed done = Run({"run", "Calmora", input, "-o", Path("out.png"), "--remembered"});
    EXPECT_EQ(done.exitCode, filterhost::EXIT_HOST_ERROR) << Describe(done);
    EXPECT_NE(done.err.find(RegistryPath()), std::string::npos) << done.err;
    EXPECT_NE(done.err.find("remove or rename it"), std::string::npos) << done.err;
    EXPECT_FALSE(fs::exists(Path("out.png")));
    const auto after = fixtures::ReadFile(RegistryPath());
    EXPECT_EQ(std::string(after.begin(), after.end()), damaged);
}

TEST_F(Filterhost, LimitsAreInsideAndShellNamesAreTheTerminologyNames)
{
    const std::string input = MakeInput("in.png", 24, 16, FileMode::RGB, 8);
    // Each limit itself, typed as printed, is inside.
    fixtures::Completed done = Run(
        {"run", "Calmora", input, "-o", Path("edge.png"), "da=360", "anisotropy=100", "dl=10", "amplitude=0"});
    EXPECT_EQ(done.exitCode, 0) << Describe(done);
    ASSERT_EQ(Run({"run", "Acutix", input, "-o", Path("spaced.png"), "amount +=1.2", "radius=0.25"}).exitCode, 0);
    done = Run({"run", "Acutix", input, "-o", Path("shell.png"), "amount-plus=1.2", "RADIUS=0.25"});
    ASSERT_EQ(done.exitCode, 0) << Describe(done);
    EXPECT_EQ(fixtures::ReadFile(Path("spaced.png")), fixtures::ReadFile(Path("shell.png")));

    done = Run({"about", "Acutix"});
    ASSERT_EQ(done.exitCode, 0) << Describe(done);
    EXPECT_NE(done.out.find("amount +             amount-plus"), std::string::npos) << done.out;
    EXPECT_NE(done.out.find("0.25 … 500"), std::string::npos) << done.out;
}

// Hard-edged selections as image tools write them: 1-bit grey, or a palette of black and white.
// Each selects as the 8-bit grey mask of the same two levels does.
TEST_F(Filterhost, OneBitAndPaletteGreyMasksSelectAsGreyOnes)
{
    const int w = 16, h = 4; // left half unselected, right half selected
    const std::string input = MakeInput("in.png", w, h, FileMode::RGB, 8);
    fixtures::RawPng grey{w, h, 8, PNG_COLOR_TYPE_GRAY, false, {}, {}};
    fixtures::RawPng bits{w, h, 1, PNG_COLOR_TYPE_GRAY, false, {}, {}};
    fixtures::RawPng palette{w, h, 2, PNG_COLOR_TYPE_PALETTE, false, {}, {0, 0, 0, 255, 255, 255}};
    fixtures::RawPng colours = palette;
    colours.palette = {0, 0, 0, 255, 0, 0};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            grey.rows.push_back(x < w / 2 ? 0 : 255);
        bits.rows.insert(bits.rows.end(), {0x00, 0xFF});                   // 8 pixels a byte
        palette.rows.insert(palette.rows.end(), {0x00, 0x00, 0x55, 0x55}); // 4 two-bit indices a byte
    }
    colours.rows = palette.rows;
    const std::vector<std::pair<std::string, fixtures::RawPng>> masks = {
        {"grey.png", grey}, {"bits.png", bits}, {"palette.png", palette}, {"colours.png", colours}};
    for (const auto& [name, mask] : masks)
        fixtures::WriteFile(Path(name), fixtures::EncodeRaw(mask));

    const auto filtered = [&](const std::string& mask) {
        const fixtures::Completed done = Run({"run", "Acutix", input, "-o", Path("out-" + mask), "--mask", Path(mask)});
        EXPECT_EQ(done.exitCode, 0) << mask << "\n" << Describe(done);
        return fixtures::ReadFile(Path("out-" + mask));
    };
    const std::vector<uint8_t> expected = filtered("grey.png");
    EXPECT_NE(expected, fixtures::ReadFile(input));
    EXPECT_EQ(filtered("bits.png"), expected);
    EXPECT_EQ(filtered("palette.png"), expected);

    const fixtures::Completed done = Run(
        {"run", "Acutix", input, "-o", Path("out.png"), "--mask", Path("colours.png")});
    EXPECT_EQ(done.exitCode, filterhost::EXIT_HOST_ERROR) << Describe(done);
    EXPECT_NE(done.err.find("colours, not only greys"), std::string::npos) << done.err;
}

TEST_F(Filterhost, VersionQuietAndGlobalOptionsAfterTheCommand)
{
    const std::string input = MakeInput("in.png", 24, 16, FileMode::RGB, 8);
    fixtures::Completed done = Run({"--version"});
    ASSERT_EQ(done.exitCode, 0) << Describe(done);
    EXPECT_EQ(done.out.rfind(std::string("filterhost ") + CALMORA_VERSION + "\n", 0), 0u) << done.out;
    EXPECT_NE(done.out.find("Calmora"), std::string::npos) << done.out;
    EXPECT_NE(done.out.find("Acutix"), std::string::npos) << done.out;

    // Options of the program after the command's own, and -q: nothing on standard output.
    done = Run({"run", "Acutix", input, "-o", Path("out.png"), "--timings", "-q"});
    ASSERT_EQ(done.exitCode, 0) << Describe(done);
    EXPECT_EQ(done.out, "");
    EXPECT_NE(done.err.find("timing:"), std::string::npos) << done.err;
    done = Run({"-q", "run", "Calmora", input, "-o", Path("out.png"), "--suggest"});
    ASSERT_EQ(done.exitCode, 0) << Describe(done);
    EXPECT_EQ(done.out, "");

    done = Run({});
    EXPECT_EQ(done.exitCode, filterhost::EXIT_USAGE) << Describe(done);
    EXPECT_NE(done.err.find("PNG, TIFF and JPEG"), std::string::npos) << done.err;
}

// "-" reads the image from standard input and writes it to standard output, in the format --format
// names; what filterhost reports then goes to standard error.
TEST_F(Filterhost, StandardInputAndOutputCarryTheImage)
{
    const std::string input = MakeInput("in.png", 24, 16, FileMode::RGB, 8);
    ASSERT_EQ(Run({"run", "Acutix", input, "-o", Path("file.png")}).exitCode, 0);
    ASSERT_EQ(Run({"run", "Acutix", input, "-o", Path("file.tif")}).exitCode, 0);
    const std::vector<uint8_t> png = fixtures::ReadFile(Path("file.png"));
    const std::vector<uint8_t> tif = fixtures::ReadFile(Path("file.tif"));
    fixtures::Launch fromInput;
    fromInput.standardInput = input;
    struct Case {
        std::vector<std::string> args;
        bool fromStandardInput;
        const std::vector<uint8_t>* expected; // on standard output, or the file's
    };
    const std::vector<Case> cases = {
        {{"run", "Acutix", "-", "-o", "-", "--format", "png"}, true, &png},
        {{"run", "Acutix", input, "-o", "-", "--format", "tif"}, false, &tif},
        {{"run", "Acutix", "-", "-o", Path("from-input.png")}, true, nullptr},
    };
    for (const Case& c : cases) {
        const fixtures::Completed done = fixtures::RunFilterhost(c.args, m_sConfig,
                                                                 c.fromStandardInput ? fromInput : fixtures::Launch{});
        ASSERT_EQ(done.exitCode, 0) << c.args[2] << " " << c.args[4] << "\n" << done.err;
        if (c.expected) {
            EXPECT_TRUE(std::vector<uint8_t>(done.out.begin(), done.out.end()) == *c.expected)
                << "standard output is not the image (" << done.out.size() << " bytes)";
            EXPECT_NE(done.err.find(" -> -"), std::string::npos) << done.err;
        }
    }
    EXPECT_EQ(fixtures::ReadFile(Path("from-input.png")), png);

    const fixtures::Completed done = Run({"run", "Acutix", input, "-o", "-"});
    EXPECT_EQ(done.exitCode, filterhost::EXIT_USAGE) << Describe(done);
    EXPECT_NE(done.err.find("--format"), std::string::npos) << done.err;
}

TEST_F(Filterhost, AFailureThePluginReportsIsAFailureNotACancel)
{
    // Values from an action are taken as they are; the plug-in refuses this one with its message.
    const std::string input = MakeInput("in.png", 24, 16, FileMode::RGB, 8);
    WriteText(Path("negative.json"), R"({"format": "filterhost action", "version": 1,
        "uuid": "6f1c2a9e-4b7d-4e25-9a83-c0d5e1b7f342", "playInfo": 0,
        "descriptor": [{"key": "ampL", "type": "UntF", "unit": "#Pxl", "value": -5}]})");
    const fixtures::Completed done = Run(
        {"run", "Calmora", input, "-o", Path("out.png"), "--action", Path("negative.json")});
    EXPECT_EQ(done.exitCode, filterhost::EXIT_PLUGIN_ERROR) << Describe(done);
    EXPECT_NE(done.err.find("the filter failed"), std::string::npos) << done.err;
    EXPECT_EQ(done.err.find("cancelled"), std::string::npos) << done.err;
    EXPECT_FALSE(fs::exists(Path("out.png")));
}

// ---- Ctrl-C --------------------------------------------------------------------------------------

// Ctrl-C, and SIGTERM or SIGHUP as well, cancel a running filter through the plug-in's progress
// view (not only once the filter is done).
class StopDuringACalmoraRun : public Filterhost, public testing::WithParamInterface<int> {};

TEST_P(StopDuringACalmoraRun, IsACancel)
{
    // Big and slow enough that the run is still going when the signal arrives.
    const std::string input = MakeInput("big.png", 1200, 900, FileMode::RGB, 8);
    fixtures::FilterhostProcess process({"run", "Calmora", input, "-o", Path("out.png"), "iterations=20", "threads=1"},
                                        m_sConfig);
    // Wait for the worker: the progress view, and its interrupt handler, are up by then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (fixtures::ChildrenOf(process.Pid()).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(fixtures::ChildrenOf(process.Pid()).empty()) << "the worker never started";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(kill(-process.Pid(), GetParam()), 0); // the whole process group, as a terminal does
    const fixtures::Completed done = process.Wait();
    EXPECT_EQ(done.exitCode, filterhost::EXIT_CANCELLED) << Describe(done);
    EXPECT_NE(done.err.find("the filter was cancelled"), std::string::npos)
        << "not cancelled in the plug-in: " << done.err;
    EXPECT_EQ(done.err.find("orker"), std::string::npos) << "the worker was lost: " << done.err;
    EXPECT_FALSE(fs::exists(Path("out.png")));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopDuringACalmoraRun, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& signal) {
                             return std::string(sigabbrev_np(signal.param));
                         });

} // namespace

namespace {

// Ctrl-C, a hang-up and kill's default signal are all handled alike while the output is written.
class StopWhileWriting : public Filterhost, public testing::WithParamInterface<int> {};

TEST_P(StopWhileWriting, LeavesNoFile)
{
    // A fast filter and the slowest compression: the run spends its time writing.
    const std::string input = MakeInput("big.png", 3000, 2000, FileMode::RGB, 16);
    fixtures::FilterhostProcess process({"run", "Acutix", input, "-o", Path("out.png"), "--png-level", "9"}, m_sConfig);
    auto writing = [&] {
        for (const auto& entry : fs::directory_iterator(m_sFolder))
            if (entry.path().filename().string().rfind(".out.png.", 0) == 0)
                return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!writing() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(writing()) << "the output was never started";
    ASSERT_EQ(kill(-process.Pid(), GetParam()), 0);
    const fixtures::Completed done = process.Wait();
    EXPECT_EQ(done.exitCode, filterhost::EXIT_CANCELLED) << Describe(done);
    EXPECT_FALSE(fs::exists(Path("out.png")));
    EXPECT_FALSE(writing()) << "the temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Signals, StopWhileWriting, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& signal) {
                             return std::string(sigabbrev_np(signal.param));
                         });

} // namespace

namespace {

TEST_F(Filterhost, DebugConsoleShowsThePluginsDiagnostics)
{
    const std::string input = MakeInput("in.png", 16, 12, FileMode::RGB, 8);
    // The flag belongs to the program and comes before the run command. The second run leaves it
    // out, and the same text must then be missing, which shows that the flag is what brings it up.
    fixtures::Completed done = Run({"--debug-console", "run", "Calmora", input, "-o", Path("out.png")});
    ASSERT_EQ(done.exitCode, 0) << Describe(done);
    EXPECT_NE(done.err.find("UI shutdown"), std::string::npos) << done.err;
    done = Run({"run", "Calmora", input, "-o", Path("quiet.png")});
    ASSERT_EQ(done.exitCode, 0) << Describe(done);
    EXPECT_EQ(done.err.find("UI shutdown"), std::string::npos) << done.err;
}

} // namespace

// ---- settings from the noise ---------------------------------------------------------------------

namespace {

// A flat grey-blue RGB picture with a bright square and seeded Gaussian noise of sigma.
FileImage NoisyPicture(int w, int h, double sigma)
{
    FileImage image;
    image.width = w;
    image.height = h;
    image.mode = FileMode::RGB;
    image.depth = 8;
    image.Allocate();
    // A fixed seed makes the noise the same on every run, so the measured values do not drift
    // between runs.
    std::mt19937 random(5);
    std::normal_distribution<double> normal;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) {
            // Here x counts samples, so x / 3 is the column and x % 3 the channel. The background
            // is 90, 100, 110 and the square is 180 in all three. At 96 x 80 the square covers
            // columns 33 to 63 and rows 27 to 79.
            const double base = (x / 3 > w / 3 && x / 3 < 2 * w / 3 && y > h / 3) ? 180 : 90 + 10 * (x % 3);
            // Rounded and limited to 0 to 255 before the cast, since a strong noise value would
            // otherwise wrap round to the opposite end.
            image.Row(y)[x] = static_cast<uint8_t>(std::clamp(std::lround(base + sigma * normal(random)), 0L, 255L));
        }
    return image;
}

// The number after `label` in text, or NaN.
double NumberAfter(const std::string& text, const std::string& label)
{
    const size_t at = text.find(label);
    // Takes the first occurrence of the label; strtod stops at the first character that is not
    // part of a number. A missing label gives NaN, which fails the EXPECT_GT and EXPECT_NEAR
    // checks that use it, so a changed output format does not pass unnoticed.
    return at == std::string::npos ? std::nan("") : std::strtod(text.c_str() + at + label.size(), nullptr);
}

// The value recorded for a key in an action file.
double RecordedValue(const std::string& action, const std::string& key)
{
    const size_t at = action.find("\"" + key + "\"");
    // Cuts the text at the key and takes the next value after it. This relies on an entry having
    // its key before its value and on exactly one space after the colon.
    return at == std::string::npos ? std::nan("") : NumberAfter(action.substr(at), "\"value\": ");
}

std::string FileText(const std::string& path)
{
    const std::vector<uint8_t> bytes = fixtures::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// The line of text that starts with label, or empty.
std::string LineWith(const std::string& text, const std::string& label)
{
    const size_t at = text.find(label);
    if (at == std::string::npos)
        return std::string();
    const size_t start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    return text.substr(start, text.find('\n', at) - start);
}

// `suggest` only prints; `run --suggest` has the plug-in suggest the same settings from the image
// and filter with them, prints them and records them without the suggestion key, so that the
// action replays them on another image instead of suggesting anew; name=value overrides one of
// them; the key given as name=value is the same as --suggest.
TEST_F(Filterhost, SuggestPrintsTheNoiseAndRunFiltersWithTheSuggestion)
{
    const std::string input = Path("noisy.png");
    fixtures::WritePng(input, NoisyPicture(96, 80, 20));

    fixtures::Completed done = Run({"suggest", "Calmora", input});
    ASSERT_EQ(done.exitCode, 0) << Describe(done);
    EXPECT_NEAR(NumberAfter(done.out, "noise "), 20.0, 2.0) << done.out;
    EXPECT_NE(done.out.find("channels "), std::string::npos) << done.out;
    const double amplitude = NumberAfter(done.out, "suggested: -dt ");
    EXPECT_GT(amplitude, 0) << done.out;
    EXPECT_NE(done.out.find("refined on the image"), std::string::npos) << done.out;
    EXPECT_NE(done.out.find("noise by brightness: 0-63: "), std::string::npos) << done.out;
    EXPECT_NE(done.out.find("alike at every brightness"), std::string::npos) << done.out;
    EXPECT_NE(done.out.find("JPEG-compressed: no"), std::string::npos) << done.out;
    EXPECT_NE(done.out.find("quantizer steps at 0 of 63 frequencies"), std::string::npos) << done.out;
    EXPECT_EQ(std::distance(fs::directory_iterator(m_sFolder), fs::directory_iterator()), 2) << "wrote something";

    const std::string printed = LineWith(done.out, ": settings: ");
    ASSERT_FALSE(printed.empty()) << done.out;
    done = Run({"run", "Calmora", input, "-o", Path("suggested.png"), "--suggest", "--record", Path("a.json")});
    ASSERT_EQ(done.exitCode, 0) << Describe(done);
    EXPECT_EQ(LineWith(done.out, ": settings: "), printed) << done.out;
    const std::string action = FileText(Path("a.json"));
    EXPECT_NEAR(RecordedValue(action, "ampL"), amplitude, 1e-3 * amplitude) << action;
    EXPECT_NE(action.find("\"iteR\""), std::string::npos) << action; // σ 20 takes more than one iteration
    EXPECT_EQ(action.find("\"sugS\""), std::string::npos) << action;

    fixtures::WritePng(Path("other.png"), NoisyPicture(96, 80, 4));
    done = Run({"run", "Calmora", Path("other.png"), "-o", Path("other-out.png"), "--action", Path("a.json"),
                "--record", Path("replayed.json")});
    ASSERT_EQ(done.exitCode, 0) << Describe(done);
    EXPECT_EQ(FileText(Path("replayed.json")), action);

    done = Run({"run", "Calmora", input, "-o", Path("by-name.png"), "suggest=true"});
    ASSERT_EQ(done.exitCode, 0) << Describe(done);
    EXPECT_EQ(fixtures::ReadFile(Path("by-name.png")), fixtures::ReadFile(Path("suggested.png")));

    done = Run({"run", "Calmora", input, "-o", Path("defaults.png")});
    ASSERT_EQ(done.exitCode, 0) << Describe(done);
    EXPECT_NE(fixtures::ReadFile(Path("suggested.png")), fixtures::ReadFile(Path("defaults.png")));

    done = Run(
        {"run", "Calmora", input, "-o", Path("one.png"), "--suggest", "iterations=1", "--record", Path("b.json")});
    ASSERT_EQ(done.exitCode, 0) << Describe(done);
    const std::string overridden = FileText(Path("b.json"));
    EXPECT_EQ(overridden.find("\"iteR\""), std::string::npos) << overridden; // back at its default, 1
    EXPECT_NEAR(RecordedValue(overridden, "ampL"), amplitude, 1e-3 * amplitude);
    EXPECT_NE(fixtures::ReadFile(Path("one.png")), fixtures::ReadFile(Path("suggested.png")));

    // The settings line holds the override in the suggestion's place, in names filterhost takes:
    // typed again, it gives the same file.
    const size_t at = done.out.find(": settings: ");
    ASSERT_NE(at, std::string::npos) << done.out;
    const std::string settings = done.out.substr(at + 12, done.out.find('\n', at) - at - 12);
    EXPECT_NE(settings.find("iterations=1"), std::string::npos) << settings;
    EXPECT_EQ(settings.find("iterations=", settings.find("iterations=1") + 1), std::string::npos) << settings;
    EXPECT_EQ(settings.find('"'), std::string::npos) << settings;
    std::vector<std::string> again = {"run", "Calmora", input, "-o", Path("again.png")};
    for (size_t from = 0; from < settings.size();) {
        const size_t space = std::min(settings.find(' ', from), settings.size());
        again.push_back(settings.substr(from, space - from));
        from = space + 1;
    }
    done = Run(again);
    ASSERT_EQ(done.exitCode, 0) << Describe(done);
    EXPECT_EQ(fixtures::ReadFile(Path("again.png")), fixtures::ReadFile(Path("one.png")));
}

// The same noisy picture as a JPEG file is found to be one; its noise is then read as it was
// before compression, and the rule's strength stands (the refinement's risk takes the noise as
// independent from sample to sample, which JPEG's is not).
TEST_F(Filterhost, SuggestTellsAJpegFile)
{
    const std::string input = Path("noisy.jpg");
    {
        std::FILE* file = std::fopen(input.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        EncodeJpeg(NoisyPicture(192, 128, 12), 75, file, input);
        std::fclose(file);
    }
    const fixtures::Completed done = Run({"suggest", "Calmora", input});
    ASSERT_EQ(done.exitCode, 0) << Describe(done);
    EXPECT_NE(done.out.find("JPEG-compressed: yes"), std::string::npos) << done.out;
    EXPECT_GE(NumberAfter(done.out, "quantizer steps at "), 16) << done.out;
    EXPECT_NE(done.out.find("noise before compression read from the 8 x 8 blocks' coefficients"), std::string::npos)
        << done.out;
    EXPECT_GT(NumberAfter(done.out, "over the image "), NumberAfter(done.out, "noise ")) << done.out;
    EXPECT_NE(done.out.find("refined on the image: strength 1.00 x the noise rule's"), std::string::npos) << done.out;
}

// An image too small for the refinement's crops still gets the noise rule's settings.
TEST_F(Filterhost, SuggestOnASmallImageKeepsTheRule)
{
    const std::string input = Path("small.png");
    fixtures::WritePng(input, NoisyPicture(12, 10, 20));
    const fixtures::Completed done = Run({"suggest", "Calmora", input});
    ASSERT_EQ(done.exitCode, 0) << Describe(done);
    EXPECT_GT(NumberAfter(done.out, "suggested: -dt "), 0) << done.out;
    // Success alone is not enough: the output must not claim a refinement that could not take
    // place.
    EXPECT_EQ(done.out.find("refined"), std::string::npos) << done.out;
}

TEST_F(Filterhost, InterruptDuringTheSuggestionStopsIt)
{
    // Heavy noise makes the refinement's trials long, whatever the image's size; the signal comes
    // during them (or earlier, which must stop the run as well).
    const std::string input = Path("noisy.png");
    fixtures::WritePng(input, NoisyPicture(600, 400, 60));
    // A run's suggestion is the plug-in's, cancelled there (or, on a slow machine, the signal comes
    // before the plug-in is called); `suggest` is filterhost's own.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"run", "Calmora", input, "-o", Path("out.png"), "--suggest"},
          std::vector<std::string>{"suggest", "Calmora", input}}) {
        fixtures::FilterhostProcess process(args, m_sConfig);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(kill(-process.Pid(), SIGINT), 0);
        bool timedOut = false;
        const fixtures::Completed done = process.WaitAtMost(60, &timedOut);
        EXPECT_FALSE(timedOut);
        EXPECT_EQ(done.exitCode, filterhost::EXIT_CANCELLED) << args[0] << "\n" << Describe(done);
        EXPECT_EQ(done.out.find("suggested:"), std::string::npos) << "the suggestion went on: " << done.out;
        EXPECT_TRUE(done.err.find("interrupted") != std::string::npos ||
                    done.err.find("the filter was cancelled") != std::string::npos)
            << done.err;
        EXPECT_FALSE(fs::exists(Path("out.png")));
    }
}

TEST_F(Filterhost, SuggestRefusesWhatItCannotMeasureWithAClearMessage)
{
    const std::string input = Path("noisy.png");
    fixtures::WritePng(input, NoisyPicture(32, 24, 10));
    fixtures::WritePng(Path("dot.png"), NoisyPicture(1, 1, 10));
    WriteText(Path("not.png"), "no image here");
    WriteText(Path("action.json"), R"({"format": "filterhost action", "version": 1, "plugin": "Calmora...",
        "uuid": "6f1c2a9e-4b7d-4e25-9a83-c0d5e1b7f342", "playInfo": 0, "descriptor": []})");
    struct Refused {
        std::vector<std::string> arguments;
        int exitCode;
        const char* text;
    };
    const Refused cases[] = {
        {{"suggest", "Acutix", input}, filterhost::EXIT_USAGE, "suggest is for Calmora"},
        {{"run", "Acutix", input, "-o", Path("out.png"), "--suggest"},
         filterhost::EXIT_USAGE,
         "--suggest is for Calmora"},
        {{"run", "Calmora", input, "-o", Path("out.png"), "--suggest", "--action", Path("action.json")},
         filterhost::EXIT_USAGE,
         "excludes"},
        {{"run", "Calmora", Path("dot.png"), "-o", Path("out.png"), "--suggest"},
         filterhost::EXIT_PLUGIN_ERROR,
         "at least 2 x 2"},
        {{"suggest", "Calmora", Path("not.png")}, filterhost::EXIT_HOST_ERROR, "not.png"},
    };
    for (const Refused& r : cases) {
        const fixtures::Completed done = Run(r.arguments);
        EXPECT_EQ(done.exitCode, r.exitCode) << r.text << "\n" << Describe(done);
        EXPECT_NE(done.err.find(r.text), std::string::npos) << Describe(done);
        EXPECT_FALSE(fs::exists(Path("out.png"))) << r.text;
    }
}

namespace {

TEST_F(Filterhost, DamagedPluginIsReportedAndTheOthersListed)
{
    const std::string folder = Path("plugins");
    fs::create_directories(folder);
    // A link to the real plug-in, so the folder holds one that loads beside one that does not. The
    // path is joined at compile time, which needs PLUGIN_FOLDER to be a string literal.
    fs::create_symlink(PLUGIN_FOLDER "/Acutix.8bf", folder + "/Acutix.8bf");
    WriteText(folder + "/Broken.8bf", "not an ELF file at all");
    // FilterhostProcess already passes --plugins with the build's folder in front of these
    // arguments, so the option appears twice and the later one has to win for Broken.8bf to be
    // found.
    fixtures::Completed done = Run({"--plugins", folder, "list"});
    // The list is still printed, yet the status reports that one plug-in could not be read.
    EXPECT_EQ(done.exitCode, filterhost::EXIT_HOST_ERROR) << Describe(done);
    EXPECT_NE(done.out.find("Acutix"), std::string::npos) << done.out;
    EXPECT_NE(done.err.find("Broken.8bf"), std::string::npos) << done.err;

    const std::string input = MakeInput("in.png", 8, 8, FileMode::Grey, 8);
    // Names the plug-in by its path instead of by a listed name, since a damaged file never gets
    // as far as having one.
    done = Run({"--plugins", folder, "run", folder + "/Broken.8bf", input, "-o", Path("out.png")});
    EXPECT_EQ(done.exitCode, filterhost::EXIT_HOST_ERROR) << Describe(done);
    EXPECT_NE(done.err.find("Broken.8bf: not an ELF file"), std::string::npos) << done.err;
    EXPECT_FALSE(fs::exists(Path("out.png")));
}

} // namespace
