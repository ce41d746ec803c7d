#include "worker/AlgorithmRemote.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "common/ConsoleAttached.h"
#include "common/Diagnostics.h"
#include "common/Helpers.h"
#include "common/MessageBox.h"
#include "common/SystemErrorText.h"
#include "common/TimedWrite.h"
#include "worker/GatheringSink.h"
#include "worker/Protocol.h"
#include "worker/WorkerProcess.h"

namespace {

// A mask of the source's size, one byte per pixel, none of them zero.
bool SelectsEveryPixel(const CImg& mask, const CImg& source)
{
    if (mask.m_pData == nullptr || mask.m_iWidth != source.m_iWidth || mask.m_iHeight != source.m_iHeight ||
        mask.m_iBytesPerSample != 1 || mask.m_iChannels != 1)
        return false;
    for (int y = 0; y < mask.m_iHeight; ++y) {
        if (std::memchr(mask.Row(y), 0, static_cast<size_t>(mask.m_iWidth)) != nullptr)
            return false;
    }
    return true;
}

constexpr int kWriteTimeoutMs = 1000;
constexpr int kReadTimeoutMs = 5000;
constexpr int kExitWaitMs = 5000;
// When a write finds the worker gone, how long its last words may take to be read.
constexpr int kLastWordsTimeoutMs = 1000;

// Notifier thread: a log line and the owner's Finished, nothing else.
class ResponseArrived : public ReadNotifier::Callback {
public:
    explicit ResponseArrived(std::shared_ptr<AlgorithmRemote::CallbackSlot> slot) : m_pSlot(std::move(slot)) {}
    void ReadNotification(ReadNotifier&) override
    {
        Log("ReadNotification received\n");
        // Held during Finished as well, so once SetCallbacks has returned, the callbacks it
        // replaced get no further call.
        std::lock_guard lock(m_pSlot->mutex);
        if (m_pSlot->callbacks)
            m_pSlot->callbacks->Finished();
    }

private:
    std::shared_ptr<AlgorithmRemote::CallbackSlot> m_pSlot;
};

} // namespace

// The response stream, through the notifier: each read with a time-out of its own, or all reads
// within one deadline (a response, so that skipped codes cannot hold the reader for ever).
class AlgorithmRemote::Source : public worker::ByteSource {
public:
    enum class Limit { EachRead, Together };

    Source(ReadNotifier& notifier, int timeoutMs, Limit limit = Limit::EachRead)
        : m_Notifier(notifier), m_iTimeoutMs(timeoutMs), m_bShared(limit == Limit::Together),
          m_Deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs))
    {
    }
    bool ReadExact(void* data, size_t n) override
    {
        auto* bytes = static_cast<uint8_t*>(data);
        while (n > 0) {
            const int timeoutMs = m_bShared ? RemainingMs() : m_iTimeoutMs;
            if (m_bShared && timeoutMs == 0) {
                m_iError = kSystemErrorTimedOut;
                return false;
            }
            const int got = m_Notifier.Read(bytes, static_cast<int>(std::min<size_t>(n, INT_MAX)), timeoutMs);
            if (got < 0) {
                m_iError = LastSystemError();
                return false;
            }
            bytes += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }
    std::string FailureText() const override { return SystemErrorText(m_iError); }

private:
    int RemainingMs() const
    {
        // Rounded up so that 0.4 ms left gives 1 and not 0, which ReadExact takes as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_Deadline - std::chrono::steady_clock::now());
        return left.count() > 0 ? static_cast<int>(std::min<int64_t>(left.count(), INT_MAX)) : 0;
    }

    ReadNotifier& m_Notifier;
    int m_iTimeoutMs;
    bool m_bShared;
    std::chrono::steady_clock::time_point m_Deadline;
    int m_iError = 0;
};

// Routes the protocol's writes through WriteToWorker, so they share its time-out, its question to
// the user and its error recording. The two methods differ only in the byReference flag passed on
// to TimedWrite.
class AlgorithmRemote::Sink : public worker::ByteSink {
public:
    explicit Sink(AlgorithmRemote& owner) : m_Owner(owner) {}
    bool WriteAll(const void* data, size_t n) override { return m_Owner.WriteToWorker(data, n, false); }
    bool WriteAllStable(const void* data, size_t n) override { return m_Owner.WriteToWorker(data, n, true); }

private:
    AlgorithmRemote& m_Owner;
};

AlgorithmRemote::AlgorithmRemote(std::string workerPath)
    : m_pPipe(std::make_unique<Sink>(*this)), m_pOut(std::make_unique<worker::GatheringSink>(*m_pPipe)),
      m_sWorkerPath(std::move(workerPath))
{
    calmora::SetDefaults(m_Params);
    calmora::SetDefaults(m_Settings);
}

AlgorithmRemote::~AlgorithmRemote() { Shutdown(); }

void AlgorithmRemote::SetImage(const CImg& image) { m_SourceImage.View(image, 0, 0); }

