// The scaled screen on a real X server: the window is resized for real (as a window manager
// would, the X server then sends SDL its ConfigureNotify), every pixel is read back from the
// server, and the pointer is moved for real with XTest to both sides of every scaled pixel's
// edge and onto the bars.
//
// The buffer is 40 x 30 with a colour of its own per pixel, so that each window pixel read back
// says which buffer pixel it shows. Neither X11 nor SDL's offscreen driver has a HiDPI mode in
// SDL 2.26 (only Wayland, Cocoa, Windows, UIKit and Emscripten report a drawable larger than the
// window), so a HiDPI output is reported at the SDL boundary (sdlprobe's output scale): the
// layout then works in that output's pixels, and the real, smaller window shows its top-left
// part.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "screen.h"
#include "sdlprobe.h"
#include "system.h"
#include "xharness.h"

namespace {

using namespace std::chrono_literals;

constexpr int kW = 40;
constexpr int kH = 30;
constexpr const char* kTitle = "Quorvel scaling";
constexpr std::uint32_t kBar = 0x000000;

// The colour of buffer pixel (x, y); the X server shows it as 0xRRGGBB without the alpha.
CColor Colour(int x, int y) {
    return CColor(static_cast<Uint8>(4 + 6 * x), static_cast<Uint8>(4 + 8 * y), 0x80, 255);
}
// The buffer pixel a shown colour stands for, or (-1, -1) for anything else.
std::pair<int, int> Decode(std::uint32_t shown) {
    const int r = static_cast<int>(shown >> 16 & 0xFF);
    const int g = static_cast<int>(shown >> 8 & 0xFF);
    const int b = static_cast<int>(shown & 0xFF);
    if (b != 0x80 || (r - 4) % 6 != 0 || (g - 4) % 8 != 0 || r < 4 || g < 4) {
        return {-1, -1};
    }
    return {(r - 4) / 6, (g - 4) / 8};
}

int FloorDiv(int a, int b) {
    return static_cast<int>(std::floor(static_cast<double>(a) / b));
}

struct ScalingCase {
    const char* name;
    int scale;       // InitScaled's scale
    Uint32 options;  // InitScaled's options
    int hidpi[2];    // output size reported as numerator / denominator times the window's
    int windowW;     // the window is then resized to this many points
    int windowH;
};

void PrintTo(const ScalingCase& c, std::ostream* out) {
    *out << c.name;
}

// The layout the screen promises, worked out from the sizes alone: the output's pixels, the
// largest picture (whole scale, or best fit) centred with an odd pixel to the right or below.
struct Expected {
    int outputW, outputH, scale;
    SDL_Rect rect;
};

Expected Promised(const ScalingCase& c) {
    Expected e{};
    e.outputW = c.windowW * c.hidpi[0] / c.hidpi[1];
    e.outputH = c.windowH * c.hidpi[0] / c.hidpi[1];
    e.scale = std::max(1, std::min(e.outputW / kW, e.outputH / kH));
    int w = kW * e.scale;
    int h = kH * e.scale;
    if ((c.options & CScreen::kBestFit) != 0) {
        const double byWidth = static_cast<double>(e.outputW) / kW;
        const double byHeight = static_cast<double>(e.outputH) / kH;
        if (byWidth <= byHeight) {
            w = e.outputW;
            h = e.outputW * kH / kW;
        } else {
            h = e.outputH;
            w = e.outputH * kW / kH;
        }
    }
    e.rect = {FloorDiv(e.outputW - w, 2), FloorDiv(e.outputH - h, 2), w, h};
    return e;
}

struct Promise;

class ScalingTest : public testing::TestWithParam<ScalingCase> {
protected:
    void SetUp() override {
        sdlprobe::Reset();
        server_ = std::make_unique<qvtest::XServer>(1024, 768);
        setenv("DISPLAY", server_->Display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        client_ = std::make_unique<qvtest::XClient>(server_->Display());
    }
    void TearDown() override {
        if (started_) {
            screen.Destroy();
        }
        sdlprobe::Reset();
        client_.reset();
        server_.reset();
    }

    void Start(int scale, Uint32 options) {
        screen.InitScaled(kTitle, kW, kH, scale, options);
        started_ = true;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                screen.SetPixel(x, y, Colour(x, y));
            }
        }
        ASSERT_TRUE(qvtest::WaitUntil(
            [&] {
                Frame();
                window_ = client_->FindWindow(kTitle);
                return window_ != 0;
            },
            20s))
            << "no window";
    }

