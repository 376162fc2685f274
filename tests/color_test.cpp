#include "color.h"
#include "fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>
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
                    PackCase{"PackedZero", CColor(0u), 0x00000000u},
                    PackCase{"ThreeChannelsAreOpaque", CColor(0x12, 0x34, 0x56), 0xFF123456u}),
    [](const testing::TestParamInfo<PackCase>& info) { return info.param.name; });

// The named colours, each the colour its channels name, opaque but for kTransparent.
INSTANTIATE_TEST_SUITE_P(
    Named, ColorPackTest,
    testing::Values(PackCase{"Black", CColor::kBlack, 0xFF000000u},
                    PackCase{"White", CColor::kWhite, 0xFFFFFFFFu},
                    PackCase{"Red", CColor::kRed, 0xFFFF0000u},
                    PackCase{"Green", CColor::kGreen, 0xFF00FF00u},
                    PackCase{"Blue", CColor::kBlue, 0xFF0000FFu},
                    PackCase{"Yellow", CColor::kYellow, 0xFFFFFF00u},
                    PackCase{"Cyan", CColor::kCyan, 0xFF00FFFFu},
                    PackCase{"Magenta", CColor::kMagenta, 0xFFFF00FFu},
                    PackCase{"Gray", CColor::kGray, 0xFF808080u},
                    PackCase{"DarkGray", CColor::kDarkGray, 0xFF404040u},
                    PackCase{"LightGray", CColor::kLightGray, 0xFFC0C0C0u},
                    PackCase{"Orange", CColor::kOrange, 0xFFFF8000u},
                    PackCase{"Purple", CColor::kPurple, 0xFF800080u},
                    PackCase{"Brown", CColor::kBrown, 0xFF804000u},
                    PackCase{"Pink", CColor::kPink, 0xFFFF80C0u},
                    PackCase{"Transparent", CColor::kTransparent, 0x00000000u}),
    [](const testing::TestParamInfo<PackCase>& info) { return info.param.name; });

// Named colours and the constructors are constants: a palette can be built at compile time.
constexpr CColor kPalette[] = {CColor::kBlack, CColor::kWhite, CColor(10, 20, 30)};
static_assert(kPalette[1].argb == 0xFFFFFFFFu && kPalette[2] == CColor(10, 20, 30, 255),
              "named colours and CColor(r, g, b) are usable in constant expressions");
static_assert(CColor::kTransparent != CColor::kBlack, "only kTransparent has alpha 0");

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

// FillColors against the pixels it must set, whichever path it takes: short runs from several
// starts, and every length up to several 64-byte blocks from each pixel of a 64-byte line on, so
// that each combination of a lead-in before the first aligned block, whole blocks and a tail is
// met.
testing::AssertionResult FillsExactlyTheCountGivenAtAnyAlignment() {
    const CColor fill(0xDEADBEEFu);
    const CColor guard(0x01020304u);
    for (std::size_t start : {0u, 1u, 3u, 7u}) {
        for (std::size_t count : {0u, 1u, 5u, 64u, 1000u}) {
            std::vector<CColor> buffer(start + count + 8, guard);
            FillColors(buffer.data() + start, count, fill);
            for (std::size_t i = 0; i < buffer.size(); ++i) {
                const bool inside = i >= start && i < start + count;
                if (buffer[i] != (inside ? fill : guard)) {
                    return testing::AssertionFailure()
                           << "start " << start << ", count " << count << ", index " << i;
                }
            }
        }
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult FillsEveryLengthFromEveryOffsetInACacheLine() {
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
                if (buffer[i] != (inside ? fill : guard)) {
                    return testing::AssertionFailure()
                           << "offset " << (start - base) << " in the line, count " << count
                           << ", first wrong pixel at " << static_cast<long>(i - start)
                           << " from the start";
                }
            }
        }
    }
    return testing::AssertionSuccess();
}

TEST(ColorTest, FillColorsSetsExactlyTheCountGivenAtAnyAlignment) {
    EXPECT_TRUE(FillsExactlyTheCountGivenAtAnyAlignment());
}

TEST(ColorTest, FillColorsSetsEveryLengthFromEveryOffsetInACacheLine) {
    EXPECT_TRUE(FillsEveryLengthFromEveryOffsetInACacheLine());
}

// The same through every path this build and processor have, each forced for every size: the
// dispatch takes most of them only from some size on, and each must set the same pixels at any
// size.
class FillPathTest : public testing::TestWithParam<CFillPath> {
protected:
    void SetUp() override {
        if (!ForceFillPath(GetParam())) {
            GTEST_SKIP() << FillPathName(GetParam()) << " is not in this build or processor";
        }
    }
    void TearDown() override { ForceFillPath(CFillPath::kAuto); }
};

TEST_P(FillPathTest, SetsExactlyTheCountGivenAtAnyAlignment) {
    EXPECT_TRUE(FillsExactlyTheCountGivenAtAnyAlignment()) << FillPathName(GetParam());
}

TEST_P(FillPathTest, SetsEveryLengthFromEveryOffsetInACacheLine) {
    EXPECT_TRUE(FillsEveryLengthFromEveryOffsetInACacheLine()) << FillPathName(GetParam());
}

