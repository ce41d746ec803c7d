// A named pipe as the worker's are made: the server end overlapped, the other end opened for
// overlapped input/output too.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

struct PipePair {
    HANDLE server = INVALID_HANDLE_VALUE; // reads (inbound) or writes (outbound)
    HANDLE client = INVALID_HANDLE_VALUE; // the other direction

    explicit PipePair(bool serverReads, DWORD bufferBytes = 65536)
    {
        static int count = 0;
        const std::string name = "\\\\.\\pipe\\calmora-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(++count);
        server = CreateNamedPipeA(name.c_str(),
                                  (serverReads ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND) | FILE_FLAG_OVERLAPPED,
                                  PIPE_TYPE_BYTE | PIPE_WAIT, 1, bufferBytes, bufferBytes, 0, nullptr);
        EXPECT_NE(server, INVALID_HANDLE_VALUE);
        client = CreateFileA(name.c_str(), serverReads ? GENERIC_WRITE : GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
        EXPECT_NE(client, INVALID_HANDLE_VALUE);
    }
    ~PipePair()
    {
        CloseServer();
        CloseClient();
    }
    void CloseServer()
    {
        if (server != INVALID_HANDLE_VALUE)
            CloseHandle(server);
        server = INVALID_HANDLE_VALUE;
    }
    void CloseClient()
    {
        if (client != INVALID_HANDLE_VALUE)
            CloseHandle(client);
        client = INVALID_HANDLE_VALUE;
    }

    // A blocking write of the whole text on the client end.
    void Send(const std::string& text)
    {
        OVERLAPPED overlapped{};
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD written = 0;
        if (!WriteFile(client, text.data(), static_cast<DWORD>(text.size()), &written, &overlapped))
            GetOverlappedResult(client, &overlapped, &written, TRUE);
        CloseHandle(overlapped.hEvent);
        EXPECT_EQ(written, text.size());
    }
};
