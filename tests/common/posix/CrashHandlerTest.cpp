#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/AlternateSignalStack.h"
#include "common/CrashHandler.h"
#include "common/MessageBox.h"
#include "tests/common/posix/StackOverflow.h"

namespace {

// A regular expression searched for in the child's standard error. The dump's name has to stand
// alone on its line, as date and time.
constexpr const char* kMessage =
    "Calmora has crashed\\.  A crash dump has been created:\n\n[0-9]{8}-[0-9]{6}\\.dmp\n\nThe application will exit\\.";

// A folder that cannot be opened gives an empty list, the same as an empty folder.
std::vector<std::string> Files(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

struct TempFolder {
    std::string path;
    TempFolder()
    {
        // Has to be a writable array, since mkdtemp replaces the X's in place.
        char name[] = "/tmp/crash-test-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

[[noreturn]] void CrashWithTemp(const std::string& temp)
{
    // Set before the handler is installed, because installing already judges the folder's path, as
    // the test with the overlong path shows.
    setenv("TMPDIR", temp.c_str(), 1);
    InstallCrashHandler("Calmora");
    raise(SIGSEGV);
    // Reached only if the signal does not end the process; a normal exit fails the KilledBySignal
    // check.
    _exit(3);
}

[[noreturn]] void OverflowOnAThread(const std::string& temp)
{
    setenv("TMPDIR", temp.c_str(), 1);
    InstallCrashHandler("Calmora");
    std::thread thread([] {
        // Must live on this thread while it overflows: the handler cannot run on the exhausted
        // stack and needs another one.
        const AlternateSignalStack signalStack;
        stackoverflow::Overflow(0);
    });
    thread.join();
    _exit(3);
}

class OverflowingPresenter : public MessageBoxPresenter {
public:
    MessageBoxAnswer Show(const std::string&, const std::string&, MessageBoxType) override
    {
        stackoverflow::Overflow(0);
        return MessageBoxAnswer::Ok;
    }
};

[[noreturn]] void OverflowOnAMessageBoxThread(const std::string& temp)
{
    setenv("TMPDIR", temp.c_str(), 1);
    InstallCrashHandler("Calmora");
    SetMessageBoxPresenter(std::make_shared<OverflowingPresenter>());
    MessageBoxOnThread("text", "Calmora", MessageBoxType::Ok);
    _exit(3);
}

} // namespace

TEST(CrashDumpName, IsTheLocalDateAndTime)
{
    struct Case {
        int64_t seconds;
        const char* name;
    };
    // 951868799 is the last second of 29 February 2000, a leap day; 2100 has none, so 4107542400
    // is 1 March. Second -1 must round down into 1969, and 090507 shows the padding with zeros.
    const Case cases[] = {
        {0, "19700101-000000.dmp"},          {1712135107, "20240403-090507.dmp"}, {951868799, "20000229-235959.dmp"},
        {4107542400, "21000301-000000.dmp"}, {-1, "19691231-235959.dmp"},
    };
    for (const Case& c : cases) {
        char name[kCrashDumpNameSize];
        FormatCrashDumpName(CivilFromSeconds(c.seconds), name);
        EXPECT_STREQ(name, c.name) << c.seconds;
    }
}

TEST(CrashHandler, TracerIsReadFromTheStatusText)
{
    const struct {
        const char* status;
        // The field counts only at the start of a line: a process name containing "TracerPid:"
        // must not look like a debugger. A status without the field means not traced.
        bool traced;
    } cases[] = {
        {"Name:\tx\nTracerPid:\t0\nUid:\t0\n", false},
        {"Name:\tx\nTracerPid:\t4711\n", true},
        {"Name:\tNotTracerPid:\t9\nTracerPid:\t0\n", false},
        {"Name:\tx\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatusShowsTracer(c.status, strlen(c.status)), c.traced) << c.status;
}

TEST(CrashHandler, WritesTheReportIntoAPrivateFolderAndTellsWhere)
{
    TempFolder temp;
    EXPECT_EXIT(CrashWithTemp(temp.path), ::testing::KilledBySignal(SIGSEGV), kMessage);

    const std::string folder = temp.path + "/Calmora";
    struct stat info;
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    // The mask drops the file type but keeps the special bits, so exactly 0700 is required.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    const std::vector<std::string> files = Files(folder);
    ASSERT_EQ(files.size(), 1u);
    // Eight digits, a dash, six digits and ".dmp" make 19 characters.
    EXPECT_EQ(files[0].size(), 19u);
    std::ifstream dump(folder + "/" + files[0]);
    std::stringstream text;
    text << dump.rdbuf();
    EXPECT_EQ(text.str().rfind("Calmora crash report\nSignal: 11 (SIGSEGV)\n", 0), 0u) << text.str().substr(0, 200);
    EXPECT_NE(text.str().find("\nMemory map:\n"), std::string::npos);
}

// The temporary folder is shared: a product folder that is a link, or that others may enter, is
// not used, though the user is still told.
TEST(CrashHandler, RefusesAFolderItCannotTrust)
{
    {
        TempFolder temp, elsewhere;
        // The link's target is itself private, so being a link is the only reason left for
        // refusing it.
        ASSERT_EQ(chmod(elsewhere.path.c_str(), 0700), 0);
        ASSERT_EQ(symlink(elsewhere.path.c_str(), (temp.path + "/Calmora").c_str()), 0);
        EXPECT_EXIT(CrashWithTemp(temp.path), ::testing::KilledBySignal(SIGSEGV), kMessage);
        EXPECT_TRUE(Files(elsewhere.path).empty());
    }
    {
        TempFolder temp;
        const std::string folder = temp.path + "/Calmora";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        // Done by chmod because mkdir's mode is reduced by the umask, which could leave the folder
        // private after all.
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        EXPECT_EXIT(CrashWithTemp(temp.path), ::testing::KilledBySignal(SIGSEGV), kMessage);
        EXPECT_TRUE(Files(folder).empty());
    }
}

TEST(CrashHandler, APathThatDoesNotFitIsRefusedNotCut)
{
    // Longer than PATH_MAX, which is 4096 on Linux. Installing must report failure, yet the
    // handler still has to show the message and let the signal end the process.
    const std::string longTemp = "/tmp/" + std::string(5000, 'x');
    EXPECT_EXIT(
        {
            setenv("TMPDIR", longTemp.c_str(), 1);
            if (InstallCrashHandler("Calmora"))
                _exit(3);
            raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), kMessage);
}

// Alternate stacks are per thread: one made on the overflowing thread lets the handler run there.
TEST(CrashHandler, AStackOverflowOnAThreadWithItsOwnSignalStackIsReported)
{
    TempFolder temp;
    EXPECT_EXIT(OverflowOnAThread(temp.path), ::testing::KilledBySignal(SIGSEGV), kMessage);
    EXPECT_EQ(Files(temp.path + "/Calmora").size(), 1u);
}

// The thread a message box is shown from is one of ours too (the runner's and the read notifier's
// threads are checked with them).
TEST(CrashHandler, AStackOverflowOnAMessageBoxThreadIsReported)
{
    TempFolder temp;
    EXPECT_EXIT(OverflowOnAMessageBoxThread(temp.path), ::testing::KilledBySignal(SIGSEGV), kMessage);
    EXPECT_EQ(Files(temp.path + "/Calmora").size(), 1u);
}
