// One run of a filter as the start flow and the preview see it, wherever it runs: on threads of
// this process (InProcessRun over Algorithm<Kernel>) or in a worker process (RemoteRun over
// AlgorithmRemote). Both are used the same way: Start, Poll until it has ended, TakeError; Stop
// ends a run early and is what destruction does too.
//
// Threading: every call on the owner's thread; Finished comes from a thread of the run and only
// posts.
#pragma once

#include <memory>
#include <string>

#include "common/CImg.h"

class FilterRunCallbacks {
public:
    virtual ~FilterRunCallbacks() = default;
    // The run has ended; the owner polls to collect it.
    virtual void Finished() = 0;
};

template <class Params, class Settings>
class FilterRun {
public:
    virtual ~FilterRun() = default;

    // Views of the image and the mask (an empty mask: every pixel); the result is written into
    // the image's pixels. A run still going is stopped first.
    virtual void Start(const CImg& image, const CImg& mask, const Params& params, const Settings& settings) = 0;
    // True once the run has ended (the result, when it finished, is in the image; an error is left
    // for TakeError); false while it runs, with its progress in 0 … 1.
    virtual bool Poll(float& progress) = 0;
    // Takes the error text of the last run; true when there was one.
    virtual bool TakeError(std::string& text) = 0;
    // Ends a run and waits until it no longer touches the image; nothing when none runs.
    virtual void Stop() = 0;
    // Replaces the callbacks (and deletes the old ones); null for none.
    virtual void SetCallbacks(std::unique_ptr<FilterRunCallbacks> callbacks) = 0;
};
