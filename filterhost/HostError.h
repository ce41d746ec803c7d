// HostError: a failure of filterhost itself (a file, a name, a value, a refusal), with a message
// for the user that names the file or the name. The exit code says what kind of failure it was.
#pragma once

#include <stdexcept>
#include <string>

namespace filterhost {

enum ExitCode {
    EXIT_OK = 0,
    EXIT_HOST_ERROR = 1,   // bad file, JSON, name or value; refused before the plug-in was called
    EXIT_PLUGIN_ERROR = 2, // the plug-in failed: an error code (out of memory included) or its message
    EXIT_CANCELLED = 3,    // a cancel: Ctrl-C, or userCanceledErr after the dialog
    EXIT_USAGE = 64,       // the command line itself is wrong
};

class HostError : public std::runtime_error {
public:
    explicit HostError(const std::string& message, int exitCode = EXIT_HOST_ERROR)
        : std::runtime_error(message), m_iExitCode(exitCode)
    {
    }
    int ExitCode() const { return m_iExitCode; }

private:
    int m_iExitCode;
};

} // namespace filterhost
