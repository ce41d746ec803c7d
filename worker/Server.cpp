#include "worker/Server.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

#include "calmora/SmoothingKernel.h"
#include "common/Diagnostics.h"
#include "common/Exception.h"
#include "common/Helpers.h"
#include "common/PipeWrite.h"
#include "common/ReadNotifier.h"
#include "common/SystemErrorText.h"
#include "worker/GatheringSink.h"
#include "worker/Protocol.h"

namespace worker {

namespace {

// The two things the loop waits for. Set from other threads, taken (auto-reset) by the loop.
class ServerEvents {
public:
    enum class Event { RunEnded, CommandReady };

    void SetRunEnded() { Set(m_bRunEnded); }
    void SetCommandReady() { Set(m_bCommandReady); }

    // The end of a run is taken first when both are set.
    Event Wait()
    {
        std::unique_lock lock(m_Mutex);
        m_Cv.wait(lock, [this] { return m_bRunEnded || m_bCommandReady; });
        if (m_bRunEnded) {
            m_bRunEnded = false;
            return Event::RunEnded;
        }
        m_bCommandReady = false;
        return Event::CommandReady;
    }

private:
    void Set(bool& flag)
    {
        {
            std::lock_guard lock(m_Mutex);
            flag = true;
        }
        // Outside the lock, so that the loop it wakes does not wait for it.
        m_Cv.notify_all();
    }

    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    bool m_bRunEnded = false;
    bool m_bCommandReady = false;
};

// Runner thread 0: only signals.
class RunEndedCallbacks : public AlgorithmCallbacks {
public:
    explicit RunEndedCallbacks(ServerEvents& events) : m_Events(events) {}
    void Finished() override { m_Events.SetRunEnded(); }

private:
    ServerEvents& m_Events;
};

// Notifier thread: only signals.
class CommandReadyCallback : public ReadNotifier::Callback {
public:
    explicit CommandReadyCallback(ServerEvents& events) : m_Events(events) {}
    void ReadNotification(ReadNotifier&) override { m_Events.SetCommandReady(); }

private:
    ServerEvents& m_Events;
};

// The command stream, read through the notifier without a time limit. The client has gone when a
// read fails: the process ends.
class CommandSource : public ByteSource {
public:
    explicit CommandSource(ReadNotifier& notifier) : m_Notifier(notifier) {}
    bool ReadExact(void* data, size_t n) override
    {
        auto* bytes = static_cast<uint8_t*>(data);
        while (n > 0) {
            const int chunk = static_cast<int>(std::min<size_t>(n, INT_MAX));
            const int got = m_Notifier.Read(bytes, chunk, -1);
            if (got <= 0) {
                const int error = got < 0 ? LastSystemError() : kSystemErrorBrokenPipe;
                UserMessage("Error reading from control pipe: %i %s\n", error, SystemErrorText(error).c_str());
                std::_Exit(1);
            }
            bytes += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }

private:
    ReadNotifier& m_Notifier;
};

// The response stream: blocking writes until every byte is out. A failed write ends the process.
class ResponseSink : public ByteSink {
public:
    explicit ResponseSink(PipeHandle pipe) : m_Pipe(pipe) {}
    bool WriteAll(const void* data, size_t n) override { return Write(data, n, false); }
    bool WriteAllStable(const void* data, size_t n) override { return Write(data, n, true); }

private:
    bool Write(const void* data, size_t n, bool byReference)
    {
        const int error = WriteToPipe(m_Pipe, data, n, byReference);
        if (error != 0) {
            UserMessage("Error writing to control pipe: %s\n", SystemErrorText(error).c_str());
            std::_Exit(1);
        }
        return true;
    }

    PipeHandle m_Pipe;
};

class Server {
public:
    Server(PipeHandle commands, PipeHandle responses) : m_Pipe(responses), m_Response(m_Pipe)
    {
        Log("Worker: starting\n");
        m_Algorithm.SetCallbacks(std::make_unique<RunEndedCallbacks>(m_Events));
        m_pNotifier = std::make_unique<ReadNotifier>(commands, std::make_unique<CommandReadyCallback>(m_Events));
    }

    ~Server()
    {
        Log("Worker: shutting down\n");
        // The notifier first; the runner (a member declared after the images) goes before them.
        m_pNotifier.reset();
    }

