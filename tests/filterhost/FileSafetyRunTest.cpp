// Through the real program: what filterhost does with outputs that exist, may not be written or are
// symbolic links; inputs that are no regular files; damaged action and registry files; a missing
// HOME; the vector-width variable; and memory running out inside either plug-in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "FilterhostProcess.h"
#include "PngFixtures.h"
#include "filterhost/HostError.h"
#include "filterhost/PngFile.h"

namespace {

namespace fs = std::filesystem;
using filterhost::FileMode;

// The sanitizers' shadow memory needs far more address space than a limit allows.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizer = true;
#else
constexpr bool kSanitizer = false;
#endif

class FileSafety : public testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        m_sFolder = fixtures::TempFolder(std::string("safety-") + info->name());
        m_sConfig = m_sFolder + "/config";
        fs::create_directories(m_sConfig);
    }
    void TearDown() override
    {
        std::error_code error;
        fs::permissions(m_sFolder + "/locked", fs::perms::owner_all, error);
        fs::remove_all(m_sFolder);
    }

    std::string Path(const std::string& name) const { return m_sFolder + "/" + name; }
    fixtures::Completed Run(const std::vector<std::string>& arguments, const fixtures::Launch& launch = {}) const
    {
        return fixtures::RunFilterhost(arguments, m_sConfig, launch);
    }
    std::string MakeInput(const std::string& name, int w = 16, int h = 12) const
    {
        fixtures::WritePng(Path(name), fixtures::Pattern(w, h, FileMode::RGB, 8));
        return Path(name);
    }
    void WriteText(const std::string& path, const std::string& text) const
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << text;
    }
    std::string Text(const std::string& path) const
    {
        const std::vector<uint8_t> bytes = fixtures::ReadFile(path);
        return std::string(bytes.begin(), bytes.end());
    }

    std::string m_sFolder;
    std::string m_sConfig;
};

std::string Describe(const fixtures::Completed& done)
{
    return "exit " + std::to_string(done.exitCode) + "\nstdout: " + done.out + "\nstderr: " + done.err;
}

