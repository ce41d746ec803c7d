// The block step on one thread through a SoloTeam, without the runner: its result, its progress
// count and its behaviour when the run is aborted before or between its two sweeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "acutix/PreparedSharpen.h"
#include "acutix/SharpenBlockStep.h"
#include "acutix/SharpenKernel.h"
#include "algorithm/BlockQueue.h"
#include "algorithm/Team.h"
#include "common/CImg.h"
#include "common/CImgF.h"
#include "common/Diagnostics.h"
#include "common/Exception.h"
#include "support/TestImages.h"

using namespace acutix;

namespace {

SharpenParameters WithGamma(float gamma)
{
    SharpenParameters p;
    p.radius = 3.0f;
    p.amount_plus = 2.0f;
    p.amount_minus = 1.5f;
    p.gamma = gamma;
    return p;
}

// One block step's working state: the source, a one-block queue over it and the step's images.
struct Step {
    Step(const CImg& input, const SharpenParameters& params) : source(testsupport::Copy(input))
    {
        prepared = PrepareSharpen(params);
        queue.Setup(source, prepared.border);
        queue.SaveBorders();
        const OuterRect& o = queue.Outer(0);
        const InnerRect& in = queue.Inner(0);
        result.Resize(o.width, o.height, std::max(4, source.m_iChannels));
        staged.Allocate(in.width, in.height, source.m_iBytesPerSample, source.m_iChannels);
        std::memset(staged.m_pData, 0xA5, staged.ByteCount());
    }

    void Run(Team& team) { SharpenBlockStep(team, queue, 0, source, result, staged, prepared, buffers); }

    CImg source;
    PreparedSharpen prepared;
    BlockQueue queue;
    CImgF result;
    CImg staged;
    SharpenBuffers buffers;
};

// Counts "cancelled" lines; sets the team's abort flag when a line starts with `abortAt`.
class AbortOnLine {
public:
    AbortOnLine(SoloTeam& team, std::string abortAt) : m_Team(team), m_sAbortAt(std::move(abortAt))
    {
        SetDiagnosticSink([this](std::string_view line) {
            if (line == "cancelled\n")
                ++m_iCancelled;
            if (!m_sAbortAt.empty() && line.substr(0, m_sAbortAt.size()) == m_sAbortAt)
                m_Team.SetAbort(true);
        });
    }
    ~AbortOnLine() { SetDiagnosticSink({}); }
    int Cancelled() const { return m_iCancelled; }

private:
    SoloTeam& m_Team;
    std::string m_sAbortAt;
    int m_iCancelled = 0;
};

} // namespace

// On one thread the step gives what the whole run gives (the same block, staged then written back),
// and counts one progress step per line of every checked pass: the figure the progress bar divides by.
TEST(SharpenBlockStepSolo, StagesTheRunsResultAndCountsEveryLine)
{
    const struct {
        int width, height, channels, bytes;
        float gamma;
    } cases[] = {
        {37, 29, 4, 1, 2.2f},
        {45, 21, 3, 2, 1.0f},
        {23, 31, 5, 1, 1.8f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.channels << " gamma " << c.gamma);
        const CImg input = testsupport::Pattern(c.width, c.height, c.channels, c.bytes);
        const SharpenParameters params = WithGamma(c.gamma);

        CImg whole = testsupport::Copy(input);
        acutix::Algorithm alg;
        alg.m_Params = params;
        alg.m_Settings.threads = 1;
        alg.SetImage(whole);
        alg.Run();
        ASSERT_TRUE(testsupport::WaitForEnd(alg));
        std::string error;
        ASSERT_FALSE(alg.GetError(error)) << error;

        Step step(input, params);
        SoloTeam team;
        step.Run(team);
        ASSERT_EQ(step.queue.Count(), 1);
        const InnerRect& in = step.queue.Inner(0);
        ASSERT_EQ(in.width, c.width);
        ASSERT_EQ(in.height, c.height);
        EXPECT_TRUE(testsupport::SameBytes(step.staged, whole));
        EXPECT_TRUE(testsupport::SameBytes(step.source, input)); // the step only reads the source

        const uint32_t H = static_cast<uint32_t>(step.queue.Outer(0).height);
        const uint32_t W = static_cast<uint32_t>(step.queue.Outer(0).width);
        EXPECT_EQ(team.Progress(), (c.gamma != 1.0f ? 2 * H : 0) + H + W + H + H);
    }
}

// An abort before the step stops both sweeps; one between them stops the column sweep only. Each
// checked pass that was stopped says "cancelled" once, the step throws, and nothing is staged.
TEST(SharpenBlockStepSolo, AbortStopsTheRemainingSweepsAndStagesNothing)
{
    const struct {
        const char* abortAt; // "" aborts before the step
        float gamma;
        int cancelled;
        bool rowsCounted;
    } cases[] = {
        {"", 2.2f, 6, false},      // power, rows, columns, inverse power, limit, combine
        {"", 1.0f, 4, false},      // rows, columns, limit, combine
        {"xxx 2:", 2.2f, 4, true}, // columns, inverse power, limit, combine
        {"xxx 2:", 1.0f, 3, true},
    };
    const CImg input = testsupport::Pattern(33, 26, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "abort at '" << c.abortAt << "' gamma " << c.gamma);
        Step step(input, WithGamma(c.gamma));
        const CImg untouched = testsupport::Copy(step.staged);
        SoloTeam team;
        team.SetAbort(c.abortAt[0] == '\0');
        AbortOnLine log(team, c.abortAt);
        EXPECT_THROW(step.Run(team), AbortedException);
        EXPECT_EQ(log.Cancelled(), c.cancelled);
        EXPECT_TRUE(testsupport::SameBytes(step.staged, untouched));
        const uint32_t H = static_cast<uint32_t>(step.queue.Outer(0).height);
        EXPECT_EQ(team.Progress(), c.rowsCounted ? (c.gamma != 1.0f ? 2 * H : H) : 0u);
    }
}
