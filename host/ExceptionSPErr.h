// A failing host suite or descriptor call: the failing operation and the host's code, as
// "%s: %i". The entry shows its text and returns userCanceledErr.
#pragma once

#include <cstdint>
#include <string>

#include "common/Exception.h"
#include "common/Helpers.h"
#include "host/HostInterface.h"

class ExceptionSPErr : public Exception {
public:
    ExceptionSPErr(const std::string& context, int32_t code)
        : Exception(StringPrintf("%s: %i", context.c_str(), code)), m_iCode(code)
    {
    }
    int32_t Code() const { return m_iCode; }
    // A clone is a plain Exception with the same message.
    std::unique_ptr<Exception> Clone() const override { return std::make_unique<Exception>(what()); }

private:
    int32_t m_iCode;
};

// Calls a host procedure and throws its failure under the context's name; a procedure the host does
// not offer counts as a failing call.
template <class Fn, class... Args>
void CheckHostCall(Fn fn, const std::string& context, Args... args)
{
    const int32_t error = fn ? static_cast<int32_t>(fn(args...)) : errPlugInHostInsufficient;
    if (error != 0)
        throw ExceptionSPErr(context, error);
}

// The context text of a call about one key: "Operation(6b657920)".
inline std::string KeyContext(const char* operation, DescriptorKeyID key)
{
    return StringPrintf("%s(%08x)", operation, key);
}