mode_t ModeOf(const std::string& path)
{
    struct stat status = {};
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// ---- outputs -------------------------------------------------------------------------------------

// A replaced output is the same file to its users: its permissions stay, and a symbolic link is
// written through (the file it names is replaced, the link stays a link).
TEST_F(FileSafety, ReplacingAnOutputKeepsItsModeAndWritesThroughALink)
{
    const std::string input = MakeInput("in.png");
    struct Case {
        const char* name;
        mode_t mode;
        bool throughLink;
    };
    for (const Case& c :
         {Case{"private.png", 0600, false}, Case{"shared.png", 0664, false}, Case{"linked.png", 0640, true}}) {
        const std::string target = Path(std::string("target-") + c.name);
        const std::string output = c.throughLink ? Path(c.name) : target;
        WriteText(target, "old contents");
        chmod(target.c_str(), c.mode);
        if (c.throughLink)
            fs::create_symlink(fs::path(target).filename(), output); // relative, as users make them
        const fixtures::Completed done = Run({"run", "Acutix", input, "-o", output});
        ASSERT_EQ(done.exitCode, 0) << c.name << "\n" << Describe(done);
        EXPECT_EQ(ModeOf(target), c.mode) << c.name;
        EXPECT_EQ(filterhost::ReadPng(target).width, 16) << c.name << ": the target was not replaced";
        if (c.throughLink) {
            EXPECT_TRUE(fs::is_symlink(output)) << c.name << ": the link was replaced by a file";
        }
    }
}

// Refused before the plug-in runs (the debug console shows no run), naming the path, leaving every
// file as it was. A root test run runs filterhost as another user: root may write anything, as cp.
TEST_F(FileSafety, AnOutputThatCannotBeWrittenIsRefusedBeforeTheFilterRuns)
{
    fs::permissions(m_sFolder, fs::perms::all); // the other user writes here too
    const std::string input = MakeInput("in.png");
    chmod(input.c_str(), 0644);
    const std::string readOnly = Path("read-only.png");
    WriteText(readOnly, "keep me");
    chmod(readOnly.c_str(), 0444);
    fs::create_directories(Path("locked"));
    chmod(Path("locked").c_str(), 0555);
    struct Case {
        std::vector<std::string> extra;
        std::string named; // the message names this
        const char* why;
        bool permission; // refused for the user's permissions, which root has
    };
    const std::vector<Case> cases = {
        {{"-o", readOnly}, readOnly, "Permission denied", true},
        {{"-o", Path("missing/out.png")}, Path("missing/out.png"), "No such file", false},
        {{"-o", Path("locked/out.png")}, Path("locked/out.png"), "Permission denied", true},
        {{"-o", Path("out.png"), "--record", Path("missing/a.json")}, Path("missing/a.json"), "No such file", false},
        {{"-o", Path("out.png"), "--record", readOnly}, readOnly, "Permission denied", true},
    };
    fixtures::Launch launch;
    launch.asNobody = geteuid() == 0;
    // The other user must reach the program, the plug-ins and this folder (a build under /root cannot).
    const bool otherUserRuns = !launch.asNobody ||
                               Run({"run", "Acutix", input, "-o", Path("probe.png")}, launch).exitCode == 0;
    fs::remove(Path("probe.png"));
    for (const Case& c : cases) {
        if (c.permission && !otherUserRuns) {
            std::printf("skipped for %s: user 65534 cannot run this build's filterhost\n", c.named.c_str());
            continue;
        }
        std::vector<std::string> args = {"--debug-console", "run", "Acutix", input};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const fixtures::Completed done = Run(args, otherUserRuns ? launch : fixtures::Launch());
        EXPECT_EQ(done.exitCode, filterhost::EXIT_HOST_ERROR) << c.named << "\n" << Describe(done);
        EXPECT_NE(done.err.find(c.named + ": "), std::string::npos) << done.err;
        EXPECT_NE(done.err.find(c.why), std::string::npos) << done.err;
        EXPECT_EQ(done.err.find("Threads:"), std::string::npos) << c.named << ": the filter ran first";
        EXPECT_FALSE(fs::exists(Path("out.png")));
        EXPECT_EQ(Text(readOnly), "keep me");
    }
    EXPECT_TRUE(fs::is_empty(Path("locked")));
}

// ---- inputs --------------------------------------------------------------------------------------

// Neither read until memory runs out nor waited for: refused at once, naming the file.
TEST_F(FileSafety, AnInputOrMaskThatIsNoRegularFileIsRefusedAtOnce)
{
    const std::string input = MakeInput("in.png");
    ASSERT_EQ(mkfifo(Path("pipe.png").c_str(), 0600), 0);
    fs::create_directories(Path("folder.png"));
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    const std::string out = Path("out.png");
    const std::vector<Case> cases = {
        {{"/dev/zero", "-o", out}, "/dev/zero"},
        {{input, "--mask", "/dev/zero", "-o", out}, "/dev/zero"},
        {{Path("pipe.png"), "-o", out}, Path("pipe.png")},
        {{input, "--mask", Path("pipe.png"), "-o", out}, Path("pipe.png")},
        {{Path("folder.png"), "-o", out}, Path("folder.png")},
    };
    fixtures::Launch launch;
    if (!kSanitizer)
        launch.addressSpace = 4ull << 30; // a reader that does eat memory stops here, not the machine
    for (const Case& c : cases) {
        std::vector<std::string> args = {"run", "Acutix"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        fixtures::FilterhostProcess process(args, m_sConfig, launch);
        bool timedOut = false;
        const fixtures::Completed done = process.WaitAtMost(20, &timedOut);
        EXPECT_FALSE(timedOut) << c.named << ": still waiting";
        EXPECT_EQ(done.exitCode, filterhost::EXIT_HOST_ERROR) << c.named << "\n" << Describe(done);
        EXPECT_NE(done.err.find(c.named + ": not a regular file"), std::string::npos) << done.err;
        EXPECT_FALSE(fs::exists(out));
    }
}

// ---- action and registry files -------------------------------------------------------------------

// A value of the wrong type or a number beyond double is named with its file; for the registry the
// message says how to get going again.
TEST_F(FileSafety, WrongJsonTypesAndHugeNumbersNameTheFile)
{
    const std::string input = MakeInput("in.png");
    const std::string registry = m_sConfig + "/filterhost/registry.json";
    const std::string calmora = "\"uuid\": \"6f1c2a9e-4b7d-4e25-9a83-c0d5e1b7f342\"";
    struct Case {
        bool isRegistry;
        std::string text;
    };
    const std::vector<Case> cases = {
        {false, "{\"format\": 5, " + calmora + ", \"descriptor\": []}"},
        {false, "{\"format\": \"filterhost action\", " + calmora + ", \"playInfo\": 1e400, \"descriptor\": []}"},
        {false,
         "{\"format\": \"filterhost action\", " + calmora +
             ", \"descriptor\": [{\"key\": \"ampL\", \"type\": \"UntF\", \"unit\": \"#Pxl\", \"value\": 1e999}]}"},
        {true, "{\"format\": [\"filterhost registry\"], \"entries\": {}}"},
        {true, "{\"format\": \"filterhost registry\", \"entries\": {\"x\": [{\"key\": \"ampL\", \"type\": \"doub\", "
               "\"value\": -1e400}]}}"},
    };
    for (const Case& c : cases) {
        const std::string file = c.isRegistry ? registry : Path("action.json");
        WriteText(file, c.text);
        std::vector<std::string> args = {"run", "Calmora", input, "-o", Path("out.png")};
        if (!c.isRegistry)
            args.insert(args.end(), {"--action", file});
        else
            args.push_back("--remembered"); // only then is the registry read
        const fixtures::Completed done = Run(args);
        EXPECT_EQ(done.exitCode, filterhost::EXIT_HOST_ERROR) << c.text << "\n" << Describe(done);
        EXPECT_NE(done.err.find(file), std::string::npos) << c.text << "\n" << done.err;
        if (c.isRegistry) {
            EXPECT_NE(done.err.find("remove or rename it"), std::string::npos) << done.err;
        }
        EXPECT_FALSE(fs::exists(Path("out.png")));
        fs::remove(file);
    }
}

// Runs that keep no settings need no place for them.
TEST_F(FileSafety, RunsWithoutHomeOrConfigFolderFilter)
{
    const std::string input = MakeInput("in.png");
    fixtures::Launch launch;
    launch.unset = {"HOME", "XDG_CONFIG_HOME"};
    for (const char* plugin : {"Calmora", "Acutix"}) {
        const std::string output = Path(std::string(plugin) + ".png");
        const fixtures::Completed done = Run({"run", plugin, input, "-o", output}, launch);
        EXPECT_EQ(done.exitCode, 0) << plugin << "\n" << Describe(done);
        EXPECT_TRUE(fs::exists(output)) << plugin;
    }
}

// ---- the plug-ins' own environment ---------------------------------------------------------------

TEST_F(FileSafety, AVectorPathThatNamesNothingIsSaidByEitherPlugin)
{
    const std::string input = MakeInput("in.png");
    fixtures::Launch launch;
    launch.set = {"CALMORA_SIMD=garbage"};
    for (const char* plugin : {"Calmora", "Acutix"}) {
        const fixtures::Completed done = Run({"run", plugin, input, "-o", Path("out.png")}, launch);
        EXPECT_EQ(done.exitCode, 0) << plugin << "\n" << Describe(done);
        EXPECT_NE(done.err.find("CALMORA_SIMD=garbage names no path"), std::string::npos) << plugin << "\n" << done.err;
    }
}

// Out of memory inside the filter is the plug-in's failure (exit 2), not a cancel; for Calmora the
// worker runs out, and the limit reaches it since it is the plug-in's child. Each limit is below
// what the filter needs on one thread, so the run fails on a machine of any size: on one processor
// Calmora smooths this image within 450 MiB and Acutix sharpens it within 300 (the many threads of
// a large machine, each with its allocator's arena, need more), while filterhost reads it within 150.
TEST_F(FileSafety, OutOfMemoryInEitherPluginIsExitTwo)
{
    if (kSanitizer)
        GTEST_SKIP() << "no address-space limit under a sanitizer";
    const std::string input = MakeInput("big.png", 4000, 3000);
    for (const auto& [plugin, limit] : {std::pair{"Calmora", 300ull << 20}, std::pair{"Acutix", 200ull << 20}}) {
        fixtures::Launch launch;
        launch.addressSpace = limit;
        const fixtures::Completed done = Run({"run", plugin, input, "-o", Path("out.png")}, launch);
        EXPECT_EQ(done.exitCode, filterhost::EXIT_PLUGIN_ERROR) << plugin << "\n" << Describe(done);
        EXPECT_NE(done.err.find("ran out of memory"), std::string::npos) << plugin << "\n" << done.err;
        EXPECT_FALSE(fs::exists(Path("out.png")));
    }
}

} // namespace