    void Frame() {
        sys.Update();
        screen.Present();
    }

    // Starts the case on its reported output, resizes the window to the case's size and returns
    // the layout promised there.
    Expected StartCase(const ScalingCase& c) {
        sdlprobe::SetOutputScale(c.hidpi[0], c.hidpi[1]);
        Start(c.scale, c.options);
        ResizeTo(c.windowW, c.windowH);
        return Promised(c);
    }

    // Presents frames until the window shows what `want` accepts (or the bound passes); the
    // last read stays in seen_.
    bool Shows(const Promise& want);

    // Presents frames until the window is w x h and shows a picture of that size.
    // The window goes to the screen's top-left corner as well: the server reads back only
    // what lies on the screen.
    void ResizeTo(int w, int h) {
        client_->MoveResize(window_, 0, 0, w, h);
        ASSERT_TRUE(qvtest::WaitUntil(
            [&] {
                Frame();
                int sw = 0;
                int sh = 0;
                seen_ = client_->Pixels(window_, sw, sh);
                return sw == w && sh == h && screen.viewport.windowW == w &&
                       screen.viewport.windowH == h;
            },
            20s))
            << "the window did not become " << w << " x " << h;
    }

    // Moves the real pointer to window point (x, y) and updates until SDL reports it there.
    void Point(int x, int y) {
        client_->MovePointer(window_, x, y);
        ASSERT_TRUE(qvtest::WaitUntil(
            [&] {
                sys.Update();
                return sys.mouseX == x && sys.mouseY == y;
            },
            10s))
            << "SDL never saw the pointer at (" << x << ", " << y << "), last (" << sys.mouseX
            << ", " << sys.mouseY << ")";
    }

    std::unique_ptr<qvtest::XServer> server_;
    std::unique_ptr<qvtest::XClient> client_;
    unsigned long window_ = 0;
    bool started_ = false;
    std::vector<std::uint32_t> seen_;
};

// What the window shows under the promised layout: in output pixels, each output pixel shows the
// buffer pixel sampled at its centre, black off the picture. The window holds the output's
// top-left windowW x windowH pixels (all of it, but for a reported HiDPI output).
//
// With best fit a pixel centre can fall exactly on the boundary between two buffer pixels; which
// of the two a renderer shows there is its own rounding (Mesa's shows the left or upper one), so
// at those ties either is accepted.
struct Promise {
    int w = 0, h = 0;
    std::vector<int> column, row;  // per window column (row): buffer column (row), or -1
    std::vector<bool> tieX, tieY;  // the column (row) before is acceptable too
};

Promise PromisedPicture(const ScalingCase& c, const Expected& e) {
    Promise p;
    p.w = c.windowW;
    p.h = c.windowH;
    auto axis = [](int size, int start, int length, int buffer, std::vector<int>& shown,
                   std::vector<bool>& tie) {
        for (int o = 0; o < size; ++o) {
            const int n = (2 * (o - start) + 1) * buffer;
            const int b = FloorDiv(n, 2 * length);
            const bool inside = b >= 0 && b < buffer;
            shown.push_back(inside ? b : -1);
            tie.push_back(inside && n % (2 * length) == 0);
        }
    };
    axis(c.windowW, e.rect.x, e.rect.w, kW, p.column, p.tieX);
    axis(c.windowH, e.rect.y, e.rect.h, kH, p.row, p.tieY);
    return p;
}

bool Accepts(const Promise& p, int x, int y, std::uint32_t shown) {
    const int bx = p.column[static_cast<size_t>(x)];
    const int by = p.row[static_cast<size_t>(y)];
    if (bx < 0 || by < 0) {
        return shown == kBar;
    }
    const auto [sx, sy] = Decode(shown);
    return (sx == bx || (p.tieX[static_cast<size_t>(x)] && sx == bx - 1)) &&
           (sy == by || (p.tieY[static_cast<size_t>(y)] && sy == by - 1));
}

