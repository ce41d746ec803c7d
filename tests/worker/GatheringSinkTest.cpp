#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "worker/GatheringSink.h"

using namespace worker;

namespace {

// Records every write it is handed, and can be told to refuse them.
class WriteLog : public ByteSink {
public:
    struct Write {
        size_t bytes;
        bool stable;
    };
    bool WriteAll(const void* data, size_t n) override { return Take(data, n, false); }
    bool WriteAllStable(const void* data, size_t n) override { return Take(data, n, true); }

    std::vector<Write> writes;
    std::vector<uint8_t> bytes;
    bool refuse = false;

private:
    bool Take(const void* data, size_t n, bool stable)
    {
        if (refuse)
            return false;
        writes.push_back({n, stable});
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + n);
        return true;
    }
};

constexpr size_t kAll = GatheringSink::kGatherBytes;

} // namespace

// Whatever the sizes, the bytes leave in the order written; small ones together, large ones (and
// stable ones of more than a page, still as stable) straight through once the gathered ones before
// them are out.
TEST(GatheringSink, BytesLeaveInOrderSmallOnesTogether)
{
    struct Piece {
        size_t bytes;
        bool stable;
    };
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        std::vector<WriteLog::Write> expected;
    };
    const Case cases[] = {
        {"a response", {{4, false}, {4, false}, {4, false}, {1, false}, {4, false}}, {{17, false}}},
        {"a small image with its command", {{96, false}, {48, true}, {20, false}}, {{164, false}}},
        {"an image's pixels of more than a page",
         {{96, false}, {4097, true}, {20, false}},
         {{96, false}, {4097, true}, {20, false}}},
        {"a large copied block", {{4, false}, {kAll + 1, false}}, {{4, false}, {kAll + 1, false}}},
        {"pieces that overflow the gathering",
         {{kAll - 8, false}, {16, true}, {4, false}},
         {{kAll - 8, false}, {20, false}}},
        {"exactly full", {{kAll - 4, false}, {4, false}}, {{kAll, false}}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteLog out;
        GatheringSink sink(out);
        std::vector<uint8_t> written;
        for (const Piece& piece : c.pieces) {
            std::vector<uint8_t> data(piece.bytes);
            for (size_t i = 0; i < data.size(); ++i)
                data[i] = static_cast<uint8_t>(written.size() + i * 13);
            written.insert(written.end(), data.begin(), data.end());
            ASSERT_TRUE(piece.stable ? sink.WriteAllStable(data.data(), data.size())
                                     : sink.WriteAll(data.data(), data.size()));
        }
        ASSERT_TRUE(sink.Flush());
        EXPECT_EQ(out.bytes, written);
        ASSERT_EQ(out.writes.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(out.writes[i].bytes, c.expected[i].bytes) << "write " << i;
            EXPECT_EQ(out.writes[i].stable, c.expected[i].stable) << "write " << i;
        }
    }
}

// A message whose write failed is gone: the next message does not carry its bytes.
TEST(GatheringSink, AFailedWriteLeavesNothingForTheNextMessage)
{
    WriteLog out;
    GatheringSink sink(out);
    const std::string first = "first", second = "second";
    ASSERT_TRUE(sink.WriteAll(first.data(), first.size()));
    out.refuse = true;
    EXPECT_FALSE(sink.Flush());
    std::vector<uint8_t> large(kAll + 1, 7);
    ASSERT_TRUE(sink.WriteAll(first.data(), first.size()));
    EXPECT_FALSE(sink.WriteAllStable(large.data(), large.size()));
    out.refuse = false;
    ASSERT_TRUE(sink.WriteAll(second.data(), second.size()));
    ASSERT_TRUE(sink.Flush());
    EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.end()), second);
}
