// The server loop of Calmora-helper: one smoothing runner for the worker's whole life, one command
// at a time from the command stream, responses on the response stream, and RESP_STATE_CHANGED on
// its own whenever a run ends.
//
// Threads: the calling (main) thread runs the loop and is the only writer of the response stream;
// the notifier's thread makes every read of the command stream; the runner's thread 0 signals the
// end of a run.
#pragma once

#include "common/PipeHandle.h"

namespace worker {

// Returns when the loop ends (CMD_SHUTDOWN, or a failed run reported). A failed read or write on
// either stream ends the process with exit code 1.
void RunServer(PipeHandle commands, PipeHandle responses);

} // namespace worker
