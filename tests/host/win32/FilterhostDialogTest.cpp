// filterhost.exe run PLUGIN PICTURE -o OUT --dialog as a user runs it, on a display: the plug-in's
// dialog comes up in the host's process with its preview; a value typed into it is previewed, and
// once the preview has finished OK writes the file the run without the dialog writes with that value
// given on the command line; Cancel writes nothing. The test drives the
// dialog from outside, by window messages to the other process's windows.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kPreviewArea = 5;
constexpr int kPreviewProgress = 216;

// The plug-ins by name, which is also their dialog's caption.
const char* const kPlugins[] = {"Calmora", "Acutix"};

// A value the user types into one of the plug-in's edits, and the same value on the command line.
struct TypedValue {
    int edit;
    const char* text;
    const char* assignment;
};

TypedValue ValueToType(const std::string& plugin)
{
    return plugin == "Calmora" ? TypedValue{215, "2", "iterations=2"} : TypedValue{204, "3", "radius=3"};
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A folder of the test's own, for the outputs and the host's remembered settings.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        m_sPath = std::string(base) + "filterhost-dialog-" + std::to_string(GetCurrentProcessId()) + "-" +
                  std::to_string(GetTickCount64());
        CreateDirectoryA(m_sPath.c_str(), nullptr);
        CreateDirectoryA((m_sPath + "\\settings").c_str(), nullptr);
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_sPath, ignored); // the outputs and the host's remembered settings
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& Path() const { return m_sPath; }

private:
    std::string m_sPath;
};

// filterhost.exe with its arguments, its settings kept in the test's folder.
class Filterhost {
public:
    Filterhost(const std::string& arguments, const std::string& settings)
    {
        // The child's environment is ours with the settings folder changed.
        SetEnvironmentVariableA("APPDATA", settings.c_str());
        SetEnvironmentVariableA("LOCALAPPDATA", settings.c_str());
        std::string command = std::string("\"") + FILTERHOST_PATH + "\" " + arguments;
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        m_bStarted = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                    &m_Process) != 0;
    }
    ~Filterhost()
    {
        if (!m_bStarted)
            return;
        if (WaitForSingleObject(m_Process.hProcess, 0) != WAIT_OBJECT_0)
            TerminateProcess(m_Process.hProcess, 99);
        CloseHandle(m_Process.hThread);
        CloseHandle(m_Process.hProcess);
    }
    Filterhost(const Filterhost&) = delete;
    Filterhost& operator=(const Filterhost&) = delete;

    bool Started() const { return m_bStarted; }
    bool Running() const { return WaitForSingleObject(m_Process.hProcess, 0) == WAIT_TIMEOUT; }
    // The exit code once it has ended (within two minutes), else -1.
    int Wait() const
    {
        if (WaitForSingleObject(m_Process.hProcess, 120000) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(m_Process.hProcess, &code);
        return static_cast<int>(code);
    }

    // The process's visible filter dialog (its caption, a preview area and the preview's progress
    // bar), once it is up; null after a minute without or when the process ended. FindWindowEx
    // reads captions without sending messages to the windows' threads.
    HWND WaitForDialog(const char* caption) const
    {
        for (int i = 0; i < 600 && Running(); ++i) {
            for (HWND window = nullptr; (window = FindWindowExA(nullptr, window, nullptr, caption)) != nullptr;) {
                DWORD process = 0;
                GetWindowThreadProcessId(window, &process);
                if (process == m_Process.dwProcessId && IsWindowVisible(window) && GetDlgItem(window, kPreviewArea) &&
                    GetDlgItem(window, kPreviewProgress))
                    return window;
            }
            Sleep(100);
        }
        return nullptr;
    }

private:
    PROCESS_INFORMATION m_Process{};
    bool m_bStarted = false;
};

// The preview's progress bar shows only while a preview run works: hidden on two looks in a row,
// the first preview has finished (the dialog starts it before it is shown).
bool WaitForPreview(HWND dialog)
{
    const HWND bar = GetDlgItem(dialog, kPreviewProgress);
    int hidden = 0;
    for (int i = 0; i < 600 && IsWindow(dialog); ++i) {
        hidden = IsWindowVisible(bar) ? 0 : hidden + 1;
        if (hidden == 2)
            return true;
        Sleep(100);
    }
    return false;
}

void Press(HWND dialog, int button) { SendMessageA(GetDlgItem(dialog, button), BM_CLICK, 0, 0); }

class FilterhostWithFolder {
protected:
    std::string RunArguments(const char* plugin, const char* output) const
    {
        return std::string("run ") + plugin + " \"" + SAMPLE_PICTURE + "\" -o \"" + m_Folder.Path() + "\\" + output +
               "\"";
    }
    std::string Settings() const { return m_Folder.Path() + "\\settings"; }

    TemporaryFolder m_Folder;
};

class FilterhostDialog : public testing::TestWithParam<const char*>, protected FilterhostWithFolder {};
class FilterhostDialogCancel : public testing::Test, protected FilterhostWithFolder {};

} // namespace

TEST_P(FilterhostDialog, OkAfterThePreviewWritesWhatTheRunWithoutTheDialogWrites)
{
    const char* plugin = GetParam();
    const TypedValue typed = ValueToType(plugin);
    {
        Filterhost host(RunArguments(plugin, "dialog.png") + " --dialog", Settings());
        ASSERT_TRUE(host.Started());
        const HWND dialog = host.WaitForDialog(plugin);
        ASSERT_NE(dialog, nullptr) << "no " << plugin << " dialog came up";
        ASSERT_TRUE(WaitForPreview(dialog));
        // Typed as the user would: the edit tells the dialog, which starts the new preview before
        // the message returns.
        SendMessageA(GetDlgItem(dialog, typed.edit), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.text));
        ASSERT_TRUE(WaitForPreview(dialog));
        Press(dialog, IDOK);
        ASSERT_EQ(host.Wait(), 0);
    }
    {
        Filterhost host(RunArguments(plugin, "plain.png") + " " + typed.assignment, Settings());
        ASSERT_TRUE(host.Started());
        ASSERT_EQ(host.Wait(), 0);
    }
    const std::string withDialog = ReadFile(m_Folder.Path() + "\\dialog.png");
    ASSERT_FALSE(withDialog.empty());
    EXPECT_EQ(withDialog, ReadFile(m_Folder.Path() + "\\plain.png"));
    EXPECT_NE(withDialog, ReadFile(SAMPLE_PICTURE));
}

// The outcome goes the same way for both plug-ins: one of them shows it.
TEST_F(FilterhostDialogCancel, CancelWritesNothing)
{
    Filterhost host(RunArguments("Calmora", "dialog.png") + " --dialog", Settings());
    ASSERT_TRUE(host.Started());
    const HWND dialog = host.WaitForDialog("Calmora");
    ASSERT_NE(dialog, nullptr);
    Press(dialog, IDCANCEL);
    EXPECT_NE(host.Wait(), 0);
    EXPECT_FALSE(Exists(m_Folder.Path() + "\\dialog.png"));
}

INSTANTIATE_TEST_SUITE_P(BothPlugins, FilterhostDialog, testing::ValuesIn(kPlugins),
                         [](const auto& p) { return std::string(p.param); });
