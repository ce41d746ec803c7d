#include "algorithm/Runner.h"

#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <new>
#include <system_error>

#include "common/AlternateSignalStack.h"
#include "common/Assert.h"
#include "common/Diagnostics.h"
#include "common/Exception.h"
#include "common/Helpers.h"

namespace {

// How long a thread spins at a barrier before it sleeps.
constexpr double kSpinSeconds = 50e-6;

} // namespace

int ResolveThreadCount(int32_t setting, int processors)
{
    const int64_t maximum = std::max(64, 4 * processors);
    int64_t count = setting >= 1 ? setting : static_cast<int64_t>(processors) + setting;
    return static_cast<int>(std::clamp<int64_t>(count, 1, maximum));
}

int UsefulThreadCount(int width, int height, int64_t pixelsPerThread)
{
    if (pixelsPerThread <= 0)
        return INT_MAX;
    const int64_t byPixels = static_cast<int64_t>(std::max(width, 0)) * std::max(height, 0) / pixelsPerThread;
    const int64_t byRows = std::max(height, 0) / kRowsPerThread;
    return static_cast<int>(std::clamp<int64_t>(std::min(byPixels, byRows), 1, INT_MAX));
}

Runner::Runner(Body& body, const RunnerPolicy& policy, const int32_t* pThreadsSetting)
    : m_Body(body), m_Policy(policy), m_pThreadsSetting(pThreadsSetting)
{
    m_Thread0 = std::thread([this] { ThreadZeroMain(); });
}

Runner::~Runner()
{
    Cancel();
    ResetRunState();
    {
        std::lock_guard lock(m_Mutex);
        m_bExit = true;
        m_Cv.Broadcast();
    }
    m_Thread0.join();
}

void Runner::SetImage(const CImg& image) { m_Source.View(image, 0, 0); }

void Runner::SetMask(const CImg& mask) { m_Mask.View(mask, 0, 0); }

void Runner::SetCallbacks(std::unique_ptr<AlgorithmCallbacks> callbacks) { m_pCallbacks = std::move(callbacks); }

void Runner::Run()
{
    if (m_iRunning.load() > 0)
        throw Exception("Algorithm::Run() : already running");
    ResetRunState();
    if (m_Mask.m_iWidth != 0 && m_Mask.m_iHeight != 0 &&
        (m_Mask.m_iWidth != m_Source.m_iWidth || m_Mask.m_iHeight != m_Source.m_iHeight))
        throw Exception("Given mask and image have different dimensions");

    const int processors = ProcessorCount();
    const int count = std::min(ResolveThreadCount(m_pThreadsSetting ? *m_pThreadsSetting : 0, processors),
                               UsefulThreadCount(m_Source.m_iWidth, m_Source.m_iHeight, m_Body.PixelsPerThread()));
    {
        std::lock_guard lock(m_Mutex);
        m_bAbort = false;
        m_iProgress = 0;
        m_iGeneration = -1;
        m_iThreadCount = count;
        m_bSpinInSync = count > 1 && count <= processors;
        m_iRunning = count;
        m_dStartTime = SecondsNow();
    }
    Log("Threads: %i\n", count);
    {
        std::lock_guard lock(m_Mutex);
        m_bStart = true;
        m_Cv.Broadcast();
    }
    for (int i = 1; i < count; ++i) {
        try {
            if (m_ThreadCreationHook)
                m_ThreadCreationHook(i);
            m_Threads.emplace_back([this, i] {
                const AlternateSignalStack signalStack;
                SetThreadName(StringPrintf(m_Policy.threadName, i), StringPrintf(m_Policy.shortThreadName, i));
                ThreadBody(i);
            });
        } catch (const std::exception& e) {
            // The threads already running leave at their next barrier; the ones never created
            // must not be waited for. A thread refused for want of resources (its stack could not
            // be mapped) fails the run as memory running out does.
            const auto* system = dynamic_cast<const std::system_error*>(&e);
            const bool noResources = system && system->code() == std::errc::resource_unavailable_try_again;
            std::lock_guard lock(m_Mutex);
            m_sError = StringPrintf("Algorithm::Run() : could not create thread %i: %s%s", i, e.what(),
                                    noResources ? " (out of memory or threads)" : "");
            m_bAbort = true;
            m_iRunning -= count - i;
            m_Cv.Broadcast();
            WakeSleepers();
            break;
        }
    }
}

void Runner::ThreadZeroMain()
{
    const AlternateSignalStack signalStack;
    SetThreadName(StringPrintf(m_Policy.threadName, 0), StringPrintf(m_Policy.shortThreadName, 0));
    for (;;) {
        bool exit;
        {
            std::unique_lock lock(m_Mutex);
            while (!m_bStart && !m_bExit)
                m_Cv.Wait(lock);
            exit = m_bExit;
            m_bStart = false;
        }
        if (exit)
            break;
        ThreadBody(0);
    }
    m_Body.ThreadZeroExit();
}