std::string PathName(const testing::TestParamInfo<CFillPath>& info) {
    switch (info.param) {
        case CFillPath::kAuto:
            return "Auto";
        case CFillPath::kBlocks:
            return "Blocks";
        case CFillPath::kLibrary:
            return "Library";
        case CFillPath::kVector16:
            return "Vector16";
        case CFillPath::kVector32:
            return "Vector32";
        case CFillPath::kString:
            return "String";
        case CFillPath::kStream:
            return "Stream";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Paths, FillPathTest,
                         testing::Values(CFillPath::kBlocks, CFillPath::kLibrary,
                                         CFillPath::kVector16, CFillPath::kVector32,
                                         CFillPath::kString, CFillPath::kStream),
                         PathName);

// The paths this build has on this processor, as the test finds them out for itself.
bool BuildHas(CFillPath path) {
#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(_MSC_VER)) && \
    !defined(QUORVEL_PORTABLE)
    switch (path) {
        case CFillPath::kBlocks:
        case CFillPath::kVector16:
        case CFillPath::kString:
        case CFillPath::kStream:
            return true;
        case CFillPath::kVector32:
#if defined(__GNUC__)
            return __builtin_cpu_supports("avx2");
#else
            return ForceFillPath(CFillPath::kVector32);  // MSVC: no second opinion to be had
#endif
        default:
            return false;
    }
#elif WCHAR_MAX > 0xFFFF && !defined(QUORVEL_PORTABLE)
    return path == CFillPath::kBlocks || path == CFillPath::kLibrary;
#else
    return path == CFillPath::kBlocks;
#endif
}

class ForcedFillTest : public testing::Test {
protected:
    void TearDown() override {
        ForceFillPath(CFillPath::kAuto);
        PlanFillsWithoutFastStrings(false);
    }
};

// A path forced is the path every fill then takes, whatever its size: one the build and the
// processor have is never refused (which would skip its tests), nor replaced by another. And
// unforced, the fills from the first change of path on take the path the dispatch names.
TEST_F(ForcedFillTest, EachForcedPathIsThePathTaken) {
    const CFillPath paths[] = {CFillPath::kBlocks,   CFillPath::kLibrary, CFillPath::kVector16,
                               CFillPath::kVector32, CFillPath::kString,  CFillPath::kStream};
    std::vector<CColor> buffer(5000);
    for (CFillPath path : paths) {
        const bool has = BuildHas(path);
        ASSERT_EQ(ForceFillPath(path), has) << FillPathName(path);
        if (!has) {
            continue;
        }
        for (std::size_t n :
             {std::size_t{1}, std::size_t{5}, std::size_t{100}, std::size_t{5000}}) {
            ForceFillPath(CFillPath::kAuto);
            ForceFillPath(path);
            FillColors(buffer.data(), n, CColor(0x12345678u));
            EXPECT_EQ(FillPathTaken(), path) << FillPathName(path) << " forced, " << n
                                             << " pixels took " << FillPathName(FillPathTaken());
            EXPECT_EQ(FillPathFor(n), path) << FillPathName(path);
        }
    }
    for (bool without : {false, true}) {
        if (!PlanFillsWithoutFastStrings(without)) {
            continue;
        }
        for (std::size_t n = 1; n <= (std::size_t{1} << 25); n *= 2) {
            if (FillPathFor(n) != FillPathFor(1)) {
                std::vector<CColor> large(n);
                FillColors(large.data(), n, CColor(0x12345678u));
                EXPECT_EQ(FillPathTaken(), FillPathFor(n)) << n << " pixels";
                break;
            }
        }
    }
}

// The dispatch, as for this processor and as for one without fast strings, picks for every size
// a path this build and processor have, and fills of the sizes on either side of each change of
// path set exactly their pixels.
TEST(FillDispatchTest, PicksPathsThisProcessorHasAndFillsAcrossEachChange) {
    for (bool without : {false, true}) {
        if (!PlanFillsWithoutFastStrings(without)) {
            continue;  // no dispatch in this build: one path for every size
        }
        std::vector<std::size_t> sizes = {0, 1, 17, 1000};
        for (std::size_t n = 2; n <= (std::size_t{1} << 28); n *= 2) {
            if (FillPathFor(n) == FillPathFor(n / 2)) {
                continue;
            }
            std::size_t lo = n / 2, hi = n;  // the change lies between them: halve the gap
            while (hi - lo > 1) {
                const std::size_t mid = lo + (hi - lo) / 2;
                (FillPathFor(mid) == FillPathFor(lo) ? lo : hi) = mid;
            }
            sizes.push_back(lo);
            sizes.push_back(hi);
        }
        for (std::size_t n : sizes) {
            const CFillPath path = FillPathFor(n);
            ASSERT_NE(path, CFillPath::kAuto) << n << " pixels";
            ASSERT_TRUE(ForceFillPath(path)) << FillPathName(path) << " for " << n << " pixels";
            ASSERT_TRUE(PlanFillsWithoutFastStrings(without));
            if (n > (std::size_t{1} << 24)) {
                continue;  // over 64 MiB: more than a unit test should allocate
            }
            const CColor fill(0x13579BDFu);
            const CColor guard(0x2468ACE0u);
            std::vector<CColor> buffer(n + 2, guard);
            FillColors(buffer.data() + 1, n, fill);
            for (std::size_t i = 0; i < buffer.size(); ++i) {
                ASSERT_EQ(buffer[i], i >= 1 && i <= n ? fill : guard)
                    << FillPathName(path) << " for " << n << " pixels, index " << i;
            }
        }
    }
    PlanFillsWithoutFastStrings(false);
    EXPECT_NE(std::string(DescribeFills()), "");
}

}  // namespace
