// Runner: runs one concrete algorithm's Process over one image on several threads, with a common
// barrier (Sync), a shared abort flag, a progress counter, an error text and a listener that hears
// when a run has ended. Thread 0 lives as long as the runner; threads 1 … N−1 exist for one run.
//
// Threading contract:
// - Run, Cancel, Reset, IsRunning, GetError, SetImage, SetMask, SetCallbacks: the owner's thread.
// - Sync, StartHandshake, Aborted, AddProgress, Rows, Queue, Source, Mask, ThreadCount,
//   PublishBlockFigures: the run's threads, from inside Process.
// - ProgressCounter, IsFinished, PublishedBlockFigures: any thread.
// One mutex guards every flag and counter that is not atomic; every change another thread may wait
// for is followed by a broadcast.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "algorithm/BlockQueue.h"
#include "algorithm/ConditionVariable.h"
#include "algorithm/RowDispenser.h"
#include "algorithm/RunnerPolicy.h"
#include "common/CImg.h"
#include "common/ProcessorCount.h"
#include "common/WakeWord.h"

// Told when a run has ended; called on thread 0, while the run still counts thread 0 as running,
// so an implementation must only signal (set an event, post a message), never wait for the runner.
class AlgorithmCallbacks {
public:
    virtual ~AlgorithmCallbacks() = default;
    virtual void Finished() {}
};

// Block figures of the current run, published by thread 0 once its block list is final.
struct BlockFigures {
    int32_t iCount = 0;
    int64_t iSumOuterHeights = 0;
    int64_t iSumOuterWidths = 0;
};

// 0 or less: processors + setting; at least 1; at most max(64, 4 × processors) since the setting
// arrives from scripts unchecked.
int ResolveThreadCount(int32_t setting, int processors);

// The threads a run of a width × height image can keep busy: every thread needs at least
// pixelsPerThread pixels and kRowsPerThread rows of each pass, or its share no longer pays for its
// start and its barriers. pixelsPerThread 0 or less: no limit. At least 1.
int UsefulThreadCount(int width, int height, int64_t pixelsPerThread);
inline constexpr int kRowsPerThread = 4;

class Runner {
public:
    // What the concrete algorithm supplies.
    class Body {
    public:
        virtual ~Body() = default;
        // Run by every thread of a run with its index; may throw; polls Aborted in long loops.
        virtual void Process(int iThread) = 0;
        // Frees the per-run working images (called by Reset, never during a run).
        virtual void FreeWorkingImages() = 0;
        // Thread 0 is about to end (the runner is being destroyed).
        virtual void ThreadZeroExit() {}
        // The least pixels of an image worth a thread of their own (UsefulThreadCount); 0 or less:
        // as many threads as the setting asks for, whatever the image's size.
        virtual int64_t PixelsPerThread() const { return 0; }
    };

    // pThreadsSetting points at the algorithm's `threads` setting, read at every Run.
    Runner(Body& body, const RunnerPolicy& policy, const int32_t* pThreadsSetting);
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    void SetImage(const CImg& image);
    void SetMask(const CImg& mask);
    void SetCallbacks(std::unique_ptr<AlgorithmCallbacks> callbacks);

    void Run();
    void Cancel();
    void Reset();
    bool IsRunning();
    bool GetError(std::string& text);
    // With bFinishedOnAnyEnd: thread 0 has left Process in the current run.
    bool IsFinished() const { return m_bFinished.load(); }
    // With bPrintRunTime: the "Timing: took" line, printed once when a run is seen to have ended.
    void NoteEnded();

    // --- for Process ---
    void StartHandshake(int iThread);
    void Sync();
    bool Aborted() const { return m_bAbort.load(std::memory_order_relaxed); }
    void AddProgress(uint32_t n = 1) { m_iProgress.fetch_add(n, std::memory_order_relaxed); }
    uint32_t ProgressCounter() const { return m_iProgress.load(std::memory_order_relaxed); }
    RowDispenser& Rows() { return m_Rows; }
    BlockQueue& Queue() { return m_Queue; }
    CImg& Source() { return m_Source; }
    CImg& Mask() { return m_Mask; }
    int ThreadCount() const { return m_iThreadCount; }
    // Thread 0, once the block list of the run is final.
    void PublishBlockFigures();
    BlockFigures PublishedBlockFigures() const;

    // Tests may make the creation of a run thread fail (called before each creation with its index).
    void SetThreadCreationHookForTest(std::function<void(int iThread)> hook) { m_ThreadCreationHook = std::move(hook); }

private:
    void ThreadZeroMain();
    void ThreadBody(int iThread);
    void ResetRunState();
    void StopRun(std::unique_lock<std::mutex>& lock);
    // After the abort flag is set: the threads asleep in the barrier look at it.
    void WakeSleepers();
    // A thread's failure: its text becomes the error text (a later one overwrites it), and the run
    // is aborted.
    void Fail(const std::string& text);

    Body& m_Body;
    const RunnerPolicy m_Policy;
    const int32_t* m_pThreadsSetting;

    CImg m_Source; // views, not owned
    CImg m_Mask;
    std::unique_ptr<AlgorithmCallbacks> m_pCallbacks;

    mutable std::mutex m_Mutex;
    ConditionVariable m_Cv;

    bool m_bStart = false;
    bool m_bExit = false;
    std::atomic<bool> m_bAbort{false};
    std::atomic<bool> m_bFinished{false};

    std::atomic<int> m_iRunning{0};
    int m_iThreadCount = 1;
    // The barrier: arrivals still awaited, its generation (−1 until thread 0 opens the run) and the
    // threads asleep in it. Sync uses them without the mutex; sleeping and waking take the mutex.
    std::atomic<int> m_iRemaining{0};
    std::atomic<int> m_iGeneration{-1};
    std::atomic<int> m_iSleepers{0};
    // What a sleeper in the barrier waits on: it changes whenever the barrier opens or the run is
    // aborted (WakeSleepers).
    WakeWord m_Wake;
    bool m_bSpinInSync = false; // only when every thread has a processor of its own
    std::atomic<uint32_t> m_iProgress{0};

    std::thread m_Thread0;
    std::vector<std::thread> m_Threads;
    std::function<void(int)> m_ThreadCreationHook;

    std::string m_sError;
    BlockQueue m_Queue;
    RowDispenser m_Rows;
    BlockFigures m_PublishedFigures;
    double m_dStartTime = 0;
};