std::string Describe(const std::vector<std::uint32_t>& got, const Promise& p) {
    if (got.size() != static_cast<size_t>(p.w * p.h)) {
        return "read " + std::to_string(got.size()) + " pixels, expected " +
               std::to_string(p.w * p.h);
    }
    size_t differing = 0;
    std::ostringstream first;
    for (int y = 0; y < p.h; ++y) {
        for (int x = 0; x < p.w; ++x) {
            const std::uint32_t seen = got[static_cast<size_t>(x + y * p.w)];
            if (!Accepts(p, x, y, seen) && differing++ == 0) {
                first << " first at (" << x << ", " << y << "): got 0x" << std::hex << seen
                      << std::dec << ", expected buffer pixel (" << p.column[static_cast<size_t>(x)]
                      << ", " << p.row[static_cast<size_t>(y)] << ")";
            }
        }
    }
    return std::to_string(differing) + " pixels differ;" + first.str();
}

bool ScalingTest::Shows(const Promise& want) {
    auto matches = [&] {
        if (seen_.size() != static_cast<size_t>(want.w * want.h)) {
            return false;
        }
        for (int y = 0; y < want.h; ++y) {
            for (int x = 0; x < want.w; ++x) {
                if (!Accepts(want, x, y, seen_[static_cast<size_t>(x + y * want.w)])) {
                    return false;
                }
            }
        }
        return true;
    };
    qvtest::WaitUntil(
        [&] {
            Frame();
            int w = 0;
            int h = 0;
            seen_ = client_->Pixels(window_, w, h);
            return matches();
        },
        20s);
    return matches();
}

TEST_P(ScalingTest, ThePictureIsTheBufferScaledAndCentredWithBlackBars) {
    const ScalingCase& c = GetParam();
    const Expected e = StartCase(c);
    EXPECT_EQ(screen.viewport.outputW, e.outputW);
    EXPECT_EQ(screen.viewport.scale, e.scale);
    EXPECT_EQ(screen.viewport.rect.x, e.rect.x);
    EXPECT_EQ(screen.viewport.rect.y, e.rect.y);
    EXPECT_EQ(screen.viewport.rect.w, e.rect.w);
    EXPECT_EQ(screen.viewport.rect.h, e.rect.h);

    const Promise want = PromisedPicture(c, e);
    ASSERT_TRUE(Shows(want)) << Describe(seen_, want);

    // With best fit, enlarged, check the shape of the picture as well: along a row, every
    // buffer column once, in order, in runs of the whole scale's length or one more.
    if ((c.options & CScreen::kBestFit) != 0 && c.hidpi[0] == c.hidpi[1] && e.rect.w >= kW) {
        const int row = e.rect.y + e.rect.h / 2;
        int last = -1;
        int run = 0;
        for (int x = e.rect.x; x < e.rect.x + e.rect.w; ++x) {
            const int bx = Decode(seen_[static_cast<size_t>(x + row * c.windowW)]).first;
            if (bx != last) {
                ASSERT_EQ(bx, last + 1) << "column " << x;
                if (last >= 0) {
                    EXPECT_GE(run, e.rect.w / kW) << "buffer column " << last;
                    EXPECT_LE(run, e.rect.w / kW + 1) << "buffer column " << last;
                }
                last = bx;
                run = 0;
            }
            ++run;
        }
        EXPECT_EQ(last, kW - 1);
    }
}

// For every window point: WindowToBuffer names the buffer pixel the server shows there, and a
// point on a bar lies outside the buffer.
TEST_P(ScalingTest, EveryWindowPointMapsToThePixelShownThere) {
    const ScalingCase& c = GetParam();
    const Expected e = StartCase(c);
    const Promise want = PromisedPicture(c, e);
    ASSERT_TRUE(Shows(want)) << Describe(seen_, want);
    const int num = c.hidpi[0];
    const int den = c.hidpi[1];
    for (int y = 0; y < c.windowH; ++y) {
        for (int x = 0; x < c.windowW; ++x) {
            // The output pixel under the point's centre; the window shows it if it lies inside.
            const int ox = FloorDiv((2 * x + 1) * num, 2 * den);
            const int oy = FloorDiv((2 * y + 1) * num, 2 * den);
            if (ox >= c.windowW || oy >= c.windowH) {
                continue;
            }
            int bx = 0;
            int by = 0;
            screen.WindowToBuffer(x, y, &bx, &by);
            const std::uint32_t shown = seen_[static_cast<size_t>(ox + oy * c.windowW)];
            if (shown == kBar) {
                ASSERT_TRUE(bx < 0 || bx >= kW || by < 0 || by >= kH)
                    << "(" << x << ", " << y << ") is on a bar but maps to (" << bx << ", " << by
                    << ")";
            } else {
                // At a best-fit tie the renderer may show the pixel before the one mapped to.
                const auto [sx, sy] = Decode(shown);
                const bool tieX = want.tieX[static_cast<size_t>(ox)] && sx == bx - 1;
                const bool tieY = want.tieY[static_cast<size_t>(oy)] && sy == by - 1;
                ASSERT_TRUE((sx == bx || tieX) && (sy == by || tieY))
                    << "window point (" << x << ", " << y << ") maps to (" << bx << ", " << by
                    << ") but shows (" << sx << ", " << sy << ")";
            }
        }
    }
}

