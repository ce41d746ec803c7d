#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "algorithm/Team.h"
#include "common/Diagnostics.h"

namespace {

// Counts the "cancelled" lines printed while it lives.
class CancelledLines {
public:
    CancelledLines()
    {
        SetDiagnosticSink([this](std::string_view line) { m_iCount += line == "cancelled\n"; });
    }
    ~CancelledLines() { SetDiagnosticSink({}); }
    int Count() const { return m_iCount; }

private:
    int m_iCount = 0;
};

} // namespace

// Chunks cover every line once (a short last chunk included); a pass whose work answers a number
// counts it as progress; the abort flag stops a stopping pass before its first chunk, says so once
// when asked to and reports the cut, and never touches a pass that must land whole.
TEST(SharedLines, ChunksProgressAndAbortRules)
{
    const struct {
        int32_t lines, chunk;
        bool abort;
        PassRules rules;
        bool counts; // the work answers its line count
        int visited, progress, cancelled;
        bool cut;
    } cases[] = {
        {10, 4, false, PassRules{}, false, 10, 0, 0, false}, {10, 4, false, kStopQuietly, true, 10, 10, 0, false},
        {1, 8, false, PassRules{}, true, 1, 1, 0, false},    {0, 8, false, PassRules{}, false, 0, 0, 0, false},
        {10, 4, true, PassRules{}, true, 0, 0, 1, true},     {10, 4, true, kStopQuietly, false, 0, 0, 0, true},
        {10, 4, true, kNeverStop, true, 10, 0, 0, false}, // a write-back counts no progress either
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " lines in chunks of " << c.chunk
                                        << (c.abort ? ", aborted" : ""));
        SoloTeam team;
        team.SetAbort(c.abort);
        std::vector<int> seen(static_cast<size_t>(c.lines));
        CancelledLines log;
        auto visit = [&](int32_t first, int32_t count) {
            ASSERT_LE(count, c.chunk);
            for (int32_t y = first; y < first + count; ++y)
                ++seen[static_cast<size_t>(y)];
        };
        bool cut;
        if (c.counts)
            cut = SharedLines(
                team, c.lines, c.chunk,
                [&](int32_t first, int32_t count) {
                    visit(first, count);
                    return static_cast<uint32_t>(count);
                },
                c.rules);
        else
            cut = SharedLines(team, c.lines, c.chunk, visit, c.rules);
        int visited = 0;
        for (int n : seen) {
            EXPECT_LE(n, 1);
            visited += n;
        }
        EXPECT_EQ(visited, c.visited);
        EXPECT_EQ(team.Progress(), static_cast<uint32_t>(c.progress));
        EXPECT_EQ(log.Count(), c.cancelled);
        EXPECT_EQ(cut, c.cut);
        EXPECT_EQ(team.CutShort(), c.cut);
    }
}

// A row-counted stage counts one step per row and stops at the row where its work answers false.
TEST(ForEachRow, CountsRowsAndStopsWhereTheWorkSaysSo)
{
    for (int stopAt : {-1, 0, 7}) {
        SCOPED_TRACE(stopAt);
        SoloTeam team;
        team.ResetRows(20);
        CancelledLines log;
        int rows = 0;
        ForEachRow(team, [&](int y) {
            ++rows;
            return y != stopAt;
        });
        EXPECT_EQ(rows, stopAt < 0 ? 20 : stopAt + 1);
        EXPECT_EQ(team.Progress(), static_cast<uint32_t>(rows));
        EXPECT_EQ(log.Count(), stopAt < 0 ? 0 : 1);
    }
}
