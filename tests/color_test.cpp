#include "color.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The four bytes of a colour in memory order.
std::vector<Uint8> Bytes(CColor c) {
    std::vector<Uint8> bytes(4);
    std::memcpy(bytes.data(), &c, 4);
    return bytes;
}

TEST(ColorTest, StoresBlueGreenRedAlphaInMemoryOrder) {
    EXPECT_EQ(offsetof(CColor, b), 0u);
    EXPECT_EQ(offsetof(CColor, g), 1u);
    EXPECT_EQ(offsetof(CColor, r), 2u);
    EXPECT_EQ(offsetof(CColor, a), 3u);
    EXPECT_EQ(Bytes(CColor(0x11, 0x22, 0x33, 0x44)), (std::vector<Uint8>{0x33, 0x22, 0x11, 0x44}));
}

struct PackCase {
    const char* name;
    CColor color;
    Uint32 argb;
};

void PrintTo(const PackCase& c, std::ostream* out) {
    *out << c.name;
}

class ColorPackTest : public testing::TestWithParam<PackCase> {};

TEST_P(ColorPackTest, ReadsAsPackedArgb) {
    const PackCase& c = GetParam();
    EXPECT_EQ(c.color.argb, c.argb)
        << std::hex << "got 0x" << c.color.argb << " expected 0x" << c.argb;
}

INSTANTIATE_TEST_SUITE_P(
    Constructors, ColorPackTest,
    testing::Values(PackCase{"DefaultIsOpaqueBlack", CColor(), 0xFF000000u},
                    PackCase{"OpaqueBlack", CColor(0, 0, 0, 255), 0xFF000000u},
                    PackCase{"OpaqueRed", CColor(255, 0, 0, 255), 0xFFFF0000u},
                    PackCase{"OpaqueGreen", CColor(0, 255, 0, 255), 0xFF00FF00u},
                    PackCase{"OpaqueBlue", CColor(0, 0, 255, 255), 0xFF0000FFu},
                    PackCase{"TransparentWhite", CColor(255, 255, 255, 0), 0x00FFFFFFu},
                    PackCase{"Mixed", CColor(0x12, 0x34, 0x56, 0x78), 0x78123456u},
                    PackCase{"PackedUnchanged", CColor(0x87654321u), 0x87654321u},
                    PackCase{"PackedZero", CColor(0u), 0x00000000u}),
    [](const testing::TestParamInfo<PackCase>& info) { return info.param.name; });

TEST(ColorTest, PackedValueSplitsIntoAlphaRedGreenBlueFromTheTopByte) {
    const CColor c(0xAABBCCDDu);
    EXPECT_EQ(c.a, 0xAA);
    EXPECT_EQ(c.r, 0xBB);
    EXPECT_EQ(c.g, 0xCC);
    EXPECT_EQ(c.b, 0xDD);
}

TEST(ColorTest, ChannelsAndPackedValueAreTheSameBytes) {
    CColor c;
    c.r = 0x10;
    EXPECT_EQ(c.argb, 0xFF100000u);
    c.argb = 0x01020304u;
    EXPECT_EQ(c.r, 0x02);
    EXPECT_EQ(c.b, 0x04);
}

TEST(ColorTest, FillColorsSetsExactlyTheCountGivenAtAnyAlignment) {
    const CColor fill(0xDEADBEEFu);
    const CColor guard(0x01020304u);
    for (std::size_t start : {0u, 1u, 3u, 7u}) {
        for (std::size_t count : {0u, 1u, 5u, 64u, 1000u}) {
            std::vector<CColor> buffer(start + count + 8, guard);
            FillColors(buffer.data() + start, count, fill);
            for (std::size_t i = 0; i < buffer.size(); ++i) {
                const bool inside = i >= start && i < start + count;
                ASSERT_EQ(buffer[i], inside ? fill : guard)
                    << "start " << start << ", count " << count << ", index " << i;
            }
        }
    }
}

// Every length up to several 64-byte blocks, from each pixel of a 64-byte line on, so that each
// combination of a lead-in before the first aligned block, whole blocks and a tail is met,
// whichever fill the build uses.
TEST(ColorTest, FillColorsSetsEveryLengthFromEveryOffsetInACacheLine) {
    const CColor fill(0x89ABCDEFu);
    const CColor guard(0x5A5A5A5Au);
    constexpr std::size_t kLine = 64 / sizeof(CColor);
    std::vector<std::size_t> counts;
    for (std::size_t n = 0; n <= 80; ++n) {
        counts.push_back(n);
    }
    for (std::size_t n : {127u, 128u, 129u, 1021u, 4099u}) {
        counts.push_back(n);
    }
    std::vector<CColor> buffer(4099 + 3 * kLine);
    // The first pixel of buffer that lies on a 64-byte boundary.
    const std::size_t base =
        (kLine - reinterpret_cast<std::uintptr_t>(buffer.data()) / sizeof(CColor) % kLine) % kLine;
    for (std::size_t start = base; start < base + kLine; ++start) {
        for (std::size_t count : counts) {
            std::fill(buffer.begin(), buffer.end(), guard);
            FillColors(buffer.data() + start, count, fill);
            for (std::size_t i = 0; i < buffer.size(); ++i) {
                const bool inside = i >= start && i < start + count;
                ASSERT_EQ(buffer[i], inside ? fill : guard)
                    << "offset " << (start - base) << " in the line, count " << count
                    << ", first wrong pixel at " << static_cast<long>(i - start)
                    << " from the start";
            }
        }
    }
}

}  // namespace