// The real pointer, moved with XTest, on both sides of every edge between scaled pixels along a
// row and a column through the picture, and on the first and last point of the window. sys
// reports the point in window points (mouseX/Y, as ever) and in buffer pixels (bufferX/Y).
TEST_P(ScalingTest, TheRealPointerLandsOnTheRightPixelAtEveryEdge) {
    const ScalingCase& c = GetParam();
    const Expected e = StartCase(c);
    ASSERT_TRUE(Shows(PromisedPicture(c, e))) << Describe(seen_, PromisedPicture(c, e));
    const int num = c.hidpi[0];
    const int den = c.hidpi[1];
    const bool integer = (c.options & CScreen::kBestFit) == 0;

    // The buffer column (row) under window point p, from the promised layout: off the picture
    // the whole-scale grid goes on; with best fit only the side is promised.
    auto expectedAt = [&](int p, int start, int length, int buffer) {
        const int o = FloorDiv((2 * p + 1) * num, 2 * den);
        return FloorDiv((2 * (o - start) + 1) * buffer, 2 * length);
    };
    auto check = [&](int got, int want, int buffer, const std::string& where) {
        if (integer || (want >= 0 && want < buffer)) {
            EXPECT_EQ(got, want) << where;
        } else {
            EXPECT_TRUE(want < 0 ? got < 0 : got >= buffer) << where << ": got " << got;
        }
    };
    // A row and a column through the middle of the picture, in window points.
    const int midX = (e.rect.x + e.rect.w / 2) * den / num;
    const int midY = (e.rect.y + e.rect.h / 2) * den / num;

    // The first and last window point of an axis, and both sides of every edge on it.
    auto pointsToVisit = [&](int window, int start, int length, int buffer) {
        std::vector<int> points = {0, window - 1};
        for (int p = 1; p < window; ++p) {
            if (expectedAt(p, start, length, buffer) != expectedAt(p - 1, start, length, buffer)) {
                points.push_back(p - 1);
                points.push_back(p);
            }
        }
        return points;
    };

    for (int x : pointsToVisit(c.windowW, e.rect.x, e.rect.w, kW)) {
        Point(x, midY);
        check(sys.bufferX, expectedAt(x, e.rect.x, e.rect.w, kW), kW,
              "pointer at x " + std::to_string(x));
        check(sys.bufferY, expectedAt(midY, e.rect.y, e.rect.h, kH), kH,
              "pointer at x " + std::to_string(x) + " (its y)");
    }
    for (int y : pointsToVisit(c.windowH, e.rect.y, e.rect.h, kH)) {
        Point(midX, y);
        check(sys.bufferY, expectedAt(y, e.rect.y, e.rect.h, kH), kH,
              "pointer at y " + std::to_string(y));
    }
}

constexpr Uint32 kFit = CScreen::kBestFit;

