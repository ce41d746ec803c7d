// The host's own pixel work: the 16-bit scale conversion, the selection from a mask file and the
// composition of the output from the input file's samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "PngFixtures.h"
#include "filterhost/HostError.h"
#include "filterhost/PixelExchange.h"

namespace {

using filterhost::FileImage;
using filterhost::FileMode;

// The reference is computed in double, adding 0.5 and flooring, so halves would go up. For v = 1
// the exact value is 0.5000076, which gives 1. ASSERT stops at the first mismatch, so a broken
// formula does not print thousands of failures.
TEST(HostScale, RoundsEverySixteenBitValueToNearest)
{
    // The counter is 32 bits wide because a uint16_t would wrap from 65535 to 0 and the loop would
    // never end.
    for (uint32_t v = 0; v < 65536; ++v) {
        const double exact = v * 32768.0 / 65535.0;
        ASSERT_EQ(filterhost::ToHostScale(static_cast<uint16_t>(v)), static_cast<uint16_t>(std::floor(exact + 0.5)))
            << v;
    }
    // The top value needs the full unsigned 16 bits: 32768 does not fit an int16_t.
    EXPECT_EQ(filterhost::ToHostScale(65535), 32768);
}

// Builds a grey image one row high whose width is the number of samples, so sample i is also pixel
// i. The size, depth and mode are set before Allocate, which takes no arguments and so can only
// work from the fields.
FileImage OnePixelRow(int depth, std::vector<uint16_t> samples)
{
    FileImage image;
    image.width = static_cast<int>(samples.size());
    image.height = 1;
    image.depth = depth;
    image.mode = FileMode::Grey;
    image.Allocate();
    for (size_t i = 0; i < samples.size(); ++i) {
        if (depth == 16)
            reinterpret_cast<uint16_t*>(image.pixels.get())[i] = samples[i];
        else
            image.pixels[i] = static_cast<uint8_t>(samples[i]);
    }
    return image;
}

// The index counts samples, not bytes: at depth 16, sample i lies at bytes 2i and 2i + 1.
uint16_t Sample(const FileImage& image, size_t i)
{
    return image.depth == 16 ? reinterpret_cast<const uint16_t*>(image.pixels.get())[i] : image.pixels[i];
}

// One composition of a single grey sample. `in` and `expected` are on the file's scale; at depth 8
// `result` is too, because only 16-bit samples have a separate host scale.
struct ComposeCase {
    const char* what;
    int depth;
    uint16_t in;
    uint16_t result; // on the host's scale
    uint8_t mask;
    uint16_t expected;
};

class ComposeSample : public testing::TestWithParam<ComposeCase> {};

// MakeHostBuffer supplies a buffer of the right layout, and its only sample is then overwritten
// with c.result to play the part of a plug-in's output. The value goes in unconverted, so cases
// can use numbers above 32768 that ToHostScale never returns.
TEST_P(ComposeSample, FollowsTheCompositionRule)
{
    const ComposeCase c = GetParam();
    const FileImage in = OnePixelRow(c.depth, {c.in});
    filterhost::HostBuffer result = filterhost::MakeHostBuffer(in);
    if (c.depth == 16)
        reinterpret_cast<uint16_t*>(result.data.get())[0] = c.result;
    else
        result.data[0] = static_cast<uint8_t>(c.result);
    const uint8_t mask[1] = {c.mask};
    // The buffer is handed over by move, so only `out` is looked at from here on.
    const FileImage out = filterhost::ComposeOutput(in, std::move(result), mask);
    EXPECT_EQ(Sample(out, 0), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Rule, ComposeSample,
    testing::Values(
        // 16-bit: 1 → host 1 → back 2 would be wrong; an unchanged host sample keeps the file's.
        ComposeCase{"16-bit untouched keeps the file sample", 16, 1, 1, 255, 1},
        ComposeCase{"16-bit untouched odd value", 16, 40001, filterhost::ToHostScale(40001), 200, 40001},
        ComposeCase{"16-bit unselected", 16, 1000, 30000, 0, 1000},
        ComposeCase{"16-bit full selection converts once", 16, 0, 16384, 255, 32768}, // 16384 × 65535/32768 = 32767.5
        ComposeCase{"16-bit top of the host scale", 16, 0, 32768, 255, 65535},
        ComposeCase{"16-bit above the host scale clamps", 16, 0, 40000, 255, 65535},
        ComposeCase{"16-bit above the host scale, half selected", 16, 0, 40000, 128, 32896}, // 65535 × 128/255 + .5
        ComposeCase{"16-bit half selection, one rounding", 16, 100, 1, 128, 51}, // 100 + (2.0000305 − 100) × 128/255
        ComposeCase{"8-bit unselected", 8, 10, 200, 0, 10}, ComposeCase{"8-bit full selection", 8, 10, 200, 255, 200},
        ComposeCase{"8-bit partial", 8, 10, 200, 128, 105},           // 10 + 190 × 128/255 = 105.37
        ComposeCase{"8-bit partial rounds up", 8, 0, 255, 1, 1},      // 0 + 255/255 = 1
        ComposeCase{"8-bit partial downwards", 8, 200, 0, 64, 150})); // 200 − 200 × 64/255 = 149.8

// The 65536 file values share only 32769 host values, so converting back cannot restore them all:
// file sample 1 becomes host 1, which converts back to 1.99997 and rounds to 2. The images can be
// identical only if the file's own sample is used wherever the host sample did not change. The
// null mask applies no selection.
TEST(Compose, UntouchedSixteenBitImageComesBackIdentical)
{
    // Every 16-bit value through the host scale and back, with the plug-in changing nothing.
    std::vector<uint16_t> all(65536);
    for (uint32_t v = 0; v < 65536; ++v)
        all[v] = static_cast<uint16_t>(v);
    const FileImage in = OnePixelRow(16, all);
    const FileImage out = filterhost::ComposeOutput(in, filterhost::MakeHostBuffer(in), nullptr);
    EXPECT_EQ(std::memcmp(in.pixels.get(), out.pixels.get(), in.ByteCount()), 0);
}

// An image taken into the host buffer without a selection: 8 bits hand their storage over (no
// copy), 16 bits keep their samples, from which the untouched ones come back exactly.
TEST(Compose, ImageTakenIntoTheBufferComesBackWithoutACopyAt8Bits)
{
    for (const int depth : {8, 16}) {
        SCOPED_TRACE(depth);
        FileImage in = OnePixelRow(depth, {0, 1, 254, 255, 40001});
        const FileImage original = OnePixelRow(depth, {0, 1, 254, 255, 40001});
        const uint8_t* storage = in.pixels.get();
        filterhost::HostBuffer buffer = filterhost::TakeHostBuffer(in);
        EXPECT_EQ(buffer.data.get() == storage, depth == 8);
        EXPECT_EQ(in.pixels == nullptr, depth == 8);
        const FileImage out = filterhost::ComposeOutput(in, std::move(buffer), nullptr);
        EXPECT_EQ(std::memcmp(original.pixels.get(), out.pixels.get(), original.ByteCount()), 0);
    }
}

// Samples are interleaved, so pixel (x, y) has its grey at 2 × (y × 4 + x) and its alpha right
// after it. Full alpha over zero grey shows up as a selected pixel if alpha is ever used.
TEST(Selection, ScalesSixteenBitMasksIgnoresAlphaAndBoundsTheSelection)
{
    FileImage mask;
    mask.width = 4;
    mask.height = 3;
    mask.depth = 16;
    mask.mode = FileMode::GreyAlpha;
    mask.Allocate();
    auto* s = reinterpret_cast<uint16_t*>(mask.pixels.get());
    for (int i = 0; i < 12; ++i) {
        s[2 * i] = 0;
        s[2 * i + 1] = 65535; // alpha: ignored
    }
    s[2 * (1 * 4 + 1)] = 65535; // (1, 1) fully selected
    s[2 * (1 * 4 + 2)] = 129;   // (2, 1): 129 × 255/65535 = 0.502 → 1, still selected
    s[2 * (2 * 4 + 2)] = 128;   // (2, 2): 0.498 → 0
    const filterhost::Selection sel = filterhost::MakeSelection(mask, 4, 3, "m.png");
    EXPECT_EQ(sel.data[1 * 4 + 1], 255);
    EXPECT_EQ(sel.data[1 * 4 + 2], 1);
    EXPECT_EQ(sel.data[2 * 4 + 2], 0);
    EXPECT_EQ(sel.data[0], 0);
    // The order is top, left, bottom, right with the last two exclusive: row 1, columns 1 and 2.
    // Pixel (2, 2) is not zero in the file but scales to 0, so the bottom stays at 2; the bounds
    // follow the scaled values.
    EXPECT_EQ(sel.bounds, (filterhost::Rect{1, 1, 2, 3}));
}

// The selection is asked for at 4 x 3, so the 5-wide mask fails on size alone and the RGB one on
// mode alone.
TEST(Selection, RefusesWhatCannotBeASelection)
{
    struct Case {
        FileImage mask;
        const char* named;
    };
    std::vector<Case> cases;
    cases.push_back({fixtures::Pattern(4, 3, FileMode::RGB, 8), "RGB"});
    cases.push_back({fixtures::Pattern(5, 3, FileMode::Grey, 8), "5 x 3"});
    FileImage zero = fixtures::Pattern(4, 3, FileMode::Grey, 8);
    std::memset(zero.pixels.get(), 0, zero.ByteCount());
    cases.push_back({std::move(zero), "selects nothing"});
    for (const Case& c : cases) {
        try {
            filterhost::MakeSelection(c.mask, 4, 3, "m.png");
            ADD_FAILURE() << c.named << ": accepted";
        } catch (const filterhost::HostError& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
            // rfind starting at position 0 can match only at the start, so this requires the
            // message to begin with the file name.
            EXPECT_EQ(std::string(e.what()).rfind("m.png", 0), 0u) << e.what();
        }
    }
}

} // namespace
