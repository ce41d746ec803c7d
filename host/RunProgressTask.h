// The progress view's task for a filter's final run: the view opens, the run starts, and every
// poll asks the run. Where the run happens is the run's own business.
#pragma once

#include "algorithm/FilterRun.h"
#include "host/ProgressView.h"

template <class Params, class Settings>
class RunProgressTask : public ProgressTask {
public:
    RunProgressTask(FilterRun<Params, Settings>& run, const CImg& image, const CImg& mask, const Params& params,
                    const Settings& settings)
        : m_Run(run), m_Image(image), m_Mask(mask), m_Params(params), m_Settings(settings)
    {
    }
    void Start() override { m_Run.Start(m_Image, m_Mask, m_Params, m_Settings); }
    bool Poll(float& progress) override { return m_Run.Poll(progress); }

private:
    FilterRun<Params, Settings>& m_Run;
    const CImg& m_Image;
    const CImg& m_Mask;
    const Params& m_Params;
    const Settings& m_Settings;
};
