// Shared by the graphics-card tests: the software-renderer switch, a diagnostics recorder and the
// smoothing's run control.
#pragma once

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "calmora/gpu/SmoothOnGpu.h"
#include "common/CImg.h"
#include "common/Diagnostics.h"

namespace calmora::test {

// Lets llvmpipe count as a usable context for as long as it lives (or forbids it); restores the
// earlier setting when it goes.
class SoftwareRenderer {
public:
    explicit SoftwareRenderer(bool allowed)
    {
        const char* previous = std::getenv(kName);
        m_bHadValue = previous != nullptr;
        if (previous)
            m_sPrevious = previous;
        Set(allowed ? "1" : nullptr);
    }
    ~SoftwareRenderer() { Set(m_bHadValue ? m_sPrevious.c_str() : nullptr); }

private:
    // The C library's own copy of the environment, which getenv reads (null: removed).
    static void Set(const char* value)
    {
#ifdef _WIN32
        _putenv_s(kName, value ? value : "");
#else
        if (value)
            setenv(kName, value, 1);
        else
            unsetenv(kName);
#endif
    }

    static constexpr const char* kName = "CALMORA_GL_ALLOW_SOFTWARE";
    bool m_bHadValue = false;
    std::string m_sPrevious;
};

// Mean absolute difference of the samples of two images of one layout.
inline double MeanAbsoluteDifference(const CImg& a, const CImg& b)
{
    double sum = 0;
    for (int y = 0; y < a.m_iHeight; ++y)
        for (int i = 0; i < a.RowBytes(); ++i)
            sum += std::abs(a.Row(y)[i] - b.Row(y)[i]);
    return sum / (static_cast<double>(a.m_iHeight) * a.RowBytes());
}

// Collects the diagnostic lines printed while it lives.
class LogRecorder {
public:
    LogRecorder()
    {
        SetDiagnosticSink([this](std::string_view line) {
            std::lock_guard lock(m_Mutex);
            m_Lines.emplace_back(line);
        });
    }
    ~LogRecorder() { SetDiagnosticSink({}); }

    std::vector<std::string> Lines()
    {
        std::lock_guard lock(m_Mutex);
        return m_Lines;
    }
    // Lines that begin with prefix.
    int Count(const std::string& prefix)
    {
        int n = 0;
        for (const std::string& line : Lines())
            n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    std::string All()
    {
        std::string all;
        for (const std::string& line : Lines())
            all += line;
        return all;
    }

private:
    std::mutex m_Mutex;
    std::vector<std::string> m_Lines;
};

// Counts progress and aborts once the counter reaches abortAt (never when 0).
class CountingControl final : public gpu::GpuRunControl {
public:
    explicit CountingControl(uint32_t abortAt = 0) : m_iAbortAt(abortAt) {}
    bool Aborted() const override { return m_iAbortAt != 0 && m_iProgress >= m_iAbortAt; }
    void AddProgress(uint32_t n) override { m_iProgress += n; }
    uint32_t m_iProgress = 0;

private:
    uint32_t m_iAbortAt;
};

} // namespace calmora::test
