// Failures inside the algorithms, the image classes and the worker client are thrown as Exception
// (a message text); a cancellation is an AbortedException and is never reported as an error.
#pragma once

#include <exception>
#include <memory>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : m_sMessage(std::move(message)) {}
    ~Exception() override = default;

    const char* what() const noexcept override { return m_sMessage.c_str(); }
    virtual std::unique_ptr<Exception> Clone() const { return std::make_unique<Exception>(*this); }

private:
    std::string m_sMessage;
};

class AbortedException : public Exception {
public:
    AbortedException() : Exception("Aborted") {}
    std::unique_ptr<Exception> Clone() const override { return std::make_unique<AbortedException>(*this); }
};

// The text a run's failure carries when memory ran out, in this process or in the worker (whose
// failures arrive as text): the plug-in turns it back into the host's out-of-memory code.
inline constexpr char kOutOfMemoryText[] = "out of memory";
inline bool IsOutOfMemoryText(const std::string& text) { return text.find(kOutOfMemoryText) != std::string::npos; }
