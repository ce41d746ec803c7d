// Shows the progress dialog at 42 % for a few seconds, for its picture in the documentation
// (scripts/windows-screenshots.sh).
#include <windows.h>

#include "ui/win32/Win32ProgressView.h"

namespace {

class StillTask : public ProgressTask {
public:
    void Start() override { m_iStart = GetTickCount(); }
    bool Poll(float& progress) override
    {
        progress = 0.42f;
        return GetTickCount() - m_iStart > 6000;
    }

private:
    DWORD m_iStart = 0;
};

} // namespace

int main()
{
    StillTask task;
    Win32ProgressView view;
    return view.Run(task, "Removing noise...") ? 0 : 1;
}