INSTANTIATE_TEST_SUITE_P(
    Windows, ScalingTest,
    testing::Values(ScalingCase{"InitialSizeScaleThree", 3, 0, {1, 1}, 120, 90},
                    ScalingCase{"WiderWindowScaleThree", 2, 0, {1, 1}, 200, 90},
                    ScalingCase{"TallerOddWindowScaleThree", 2, 0, {1, 1}, 121, 151},
                    ScalingCase{"GrownToScaleFive", 1, 0, {1, 1}, 211, 160},
                    ScalingCase{"ShrunkBelowTheBufferIsCropped", 3, 0, {1, 1}, 31, 23},
                    ScalingCase{"LargeWindowScaleTwentyThree", 2, 0, {1, 1}, 1000, 700},
                    ScalingCase{"BestFitWide", 2, kFit, {1, 1}, 250, 100},
                    ScalingCase{"BestFitTall", 2, kFit, {1, 1}, 100, 200},
                    ScalingCase{"BestFitShrunk", 2, kFit, {1, 1}, 29, 23},
                    ScalingCase{"HiDpiTwoWithBars", 2, 0, {2, 1}, 100, 60},
                    ScalingCase{"HiDpiTwoOddScale", 2, 0, {2, 1}, 60, 45},
                    ScalingCase{"HiDpiThreeHalves", 2, 0, {3, 2}, 100, 80},
                    ScalingCase{"HiDpiTwoBestFit", 2, kFit, {2, 1}, 87, 61}),
    [](const testing::TestParamInfo<ScalingCase>& info) { return info.param.name; });

// Fullscreen: SDL records the state at once. A bare X server has no window manager to resize the
// window, so the test does what one would: it makes the window the size of the screen.
TEST_F(ScalingTest, FullscreenFillsTheScreenAtTheLargestScaleAndTogglesBack) {
    Start(2, 0);
    EXPECT_FALSE(screen.IsFullscreen());
    screen.ToggleFullscreen();
    EXPECT_TRUE(screen.IsFullscreen());
    // The desktop's kind: SDL_WINDOW_FULLSCREEN_DESKTOP holds SDL_WINDOW_FULLSCREEN's bit too.
    EXPECT_EQ(SDL_GetWindowFlags(screen.window) & SDL_WINDOW_FULLSCREEN_DESKTOP,
              static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
    client_->MoveResize(window_, 0, 0, 1024, 768);
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            Frame();
            return screen.viewport.windowW == 1024 && screen.viewport.windowH == 768;
        },
        20s));
    const ScalingCase full{"Full", 2, 0, {1, 1}, 1024, 768};
    const Expected e = Promised(full);
    EXPECT_EQ(e.scale, 25);
    ASSERT_TRUE(Shows(PromisedPicture(full, e))) << Describe(seen_, PromisedPicture(full, e));
    screen.ToggleFullscreen();
    EXPECT_FALSE(screen.IsFullscreen());
    screen.SetFullscreen(false);
    EXPECT_FALSE(screen.IsFullscreen()) << "windowed twice is still windowed";
}

// After the window is resized, sys.Update alone, with no frame presented, lays the buffer out
// afresh, so that bufferX and bufferY follow the new size at once.
TEST_F(ScalingTest, UpdateAloneFollowsAResize) {
    Start(2, 0);
    const ScalingCase c{"Grown", 2, 0, {1, 1}, 211, 160};
    client_->MoveResize(window_, 0, 0, c.windowW, c.windowH);
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            sys.Update();
            return screen.viewport.windowW == c.windowW && screen.viewport.windowH == c.windowH;
        },
        20s))
        << "the layout never saw the new size, last " << screen.viewport.windowW << " x "
        << screen.viewport.windowH;
    const Expected e = Promised(c);
    EXPECT_EQ(screen.viewport.scale, e.scale);
    EXPECT_EQ(screen.viewport.rect.x, e.rect.x);
    EXPECT_EQ(screen.viewport.rect.y, e.rect.y);
    // A point in the fifth scaled pixel of the new layout, which the old one shows elsewhere.
    const int x = e.rect.x + 4 * e.scale + 1;
    const int y = e.rect.y + 3 * e.scale + 2;
    Point(x, y);  // sys.Update only
    EXPECT_EQ(sys.bufferX, 4);
    EXPECT_EQ(sys.bufferY, 3);
}

