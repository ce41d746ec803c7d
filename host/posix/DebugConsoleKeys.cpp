// A POSIX process cannot see another program's windows or the keyboard on its own: the host answers
// through its platform questions suite. (On Windows the same question is GetForegroundWindow's
// process and GetAsyncKeyState of VK_LCONTROL and VK_LSHIFT.)
#include "host/DebugConsoleKeys.h"

#include "host/PlatformQuestionsSuite.h"

bool DebugConsoleKeysHeld(const SPBasicSuite* basic)
{
    if (basic == nullptr || !basic->AcquireSuite)
        return false;
    const void* table = nullptr;
    if (basic->AcquireSuite(kPlatformQuestionsSuite, kPlatformQuestionsSuiteVersion1, &table) != kSPNoError)
        return false;
    bool held = false;
    if (const auto* questions = static_cast<const PlatformQuestionsSuite*>(table))
        held = questions->IsForegroundProcess && questions->IsKeyDown && questions->IsForegroundProcess() &&
               questions->IsKeyDown(platformKeyLeftControl) && questions->IsKeyDown(platformKeyLeftShift);
    if (basic->ReleaseSuite)
        basic->ReleaseSuite(kPlatformQuestionsSuite, kPlatformQuestionsSuiteVersion1);
    return held;
}
