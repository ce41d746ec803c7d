// A failing host suite or descriptor call: the failing operation and the host's code, as
// "%s: %i". The entry shows its text and returns userCanceledErr.
#pragma once

#include <cstdint>
#include <string>

#include "common/Exception.h"
#include "common/Helpers.h"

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