void AlgorithmRemote::SetMask(const CImg& mask) { m_Mask.View(mask, 0, 0); }

void AlgorithmRemote::SetCallbacks(std::unique_ptr<Callbacks> callbacks)
{
    // Declared before the lock so that it is destroyed after the unlock: the old callbacks'
    // destructor runs without the mutex held.
    std::unique_ptr<Callbacks> old;
    std::lock_guard lock(m_pCallbacks->mutex);
    old = std::exchange(m_pCallbacks->callbacks, std::move(callbacks));
}

int AlgorithmRemote::WorkerProcessId() const { return m_pProcess ? m_pProcess->ProcessId() : 0; }

// Keeps the first error only, since failures that follow from it would hide the cause.
void AlgorithmRemote::RecordError(std::string text)
{
    if (m_sError.empty())
        m_sError = std::move(text);
}

// Returns true with a running worker, reusing the present one if it has not ended. A pending error
// blocks this until GetError has taken it.
bool AlgorithmRemote::EnsureWorker()
{
    if (!m_sError.empty())
        return false;
    if (m_pProcess) {
        if (!m_pProcess->HasEnded())
            return true;
        Log("Worker process exit unexpectedly\n");
        // The error is set only for the length of the Shutdown: it stops Reset and CMD_SHUTDOWN
        // from being sent to a dead process. It is then cleared, so a new worker starts without
        // the caller seeing a failure.
        RecordError("Worker process exit unexpectedly");
        Shutdown();
        m_sError.clear();
    }
    std::string error;
    m_pProcess = WorkerProcess::Start(m_sWorkerPath, ConsoleAttached(), error);
    if (!m_pProcess) {
        RecordError(std::move(error));
        return false;
    }
    // The slot is shared, not the callbacks in it, so callbacks set before or after this point
    // both reach the new notifier.
    m_pNotifier = std::make_unique<ReadNotifier>(m_pProcess->ResponsePipe(),
                                                 std::make_unique<ResponseArrived>(m_pCallbacks));
    m_bFinished = false;
    m_fProgress = 0;
    return true;
}

void AlgorithmRemote::Run()
{
    // The result returns in one block with a 32-bit length.
    const int64_t sourceBytes = worker::WireByteCount(m_SourceImage);
    const int64_t maskBytes = worker::WireByteCount(m_Mask);
    if (sourceBytes > INT32_MAX || maskBytes > INT32_MAX) {
        RecordError(StringPrintf("Image too large for the worker: %lld bytes",
                                 static_cast<long long>(std::max(sourceBytes, maskBytes))));
        return;
    }
    if (!EnsureWorker())
        return;
    m_bFinished = false;
    m_fProgress = 0;
    Log("Writing CMD_START\n");
    // A small image leaves with its command in one write, and the worker wakes once for it.
    worker::GatheringSink& sink = *m_pOut;
    // A mask that selects every pixel smooths as no mask does: it stays here, sparing the worker
    // its copy (a byte per pixel) and the pipe its bytes.
    const CImg none;
    const CImg& mask = SelectsEveryPixel(m_Mask, m_SourceImage) ? none : m_Mask;
    if (!worker::WriteStart(sink, m_Params, m_Settings, m_SourceImage, mask) || !sink.Flush())
        return;
    Log("%.3f: Run() waiting for response\n", SecondsNow());
    if (!Exchange(worker::CMD_START))
        return;
    Log("%.3f: Run() calling UpdateState()\n", SecondsNow());
    UpdateState();
    Log("%.3f: Run() done calling UpdateState()\n", SecondsNow());
}

void AlgorithmRemote::UpdateState()
{
    if (!m_pProcess)
        return;
    uint8_t finished = 0;
    float progress = 0;
    // The order is that of the wire: the acknowledgement, the one-byte flag, then the float. The
    // chain stops at the first failure, which leaves an error for the test below.
    if (WriteCommand(worker::CMD_GET_STATE) && Exchange(worker::CMD_GET_STATE) && ReadResultBlock(&finished, 1))
        ReadResultBlock(&progress, sizeof(progress));
    // Must come before Notify: a failed Exchange may have run Shutdown, and m_pNotifier is then
    // null.
    if (!m_sError.empty()) {
        m_bFinished = false;
        m_fProgress = 0;
        return;
    }
    m_bFinished = finished != 0; // a byte on the wire: any non-zero value is true
    // The bar takes 0 … 1 only, whatever arrived; a NaN counts as nothing done.
    m_fProgress = std::isnan(progress) ? 0.0f : std::clamp(progress, 0.0f, 1.0f);
    // The next RESP_STATE_CHANGED then calls Finished.
    m_pNotifier->Notify();
}

