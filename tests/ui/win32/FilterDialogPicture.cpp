// Shows a filter dialog over a picture until its first preview has finished, for the pictures in
// the documentation (scripts/windows-screenshots.sh):
//     filter_dialog_picture calmora|acutix PICTURE DISPLAY-MODE READY-FILE
// Once the preview has finished and been painted it creates READY-FILE, and it ends the dialog a
// few seconds later.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "acutix/SharpenKernel.h"
#include "algorithm/InProcessRun.h"
#include "filterhost/ImageFormat.h"
#include "plugins/acutix/AcutixDialog.h"
#include "plugins/calmora/CalmoraDialog.h"
#include "support/ProcessWindows.h"
#include "ui/ControlIds.h"
#include "ui/PreviewFilterDialog.h"
#include "ui/win32/Win32DialogToolkit.h"
#include "ui/win32/Win32MessageBoxes.h"
#include "worker/RemoteRun.h"

namespace {

CImg ToHostImage(const filterhost::FileImage& file)
{
    CImg image;
    image.Allocate(file.width, file.height, file.BytesPerSample(), file.Channels());
    for (int y = 0; y < file.height; ++y)
        std::memcpy(image.Row(y), file.Row(y), file.RowBytes());
    return image;
}

// The "user": waits until the preview's bar has been hidden for a while, says so, and closes.
void WatchAndClose(const char* caption, const std::string& readyFile)
{
    HWND dialog = nullptr;
    for (int i = 0; i < 3000 && !dialog; ++i, Sleep(10))
        dialog = FindProcessWindow("#32770", caption);
    if (!dialog)
        return;
    for (int idle = 0, i = 0; idle < 10 && i < 6000; ++i, Sleep(50))
        idle = IsWindowVisible(GetDlgItem(dialog, control::kProgress)) ? 0 : idle + 1;
    if (FILE* ready = std::fopen(readyFile.c_str(), "w"))
        std::fclose(ready);
    Sleep(4000);
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
}

template <class Dialog>
int Show(const CImg& host, int32_t display, const char* templateName,
         typename PreviewFilterDialog<Dialog>::RunFactory makeRun, const std::string& readyFile)
{
    using Block = typename PreviewFilterDialog<Dialog>::Block;
    Block block{};
    block.params = Dialog::DefaultParams();
    if constexpr (std::is_same_v<Dialog, CalmoraDialog>) {
        calmora::SetDefaults(block.settings);
        block.settings.gpu = 0;
    }
    block.settings.display = display;
    CImg mask;
    mask.Allocate(host.m_iWidth, host.m_iHeight, 1, 1);
    for (int y = 0; y < host.m_iHeight; ++y)
        std::memset(mask.Row(y), 255, static_cast<size_t>(host.m_iWidth));
    FilterRecord record{};
    const PlaneLayout layout{host.m_iChannels >= 3 ? 3 : 1, host.m_iChannels == 4 || host.m_iChannels == 2};
    FilterDialogRequest<Block> request{record, host, mask, layout, Dialog::kName, block};
    const ScopedWin32MessageBoxes boxes;
    Win32DialogToolkit toolkit(nullptr, templateName, GetModuleHandleA(nullptr));
    PreviewFilterDialog<Dialog> dialog(toolkit, std::move(makeRun));
    std::thread user(WatchAndClose, Dialog::kName, readyFile);
    dialog.Show(request);
    user.join();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: filter_dialog_picture calmora|acutix PICTURE DISPLAY-MODE READY-FILE\n");
        return 2;
    }
    const CImg host = ToHostImage(filterhost::ReadImage(argv[2]));
    const int32_t display = std::atoi(argv[3]);
    if (std::strcmp(argv[1], "calmora") == 0)
        return Show<CalmoraDialog>(
            host, display, "CALMORA_ANISO_DIALOG", [] { return std::make_unique<RemoteRun>(CALMORA_HELPER_PATH); },
            argv[4]);
    return Show<AcutixDialog>(
        host, display, "ACUTIX_DIALOG",
        [] { return std::make_unique<InProcessRun<acutix::SharpenKernel>>(acutix::GetProgress); }, argv[4]);
}