// Started with kFullscreen, the window is fullscreen at the desktop's resolution from the first.
TEST_F(ScalingTest, StartingFullscreenIsTheDesktopsKind) {
    Start(2, CScreen::kFullscreen);
    EXPECT_TRUE(screen.IsFullscreen());
    EXPECT_EQ(SDL_GetWindowFlags(screen.window) & SDL_WINDOW_FULLSCREEN_DESKTOP,
              static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
    screen.ToggleFullscreen();
    EXPECT_FALSE(screen.IsFullscreen());
}

// Real keys, text, wheel and middle button from the X server reach the new fields, and leave
// the two-button fields alone.
TEST_F(ScalingTest, RealKeysTextWheelAndMiddleButtonReachTheSystem) {
    Start(2, 0);
    client_->Focus(window_);
    // SDL ignores a click that comes within 10 ms of the window gaining the focus (a click that
    // only focuses): let SDL see the focus, and that much time pass, before any click.
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            Frame();
            return SDL_GetKeyboardFocus() == screen.window;
        },
        20s))
        << "SDL never saw the focus";
    SDL_Delay(20);
    Frame();
    Point(10, 10);
    std::string typed;
    bool pressedA = false;
    bool releasedA = false;
    int wheel = 0;
    Uint32 middle = 0;
    auto pump = [&] {
        Frame();
        typed += std::string(sys.text, static_cast<size_t>(sys.textLength));
        pressedA = pressedA || sys.WasKeyPressed(SDL_SCANCODE_A);
        releasedA = releasedA || sys.WasKeyReleased(SDL_SCANCODE_A);
        wheel += sys.wheelY;
        middle |= sys.mousePressed & SDL_BUTTON_MMASK;
        EXPECT_EQ(sys.buttons, 0) << "the middle button has no two-button bit";
    };
    ASSERT_TRUE(client_->TypeKey("a"));
    ASSERT_TRUE(client_->Key("Shift_L", true));
    ASSERT_TRUE(client_->TypeKey("a"));
    ASSERT_TRUE(client_->Key("Shift_L", false));
    ASSERT_TRUE(client_->TypeKey("2"));
    client_->Button(4, true);  // X's wheel: buttons 4 (up) and 5 (down) as press and release
    client_->Button(4, false);
    client_->Button(4, true);
    client_->Button(4, false);
    client_->Button(5, true);
    client_->Button(5, false);
    client_->Button(2, true);
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            pump();
            return typed == "aA2" && releasedA && wheel == 1 && middle != 0;
        },
        20s))
        << "typed \"" << typed << "\", A pressed " << pressedA << " released " << releasedA
        << ", wheel " << wheel << ", middle " << middle;
    EXPECT_TRUE(pressedA);
    EXPECT_TRUE(sys.mouseButtons & SDL_BUTTON_MMASK);
    client_->Button(2, false);
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            pump();
            return (sys.mouseButtons & SDL_BUTTON_MMASK) == 0;
        },
        20s));
    EXPECT_EQ(sys.pressed, 0);
    EXPECT_EQ(sys.released, 0);
}

// Without the scaled set-up the window is the buffer: fullscreen is not offered, and a window
// point is the buffer pixel itself, with no SDL call in between.
// A window from Init goes fullscreen too: the buffer is shown as a scaled screen's, at the
// largest whole scale, centred with black bars, and the mouse maps through that layout; windowed
// again it is the buffer pixel for pixel, and the frame is the plain one again.
TEST_F(ScalingTest, ThePlainScreenGoesFullscreenScaledAndBackOneToOne) {
    screen.Init(kTitle, kW, kH);
    screen.CreateBuffer();
    started_ = true;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            screen.SetPixel(x, y, Colour(x, y));
        }
    }
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            Frame();
            window_ = client_->FindWindow(kTitle);
            return window_ != 0;
        },
        20s));
    EXPECT_FALSE(screen.IsFullscreen());
    screen.ToggleFullscreen();
    EXPECT_TRUE(screen.IsFullscreen());
    EXPECT_EQ(SDL_GetWindowFlags(screen.window) & SDL_WINDOW_FULLSCREEN_DESKTOP,
              static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
    client_->MoveResize(window_, 0, 0, 1024, 768);
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            Frame();
            return screen.viewport.windowW == 1024 && screen.viewport.windowH == 768;
        },
        20s));
    const ScalingCase full{"Full", 1, 0, {1, 1}, 1024, 768};
    const Expected e = Promised(full);
    EXPECT_EQ(e.scale, 25);
    ASSERT_TRUE(Shows(PromisedPicture(full, e))) << Describe(seen_, PromisedPicture(full, e));
    int bx = 0;
    int by = 0;
    screen.WindowToBuffer(e.rect.x + 25 * 3 + 24, e.rect.y + 25 * 2, &bx, &by);
    EXPECT_EQ(bx, 3);
    EXPECT_EQ(by, 2);
    screen.WindowToBuffer(e.rect.x - 1, e.rect.y, &bx, &by);
    EXPECT_EQ(bx, -1) << "in the bar left of the picture";

    screen.SetFullscreen(false);
    EXPECT_FALSE(screen.IsFullscreen());
    screen.WindowToBuffer(-7, 1234, &bx, &by);
    EXPECT_EQ(bx, -7);
    EXPECT_EQ(by, 1234);
    const size_t mark = sdlprobe::Calls().size();
    screen.Present();
    const auto calls = sdlprobe::Calls();
    ASSERT_EQ(calls.size() - mark, 3u);
    EXPECT_EQ(calls[mark + 1].rfind("SDL_RenderCopy(", 0), 0u);
    EXPECT_NE(calls[mark + 1].find(", null, null)"), std::string::npos)
        << "windowed again, the frame is the plain one: " << calls[mark + 1];
}

