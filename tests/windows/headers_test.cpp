// Every public header with <windows.h>, in both orders and with UNICODE, built for Windows and
// run under Wine: each of the other sources of this test (headers_*.cpp) includes them so and
// draws text through the spelling that order allows; each picture must equal the one drawn here,
// without <windows.h>, and hold ink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headers_probe.h"
#include "shape_reference.h"
#include "text.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 24;

using Draw = void (*)(int x, int y, const char* text, CColor c);

// The buffer after `draw` on a kWidth x kHeight screen buffer of opaque black.
std::vector<CColor> Drawn(Draw draw) {
    qvtest::Canvas canvas(kWidth, kHeight, CColor(0, 0, 0, 255));
    draw(3, 5, "Hi\nW!", CColor(255, 200, 40, 255));
    EXPECT_TRUE(canvas.GuardsIntact()) << "wrote outside the buffer";
    return canvas.Actual();
}

struct OrderCase {
    const char* name;
    Draw draw;
};

void PrintTo(const OrderCase& c, std::ostream* out) {
    *out << c.name;
}

class WindowsHeadersTest : public testing::TestWithParam<OrderCase> {};

TEST_P(WindowsHeadersTest, DrawTheSameTextAsWithoutWindowsH) {
    const std::vector<CColor> want = Drawn(DrawString);
    const std::vector<CColor> got = Drawn(GetParam().draw);
    size_t ink = 0;
    for (CColor p : want) {
        ink += p.argb != 0xFF000000u;
    }
    ASSERT_GT(ink, 0u) << "the reference drew nothing";
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(qvtest::Hex(got[i].argb), qvtest::Hex(want[i].argb))
            << "first difference at (" << i % kWidth << ", " << i / kWidth
            << "), text \"Hi\\nW!\" at (3, 5)";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, WindowsHeadersTest,
    testing::Values(OrderCase{"WindowsFirstDrawText", DrawTextAfterWindowsH},
                    OrderCase{"WindowsFirstDrawString", DrawStringAfterWindowsH},
                    OrderCase{"WindowsFirstUnicodeDrawText", DrawTextAfterUnicodeWindowsH},
                    OrderCase{"WindowsLastDrawString", DrawStringBeforeWindowsH}),
    [](const testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

// Win32's own functions of the names Quorvel shields stay usable beside Quorvel's.
TEST(WindowsHeadersTest, LeaveWin32sCreateWindowAndDrawTextUsable) {
    EXPECT_EQ(Win32NamesStillWork(), "");
}

}  // namespace
