// The progress dialog as the start flow sees it: a view that polls a task every 50 ms, shows its
// progress, and offers Cancel. The first polls come sooner (ProgressPollDelay), so that a short
// run is not kept waiting for the first tick. The console view (posix/ConsoleProgressView.h) serves hosts
// without a display; a dialog toolkit implements the same interface with its progress dialog.
#pragma once

// What the view polls. Both calls come from the view's thread (the host's thread).
class ProgressTask {
public:
    virtual ~ProgressTask() = default;
    // Once, when the view opens.
    virtual void Start() = 0;
    // At every tick: true when the run has ended (finished or failed; the flow reads the error
    // afterwards), else false with the progress in 0 … 1.
    virtual bool Poll(float& progress) = 0;
};

class ProgressView {
public:
    virtual ~ProgressView() = default;
    // Runs until the task ends (true) or the user cancels (false). caption: "Removing noise..."
    // or "Sharpening...".
    virtual bool Run(ProgressTask& task, const char* caption) = 0;
};

constexpr int kProgressPollMilliseconds = 50;

// The wait before poll n (0 for the first): none before the first, then 1, 2, 4 … ms up to the
// 50 ms tick. A run that ends after t ms is seen before about 2t ms have passed, however short.
constexpr int ProgressPollDelay(int poll)
{
    int delay = poll > 0 ? 1 : 0;
    for (int n = 1; n < poll && delay < kProgressPollMilliseconds; ++n)
        delay *= 2;
    return delay < kProgressPollMilliseconds ? delay : kProgressPollMilliseconds;
}
// The progress bar's range is 0 … kProgressRange; its position the integer part of progress × range.
constexpr int kProgressRange = 1000;