void Runner::ThreadBody(int iThread)
{
    bool returnedNormally = false;
    try {
        m_Body.Process(iThread);
        returnedNormally = true;
    } catch (const AbortedException&) {
    } catch (const std::bad_alloc&) {
        Fail(kOutOfMemoryText);
    } catch (const std::exception& e) {
        Fail(e.what());
    } catch (...) {
        Fail("Unknown error");
    }
    if (iThread == 0) {
        if (m_Policy.bFinishedOnAnyEnd) {
            m_bFinished = true;
            if (m_pCallbacks)
                m_pCallbacks->Finished();
        } else if (returnedNormally && m_pCallbacks) {
            m_pCallbacks->Finished();
        }
    }
    std::lock_guard lock(m_Mutex);
    m_Cv.Broadcast();
    m_iRunning.fetch_sub(1);
}

void Runner::StartHandshake(int iThread)
{
    std::unique_lock lock(m_Mutex);
    if (iThread == 0) {
        m_iRemaining = m_iThreadCount;
        m_iGeneration = 0;
        m_Cv.Broadcast();
        return;
    }
    // Thread 0 may fail or be cancelled before it opens the run: the abort flag ends the wait too.
    while (m_iGeneration == -1 && !m_bAbort)
        m_Cv.Wait(lock);
    if (m_bAbort)
        throw AbortedException();
}

void Runner::Sync()
{
    // The barrier is a counter and a generation: arrivals pass without the mutex, which with many
    // threads would make them queue behind each other on every barrier. A waiting thread spins a
    // little, then sleeps on the wake word, which every sleeper leaves at once when the barrier
    // opens (no mutex to take in turn on the way out).
    const int generation = m_iGeneration.load(std::memory_order_acquire);
    if (m_iRemaining.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        m_iRemaining.store(m_iThreadCount, std::memory_order_relaxed); // before the barrier opens
        m_iGeneration.store(generation + 1);
        m_Wake.Increment();
        if (m_iSleepers.load() > 0)
            m_Wake.NotifyAll();
    } else {
        // Sequentially consistent, like the sleeper count and the wake word: either the last
        // arrival sees a sleeper or the sleeper sees the barrier open.
        auto waiting = [&] { return m_iGeneration.load() == generation && !m_bAbort.load(); };
        if (m_bSpinInSync) {
            // Briefly: the last thread is often just finishing its share. Spinning longer keeps the
            // processor from a thread of the run that waits for one (another program is busy on
            // its own), which the system moves here only once this thread sleeps: with one busy
            // processor among six, a 1 ms spin cost about 1 ms at every barrier.
            const double until = SecondsNow() + kSpinSeconds;
            for (int i = 0; waiting() && (i % 64 != 0 || SecondsNow() < until); ++i)
                _mm_pause();
        }
        if (waiting()) {
            m_iSleepers.fetch_add(1);
            for (uint32_t wake = m_Wake.Load(); waiting(); wake = m_Wake.Load())
                m_Wake.Wait(wake);
            m_iSleepers.fetch_sub(1);
        }
    }
    if (m_bAbort.load())
        throw AbortedException();
}

void Runner::Fail(const std::string& text)
{
    std::lock_guard lock(m_Mutex);
    m_sError = text;
    m_bAbort = true;
    m_Cv.Broadcast();
    WakeSleepers();
}

void Runner::WakeSleepers()
{
    m_Wake.Increment();
    m_Wake.NotifyAll();
}

void Runner::StopRun(std::unique_lock<std::mutex>& lock)
{
    m_bAbort = true;
    m_Cv.Broadcast();
    WakeSleepers();
    while (m_iRunning.load() > 0)
        m_Cv.Wait(lock);
}

void Runner::Cancel()
{
    {
        std::unique_lock lock(m_Mutex);
        if (m_iRunning.load() == 0)
            return;
        StopRun(lock);
    }
    if (m_Policy.bFinishedOnAnyEnd)
        CALMORA_ASSERT(m_bFinished);
    ResetRunState();
}

void Runner::Reset()
{
    if (m_iRunning.load() > 0)
        Cancel();
    else
        ResetRunState();
}

void Runner::ResetRunState()
{
    m_iProgress = 0;
    m_bAbort = false;
    m_bFinished = false;
    for (std::thread& t : m_Threads)
        t.join();
    m_Threads.clear();
    m_Body.FreeWorkingImages();
}

bool Runner::IsRunning()
{
    int running;
    {
        std::lock_guard lock(m_Mutex);
        running = m_iRunning.load();
    }
    if (running == 0)
        NoteEnded();
    return running > 0;
}

void Runner::NoteEnded()
{
    if (!m_Policy.bPrintRunTime || m_dStartTime == 0)
        return;
    Log("Timing: took %f\n", SecondsNow() - m_dStartTime);
    m_dStartTime = 0;
}

bool Runner::GetError(std::string& text)
{
    std::lock_guard lock(m_Mutex);
    text = std::move(m_sError);
    m_sError.clear();
    return !text.empty();
}

void Runner::PublishBlockFigures()
{
    BlockFigures figures;
    figures.iCount = m_Queue.Count();
    figures.iSumOuterHeights = m_Queue.SumOuterHeights();
    figures.iSumOuterWidths = m_Queue.SumOuterWidths();
    std::lock_guard lock(m_Mutex);
    m_PublishedFigures = figures;
}

BlockFigures Runner::PublishedBlockFigures() const
{
    std::lock_guard lock(m_Mutex);
    return m_PublishedFigures;
}