// The calls a scaled frame makes, in order, and the options reaching SDL.
TEST_F(ScalingTest, AScaledFrameUploadsLaysOutClearsCopiesAndPresents) {
    Start(3, CScreen::kVsync);
    EXPECT_TRUE(SDL_GetWindowFlags(screen.window) & SDL_WINDOW_RESIZABLE);
    EXPECT_TRUE(SDL_GetWindowFlags(screen.window) & SDL_WINDOW_ALLOW_HIGHDPI);
    SDL_ScaleMode mode = SDL_ScaleModeBest;
    ASSERT_EQ(SDL_GetTextureScaleMode(screen.texture, &mode), 0);
    EXPECT_EQ(mode, SDL_ScaleModeNearest);
    const size_t mark = sdlprobe::Calls().size();
    screen.Present();
    const auto all = sdlprobe::Calls();
    std::vector<std::string> names;
    for (size_t i = mark; i < all.size(); ++i) {
        names.push_back(all[i].substr(0, all[i].find('(')));
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"SDL_UpdateTexture", "SDL_GetWindowSize",
                                        "SDL_GetRendererOutputSize", "SDL_SetRenderDrawColor",
                                        "SDL_RenderClear", "SDL_RenderCopy", "SDL_RenderPresent"}));
}

// Invalid sizes are refused before anything starts.
struct InvalidCase {
    const char* name;
    int w, h, scale;
};

void PrintTo(const InvalidCase& c, std::ostream* out) {
    *out << c.name;
}

class InvalidScaledTest : public testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidScaledTest, IsFatalWithTheSizesInTheLine) {
    const InvalidCase& c = GetParam();
    sdlprobe::Reset();
    const qvtest::Exit exit = qvtest::RunInChild([&] {
        sdlprobe::SetForwarding(false);
        screen.InitScaled("t", c.w, c.h, c.scale, 0);
        std::printf("started\n");
    });
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 1);
    EXPECT_EQ(exit.out, "Error in CScreen::InitScaled : Invalid size " + std::to_string(c.w) +
                            " x " + std::to_string(c.h) + " at scale " + std::to_string(c.scale) +
                            "\n");
}

INSTANTIATE_TEST_SUITE_P(Sizes, InvalidScaledTest,
                         testing::Values(InvalidCase{"ZeroWidth", 0, 240, 2},
                                         InvalidCase{"NegativeHeight", 320, -1, 2},
                                         InvalidCase{"ZeroScale", 320, 240, 0},
                                         InvalidCase{"WindowTooWide", 8193, 10, 2},
                                         InvalidCase{"ProductOverflows", 65536, 65536, 65536}),
                         [](const testing::TestParamInfo<InvalidCase>& info) {
                             return info.param.name;
                         });

TEST(ScaledLimitsTest, TheLargestWindowIsAccepted) {
    sdlprobe::Reset();
    const qvtest::Exit exit = qvtest::RunInChild([] {
        sdlprobe::SetForwarding(false);
        screen.InitScaled("t", 8192, 1, 2, 0);
        std::printf("started\n");
    });
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 0) << exit.out;
    EXPECT_EQ(exit.out, "started\n");
}

}  // namespace
