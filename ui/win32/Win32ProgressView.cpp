#include "ui/win32/Win32ProgressView.h"

#include <windows.h>

#include <commctrl.h>

#include <exception>

#include "common/Exception.h"
#include "common/Helpers.h"
#include "common/SystemErrorText.h"
#include "host/ProgressDialogTemplate.h"
#include "ui/win32/ActivationContext.h"
#include "ui/win32/Win32MessageBoxes.h"

namespace {

constexpr UINT_PTR kPollTimer = 1;

struct ProgressDialogState {
    ProgressTask& task;
    const char* caption;
    int iPoll = 0;
    // What the task threw: it may not unwind through the system's dialog code, so the dialog
    // ends and the view throws it again.
    std::exception_ptr error;
};

void EndWithError(HWND hDialog, ProgressDialogState& state)
{
    state.error = std::current_exception();
    KillTimer(hDialog, kPollTimer);
    EndDialog(hDialog, 0);
}

INT_PTR CALLBACK ProgressProcedure(HWND hDialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* state = reinterpret_cast<ProgressDialogState*>(GetWindowLongPtrA(hDialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        state = reinterpret_cast<ProgressDialogState*>(lParam);
        SetWindowLongPtrA(hDialog, DWLP_USER, lParam);
        SetWindowTextA(hDialog, state->caption);
        SendDlgItemMessageA(hDialog, kProgressBarId, PBM_SETRANGE32, 0, kProgressRange);
        try {
            state->task.Start();
        } catch (...) {
            EndWithError(hDialog, *state);
            return TRUE;
        }
        SetTimer(hDialog, kPollTimer, static_cast<UINT>(ProgressPollDelay(0)), nullptr);
        return TRUE;
    case WM_TIMER: {
        if (wParam != kPollTimer || !state)
            return FALSE;
        SetTimer(hDialog, kPollTimer, static_cast<UINT>(ProgressPollDelay(++state->iPoll)), nullptr);
        try {
            float progress = 0;
            if (state->task.Poll(progress)) {
                KillTimer(hDialog, kPollTimer);
                EndDialog(hDialog, 1);
                return TRUE;
            }
            SendDlgItemMessageA(hDialog, kProgressBarId, PBM_SETPOS, static_cast<WPARAM>(progress * kProgressRange), 0);
        } catch (...) {
            EndWithError(hDialog, *state);
        }
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == kProgressCancelId && HIWORD(wParam) == 0) {
            KillTimer(hDialog, kPollTimer);
            EndDialog(hDialog, 0);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

bool Win32ProgressView::Run(ProgressTask& task, const char* caption)
{
    const ScopedWin32MessageBoxes boxes;
    const HMODULE module = ThisModule();
    const ScopedActivationContext activation(module);
    INITCOMMONCONTROLSEX classes{sizeof(classes), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&classes);
    ProgressDialogState state{task, caption, 0, nullptr};
    const INT_PTR result = DialogBoxParamA(module, "PROGRESS", GetActiveWindow(), ProgressProcedure,
                                           reinterpret_cast<LPARAM>(&state));
    if (state.error)
        std::rethrow_exception(state.error);
    if (result == -1)
        throw Exception(StringPrintf("DialogBox: %s", SystemErrorText(LastSystemError()).c_str()));
    return result == 1;
}