    void Loop()
    {
        CommandSource commands(*m_pNotifier);
        for (;;) {
            m_pNotifier->Notify();
            if (m_Events.Wait() == ServerEvents::Event::RunEnded) {
                Log("Worker: sending RESP_STATE_CHANGED\n");
                WriteStateChanged(m_Response);
                m_Response.Flush();
                continue;
            }

            int32_t code = 0;
            ReadCommandCode(commands, code);
            if (code != CMD_GET_STATE)
                Log("Worker: got command %i\n", code);

            std::string error;
            m_Algorithm.GetError(error);
            if (error.empty())
                error = std::move(m_sStartError);
            if (!error.empty()) {
                // The command's payload is not read: the worker cannot serve on after a failed run.
                RespondWithError(error);
                m_Algorithm.Cancel();
                return;
            }
            const bool serveOn = Serve(code, commands);
            m_Response.Flush();
            if (!serveOn)
                return;
        }
    }

private:
    // Answers one command; false when the loop must end.
    bool Serve(int32_t code, ByteSource& commands)
    {
        switch (code) {
        case CMD_START:
            return Start(commands);
        case CMD_GET_STATE:
            WriteState(m_Response, m_Algorithm.GetRunner().IsFinished(), calmora::WorkerProgress(m_Algorithm));
            return true;
        case CMD_GET_RESULT:
            Log("Worker: responding to CMD_GET_RESULT\n");
            if (m_Algorithm.GetRunner().IsFinished()) {
                WriteDone(m_Response, CMD_GET_RESULT);
                // The client may send its next CMD_START before it has read all of this: the write
                // leaves none of the buffer's pages in the pipe when it returns, so the next
                // payload may land in the same buffer.
                WriteStableBlock(m_Response, m_Source.pixels.Data(), static_cast<int32_t>(m_Source.ByteCount()));
            } else {
                WriteError(m_Response, "Received CMD_GET_RESULT while still working");
            }
            return true;
        case CMD_RESET:
            Log("%.3f: Worker: responding to CMD_RESET\n", SecondsNow());
            m_Algorithm.Cancel();
            Log("%.3f: Worker: CMD_RESET finished\n", SecondsNow());
            WriteDone(m_Response, CMD_RESET);
            return true;
        case CMD_SHUTDOWN:
            Log("Worker: responding to CMD_SHUTDOWN\n");
            m_Algorithm.Cancel();
            WriteDone(m_Response, CMD_SHUTDOWN);
            return false;
        default:
            return true; // unknown codes get no answer
        }
    }

    bool Start(ByteSource& commands)
    {
        Log("Worker: responding to CMD_START\n");
        // The old run still reads the images that the payload replaces.
        m_Algorithm.Cancel();
        DecodeResult decoded;
        try {
            decoded = ReadStartPayload(commands, m_Algorithm.m_Params, m_Algorithm.m_Settings, m_Source, m_Mask);
        } catch (const std::bad_alloc&) {
            decoded = DecodeResult{DecodeStatus::Malformed,
                                   StringPrintf("CMD_START: out of memory for an image of %ix%i", m_Source.header.width,
                                                m_Source.header.height)};
        }
        if (decoded.status != DecodeStatus::Ok) {
            // Where the next command would start is unknown after a refused header.
            RespondWithError(decoded.text);
            return false;
        }

        const ImageHeader& s = m_Source.header;
        m_SourceView.Wrap(m_Source.pixels.Data(), s.width, s.height, s.bytesPerSample, s.channels, s.stride);
        const ImageHeader& m = m_Mask.header;
        if (m_Mask.Empty())
            m_MaskView.Wrap(nullptr, 0, 0, 0, 0, 0);
        else
            m_MaskView.Wrap(m_Mask.pixels.Data(), m.width, m.height, m.bytesPerSample, m.channels, m.stride);
        m_Algorithm.SetImage(m_SourceView);
        m_Algorithm.SetMask(m_MaskView);
        Log("Worker: got image data: %ix%i\n", s.width, s.height);
        WriteDone(m_Response, CMD_START);
        m_Response.Flush();
        Log("Worker: Starting processing\n");
        try {
            m_Algorithm.Run();
        } catch (const std::bad_alloc&) {
            m_sStartError = kOutOfMemoryText;
        } catch (const std::exception& e) {
            // RESP_DONE is out already: the refusal is reported at the next command, like a failed run.
            m_sStartError = e.what();
        }
        return true;
    }

    void RespondWithError(const std::string& text)
    {
        Log("Worker: responded with error \"%s\"\n", text.c_str());
        WriteError(m_Response, text);
        m_Response.Flush();
    }

    ServerEvents m_Events;
    ResponseSink m_Pipe;
    // Every response leaves in one write when it is complete (Flush), its pixels aside.
    GatheringSink m_Response;
    ReceivedImage m_Source;
    ReceivedImage m_Mask;
    CImg m_SourceView; // views of the two images for the runner
    CImg m_MaskView;
    std::string m_sStartError;
    calmora::Algorithm m_Algorithm;
    std::unique_ptr<ReadNotifier> m_pNotifier;
};

} // namespace

void RunServer(PipeHandle commands, PipeHandle responses)
{
    Server server(commands, responses);
    server.Loop();
}

} // namespace worker
