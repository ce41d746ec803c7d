// The Exif block taken apart and put together again: the entries of every directory in this
// machine's byte order from either of a block's, what points into the stream left out, and a
// damaged block named or its damaged entry left out.
#include <gtest/gtest.h>

#include <functional>

#include "ExifFixtures.h"
#include "filterhost/ExifBlock.h"

namespace {

using filterhost::ExifBlock;
using filterhost::ExifDamaged;
using filterhost::ExifEntry;

const ExifEntry* Find(const std::vector<ExifEntry>& entries, uint16_t tag)
{
    for (const ExifEntry& e : entries)
        if (e.tag == tag)
            return &e;
    return nullptr;
}

TEST(ExifBlock, EntriesOfEveryDirectoryAreReadInEitherByteOrderAndBuiltAgain)
{
    for (const bool big : {true, false}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const ExifBlock block = filterhost::ParseExifBlock(fixtures::CameraExif(big));
        EXPECT_EQ(block.damagedEntries, 0);
        ASSERT_EQ(block.primary.size(), 4u) << "the pointers are not entries";
        ASSERT_NE(Find(block.primary, 0x010F), nullptr);
        EXPECT_EQ(Find(block.primary, 0x010F)->Text(), "Camera maker");
        EXPECT_EQ(Find(block.primary, 0x0112)->Number(0), 6);
        EXPECT_EQ(Find(block.primary, 0x0201), nullptr) << "the thumbnail's directory is not kept";

        ASSERT_EQ(block.exif.size(), 8u) << "the interoperability pointer is not kept";
        EXPECT_DOUBLE_EQ(Find(block.exif, 0x829A)->Number(0), 1.0 / 250);
        EXPECT_EQ(Find(block.exif, 0x8827)->Number(0), 400);
        EXPECT_DOUBLE_EQ(Find(block.exif, 0x9204)->Number(0), -2.0 / 3);
        EXPECT_EQ(Find(block.exif, 0x927C)->value,
                  std::vector<uint8_t>({'M', 'a', 'k', 'e', 'r', 0, 'n', 'o', 't', 'e'}));
        EXPECT_EQ(Find(block.exif, 0x9003)->Text(), "2026:12:31 23:59:58");

        ASSERT_EQ(block.gps.size(), 3u);
        EXPECT_DOUBLE_EQ(Find(block.gps, 0x0002)->Number(2), 12.34);
        EXPECT_EQ(Find(block.gps, 0x0000)->Number(1), 3);

        const ExifBlock again = filterhost::ParseExifBlock(filterhost::BuildExifBlock(block));
        EXPECT_EQ(fixtures::ExifDifference(block, again), "");
        for (const auto* list : {&again.primary, &again.exif, &again.gps})
            for (const ExifEntry& e : *list) {
                const std::vector<ExifEntry>& from = list == &again.primary ? block.primary
                                                     : list == &again.exif  ? block.exif
                                                                            : block.gps;
                ASSERT_NE(Find(from, e.tag), nullptr);
                EXPECT_EQ(e.value, Find(from, e.tag)->value) << "tag " << e.tag << ": not the same bytes";
                EXPECT_EQ(e.type, Find(from, e.tag)->type);
            }
    }
}

// A block of a picture directory with one text and one exposure time, damaged in one place.
struct DamageCase {
    const char* name;
    std::function<void(std::vector<uint8_t>& payload)> damage; // on the payload, "Exif\0\0" included
    const char* message;                                       // what is named; null: one entry left out
};

std::vector<uint8_t> SmallBlock(uint32_t exposureOffset = 0)
{
    fixtures::ExifMaker m(true);
    fixtures::RawEntry exposure = fixtures::Rationals(0x829A, {1, 60});
    exposure.valueOffset = exposureOffset;
    const uint32_t exif = m.Directory({exposure});
    m.First(m.Directory({fixtures::Text(0x010F, "Maker"), fixtures::Pointer(0x8769, exif)}));
    return m.Payload();
}

TEST(ExifBlock, ADamagedBlockIsNamedAndADamagedEntryLeftOut)
{
    constexpr size_t kStream = 6; // "Exif\0\0"
    const DamageCase cases[] = {
        {"NoExifMark", [](auto& p) { p[0] = 'X'; }, "it does not start with \"Exif\""},
        {"NoByteOrder", [](auto& p) { p[kStream] = 'X'; }, "it does not start with a TIFF byte order mark"},
        {"Not42", [](auto& p) { p[kStream + 3] = 43; }, "its header lacks the TIFF number 42"},
        {"CutInTheHeader", [](auto& p) { p.resize(kStream + 6); }, "its header is cut short"},
        {"FirstDirectoryBeyondTheEnd", [](auto& p) { p[kStream + 4] = 0x7F; },
         "its first directory lies outside the block"},
        {"FirstDirectoryCut", [](auto& p) { p.resize(p.size() - 20); },
         "its first directory runs past the end of the block"},
        {"ExifDirectoryBeyondTheEnd",
         [](auto& p) {
             // The Exif pointer is the first directory's second entry; its value is the last 4 bytes of it.
             const size_t first = kStream + size_t(p[kStream + 6]) * 256 + p[kStream + 7];
             p[first + 2 + 12 + 8] = 0x7F;
         },
         "its Exif directory lies outside the block"},
        {"ValueBeyondTheEnd", nullptr, nullptr},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> payload = c.damage ? SmallBlock() : SmallBlock(0x7FFF0000);
        if (c.damage)
            c.damage(payload);
        if (c.message) {
            try {
                filterhost::ParseExifBlock(payload);
                ADD_FAILURE() << "not refused";
            } catch (const ExifDamaged& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
        } else {
            const ExifBlock block = filterhost::ParseExifBlock(payload);
            EXPECT_EQ(block.damagedEntries, 1);
            EXPECT_TRUE(block.exif.empty());
            ASSERT_EQ(block.primary.size(), 1u) << "the entries that can be read are kept";
            EXPECT_EQ(block.primary[0].Text(), "Maker");
        }
    }
}

} // namespace
