// The few points where what the runner does is seen from outside, chosen by each kernel: the names
// of its threads, when the listener hears that a run has ended, the finished flag and the line with
// a run's whole time.
#pragma once

struct RunnerPolicy {
    // Format of a run thread's name with its index (%i), and of the name cut to the system's limit.
    const char* threadName;
    const char* shortThreadName;
    // Thread 0 sets the finished flag and calls Finished whenever it leaves Process, after a failure
    // or a cancellation too; otherwise Finished is called only after a normal return and the flag
    // stays down.
    bool bFinishedOnAnyEnd;
    // "Timing: took" with the run's seconds, printed once when IsRunning first sees it ended.
    bool bPrintRunTime;
};