void AlgorithmRemote::GetResult()
{
    if (!m_sError.empty())
        return;
    if (!m_pProcess) {
        RecordError("GetResult: no run to fetch the result of");
        return;
    }
    if (!WriteCommand(worker::CMD_GET_RESULT) || !Exchange(worker::CMD_GET_RESULT))
        return;
    Source in(*m_pNotifier, kReadTimeoutMs);
    // The result is read into m_SourceImage, the same object that Run sent from.
    const worker::ReadOutcome outcome = worker::ReadImageBlock(in, m_SourceImage);
    if (!outcome.ok) {
        RecordError(outcome.error);
        return;
    }
    Reset();
}

void AlgorithmRemote::Reset()
{
    if (!m_pProcess)
        return;
    Log("%.3f: Writing CMD_RESET\n", SecondsNow());
    if (WriteCommand(worker::CMD_RESET) && Exchange(worker::CMD_RESET))
        Log("%.3f: CMD_RESET finished\n", SecondsNow());
}

// Returns false and an empty text when nothing went wrong. Otherwise the error stays set during
// Shutdown, so the worker is ended without further commands, and is cleared last so that the next
// Run can start a new one.
bool AlgorithmRemote::GetError(std::string& text)
{
    text = m_sError;
    if (m_sError.empty())
        return false;
    Shutdown();
    m_sError.clear();
    return true;
}

void AlgorithmRemote::Shutdown()
{
    if (m_bShuttingDown)
        return;
    m_bShuttingDown = true;
    Reset();
    bool exited = false;
    if (m_pProcess && m_sError.empty()) {
        Log("Writing CMD_SHUTDOWN\n");
        exited = WriteCommand(worker::CMD_SHUTDOWN) && Exchange(worker::CMD_SHUTDOWN) && m_sError.empty() &&
                 m_pProcess->WaitForExit(kExitWaitMs);
    }
    if (m_pProcess && !exited) {
        if (!m_pProcess->HasEnded()) {
            if (!m_pProcess->Terminate())
                Log("TerminateProcess error: %s\n", SystemErrorText(LastSystemError()).c_str());
        }
        m_pProcess->WaitForExit(-1);
    }
    // The notifier goes before the descriptor it watches is closed with the process: its thread
    // reads that descriptor whenever bytes arrive.
    m_pNotifier.reset();
    m_pProcess.reset();
    m_bShuttingDown = false;
}

bool AlgorithmRemote::WriteToWorker(const void* data, size_t n, bool byReference)
{
    if (!m_sError.empty())
        return false;
    if (n == 0)
        return true;
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    for (;;) {
        int error = 0;
        done += TimedWrite(m_pProcess->CommandPipe(), bytes + done, n - done, kWriteTimeoutMs, error, byReference);
        if (done == n)
            return true;
        if (error == kSystemErrorTimedOut &&
            MessageBoxOnThread("There was a problem processing the image.  Keep trying?", "Calmora",
                               MessageBoxType::YesNo) == MessageBoxAnswer::Yes)
            continue;
        // A worker that has gone may have said why before it went.
        if (error == kSystemErrorBrokenPipe && TakeWaitingWorkerError())
            return false;
        RecordError(StringPrintf("RawProcessIO error: %s", SystemErrorText(error).c_str()));
        return false;
    }
}

// Returns true only if the worker's own error was found and recorded; otherwise the caller records
// the plain pipe error.
bool AlgorithmRemote::TakeWaitingWorkerError()
{
    Source in(*m_pNotifier, kLastWordsTimeoutMs, Source::Limit::Together);
    // No command has the code 0, so only a RESP_ERROR counts here.
    const worker::ReadOutcome outcome = worker::ReadResponse(in, 0);
    if (outcome.ok || !outcome.workerError)
        return false;
    RecordError(outcome.error);
    return true;
}

bool AlgorithmRemote::WriteCommand(int32_t code)
{
    Sink sink(*this);
    return worker::WriteCommand(sink, code);
}

// Sends nothing itself: it waits for the response to a command already written, with one deadline
// for the whole response.
bool AlgorithmRemote::Exchange(int32_t command)
{
    if (!m_sError.empty())
        return false;
    Source in(*m_pNotifier, kReadTimeoutMs, Source::Limit::Together);
    const worker::ReadOutcome outcome = worker::ReadResponse(in, command);
    if (outcome.ok)
        return true;
    // Whatever went wrong, the stream may still hold a late answer: the worker is not used again.
    RecordError(outcome.error);
    // Shutdown destroys the notifier that the Source refers to, so nothing may be read through it
    // afterwards.
    if (outcome.endWorker)
        Shutdown();
    return false;
}

// Reads one block that follows an acknowledged command, so it belongs after a successful Exchange;
// data must have room for n bytes.
bool AlgorithmRemote::ReadResultBlock(void* data, int32_t n)
{
    if (!m_sError.empty())
        return false;
    Source in(*m_pNotifier, kReadTimeoutMs);
    const worker::ReadOutcome outcome = worker::ReadBlock(in, data, n);
    if (!outcome.ok)
        RecordError(outcome.error);
    return outcome.ok;
}
