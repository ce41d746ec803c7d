// The worker's two streams on Windows: the overlapped pipe ends the client gave it as standard
// input and output. Standard input is then NUL and standard output goes where standard error
// goes (the plug-in's debug console, or nowhere), so nothing printed lands among the responses.
#include "worker/StandardPipes.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "common/Helpers.h"
#include "common/SystemErrorText.h"
#include "common/win32/Handle.h"

namespace {

class Win32StandardPipes : public StandardPipes {
public:
    Win32StandardPipes(OwnedHandle commands, OwnedHandle responses)
        : m_hCommands(std::move(commands)), m_hResponses(std::move(responses))
    {
    }
    PipeHandle Commands() const override { return PipeOf(m_hCommands.Get()); }
    PipeHandle Responses() const override { return PipeOf(m_hResponses.Get()); }

private:
    OwnedHandle m_hCommands;
    OwnedHandle m_hResponses;
};

OwnedHandle Duplicate(DWORD which)
{
    HANDLE copy = nullptr;
    const HANDLE original = GetStdHandle(which);
    if (!original || original == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return OwnedHandle();
    return OwnedHandle(copy);
}

} // namespace

std::unique_ptr<StandardPipes> StandardPipes::TakeOver(std::string& error)
{
    OwnedHandle commands = Duplicate(STD_INPUT_HANDLE);
    OwnedHandle responses = Duplicate(STD_OUTPUT_HANDLE);
    if (!commands.IsValid() || !responses.IsValid()) {
        error = StringPrintf("Worker: cannot take over the pipes: %s\n", SystemErrorText(LastSystemError()).c_str());
        return nullptr;
    }
    // The runtime's streams 0 and 1 close the originals; the copies are ours alone.
    const bool moved = std::freopen("NUL", "rb", stdin) != nullptr &&
                       (_dup2(_fileno(stderr), _fileno(stdout)) == 0 || std::freopen("NUL", "wb", stdout) != nullptr);
    if (!moved) {
        error = "Worker: cannot move the standard streams off the pipes\n";
        return nullptr;
    }
    SetStdHandle(STD_INPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdin))));
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))));
    return std::make_unique<Win32StandardPipes>(std::move(commands), std::move(responses));
}
