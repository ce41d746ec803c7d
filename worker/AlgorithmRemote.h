// AlgorithmRemote: the Calmora plug-in's counterpart of an in-process Algorithm. Same shape of use
// (set image and mask, fill the parameters, Run, poll, fetch, read the error), but every step is an
// exchange with a Calmora-helper process over its pipes. The worker is started on first use,
// replaced when it has died, and ended when the object is destroyed or an error is taken.
//
// Threading: every operation runs on the owner's thread. The notifier's thread makes the reads on
// the owner's behalf and calls Callbacks::Finished on its own thread, so Finished only posts.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "calmora/SmoothingParameters.h"
#include "common/CImg.h"
#include "common/ModuleDirectory.h"
#include "common/ReadNotifier.h"
#include "worker/WorkerProcess.h"

namespace worker {
class GatheringSink;
}

class AlgorithmRemote {
public:
    class Callbacks {
    public:
        virtual ~Callbacks() = default;
        virtual void Finished() {}
    };

    explicit AlgorithmRemote(std::string workerPath = ModuleDirectory() + WorkerProgramName());
    ~AlgorithmRemote();
    AlgorithmRemote(const AlgorithmRemote&) = delete;
    AlgorithmRemote& operator=(const AlgorithmRemote&) = delete;

    // Views of the whole images (not copies); the result is written into the source's pixels.
    void SetImage(const CImg& image);
    void SetMask(const CImg& mask);
    void SetCallbacks(std::unique_ptr<Callbacks> callbacks);

    void Run();
    void UpdateState();
    bool IsDone() const { return m_bFinished || !m_sError.empty(); }
    void GetResult();
    void Reset();
    // Takes the error text; when there was one, the worker is shut down first.
    bool GetError(std::string& text);

    bool IsFinished() const { return m_bFinished; }
    float Progress() const { return m_fProgress; }
    // The worker's process id, or 0 without a worker.
    int WorkerProcessId() const;

    std::unique_ptr<ReadNotifier> m_pNotifier; // on the response stream; one per worker
    // Filled by the caller before Run; exactly the 72 bytes sent with CMD_START.
    calmora::SmoothingParameters m_Params{}; // padding zeroed: it travels too
    calmora::PluginSettings m_Settings{};
    CImg m_SourceImage;
    CImg m_Mask;

    // Shared with the notifier's callback, which may run while the owner replaces the callbacks.
    struct CallbackSlot {
        std::mutex mutex;
        std::unique_ptr<Callbacks> callbacks;
    };

private:
    class Source;
    class Sink;

    bool EnsureWorker();
    void Shutdown();
    // Every write to the worker; a failure records a "RawProcessIO error" text.
    bool WriteToWorker(const void* data, size_t n, bool byReference);
    bool WriteCommand(int32_t code);
    // Reads the response to command; on failure records the text (and after RESP_ERROR shuts down).
    bool Exchange(int32_t command);
    bool ReadResultBlock(void* data, int32_t n);
    bool TakeWaitingWorkerError();
    void RecordError(std::string text);

    std::shared_ptr<CallbackSlot> m_pCallbacks = std::make_shared<CallbackSlot>();
    std::unique_ptr<Sink> m_pPipe;                 // the command stream, through timed writes
    std::unique_ptr<worker::GatheringSink> m_pOut; // over m_pPipe; keeps its storage between runs
    bool m_bFinished = false;
    float m_fProgress = 0;
    std::string m_sError;
    std::unique_ptr<WorkerProcess> m_pProcess;
    std::string m_sWorkerPath;
    bool m_bShuttingDown = false;
};
