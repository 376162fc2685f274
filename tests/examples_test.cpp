// The examples as their users meet them: each real binary on its own Xvfb server, driven with
// real key and pointer events (XTest), its window read back from the X server after every step.
//
// With QUORVEL_SCREENSHOT_DIR set, the paint test saves the window after its drawing steps, the
// bounce test its first picture, the gallery test its picture and the breakout test a moment of
// its demo, as paint.png, bounce.png, gallery.png and breakout.png there (for the README).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#if QUORVEL_HAS_PNG
#include "pngfile.h"
#endif
#include "shape_reference.h"
#include "text.h"
#include "xharness.h"

namespace {

using namespace std::chrono_literals;
using qvtest::Exit;
using qvtest::Process;
using qvtest::XClient;
using qvtest::XServer;

// A picture as the X server holds it: w x h pixels of 0xRRGGBB.
struct Picture {
    int w = 0, h = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t& At(int x, int y) { return pixels[static_cast<size_t>(x + y * w)]; }
    std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(x + y * w)]; }
};

Picture Blank(int w, int h, std::uint32_t colour) {
    return {w, h, std::vector<std::uint32_t>(static_cast<size_t>(w * h), colour)};
}

// The buffer shown at a whole scale, centred in a window of w x h with black bars.
Picture Scaled(const Picture& buffer, int w, int h) {
    const int s = std::max(1, std::min(w / buffer.w, h / buffer.h));
    const int x0 = (w - buffer.w * s) / 2;
    const int y0 = (h - buffer.h * s) / 2;
    Picture out = Blank(w, h, 0x000000);
    for (int y = 0; y < buffer.h * s; ++y) {
        for (int x = 0; x < buffer.w * s; ++x) {
            out.At(x0 + x, y0 + y) = buffer.At(x / s, y / s);
        }
    }
    return out;
}

std::string FirstDifference(const Picture& got, const Picture& want) {
    if (got.pixels.size() != static_cast<size_t>(got.w * got.h)) {
        return "the window could not be read";
    }
    if (got.w != want.w || got.h != want.h) {
        return "window is " + std::to_string(got.w) + " x " + std::to_string(got.h) +
               ", expected " + std::to_string(want.w) + " x " + std::to_string(want.h);
    }
    size_t differing = 0;
    std::ostringstream first;
    for (int y = 0; y < want.h; ++y) {
        for (int x = 0; x < want.w; ++x) {
            if (got.At(x, y) != want.At(x, y) && differing++ == 0) {
                first << " first at (" << x << ", " << y << "): got 0x" << std::hex << got.At(x, y)
                      << " expected 0x" << want.At(x, y) << std::dec;
            }
        }
    }
    return std::to_string(differing) + " pixels differ;" + first.str();
}

// One example running on its own X server, its SDL calls traced (frames are counted there).
class ExampleTest : public testing::Test {
protected:
    void Run(const char* binary, const char* title, const std::vector<std::string>& args = {},
             const std::vector<std::string>& extraEnv = {}) {
        trace_ = testing::TempDir() + "quorvel-example-" + std::to_string(getpid()) + ".log";
        std::remove(trace_.c_str());
        traceRead_ = 0;
        frames_ = 0;
        title_ = title;
        server_ = std::make_unique<XServer>(1024, 768);
        client_ = std::make_unique<XClient>(server_->Display());
        auto env = qvtest::X11Environment(server_->Display());
        env.push_back(std::string("LD_PRELOAD=") + SDLPROBE_LIBRARY);
        env.push_back("QVPROBE_TRACE=" + trace_);
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<std::string> argv{binary};
        argv.insert(argv.end(), args.begin(), args.end());
        program_ = std::make_unique<Process>(argv, env);
        // The window is looked up once a frame has been presented: setting up the renderer may
        // replace the first window SDL opened.
        ASSERT_TRUE(WaitFrames(1)) << Output();
        ASSERT_TRUE(qvtest::WaitUntil(
            [&] { return (window_ = client_->FindWindow(title_)) != 0 || !program_->Running(); },
            30s))
            << Output();
        ASSERT_NE(window_, 0u) << Output();
        // The focus, as a window manager gives it. SDL ignores a click that comes within 10 ms
        // of the window gaining the focus (a click that only focuses), so let frames pass first.
        client_->Focus(window_);
        ASSERT_TRUE(WaitFrames(3)) << Output();
    }
    void TearDown() override { std::remove(trace_.c_str()); }

    // Waits until the window shows `want`; the last read is kept in seen_.
    bool Shows(const Picture& want) {
        qvtest::WaitUntil(
            [&] {
                Read();
                return seen_.pixels == want.pixels || !program_->Running();
            },
            30s);
        return seen_.pixels == want.pixels && seen_.w == want.w;
    }
    void Read() { seen_.pixels = client_->Pixels(window_, seen_.w, seen_.h); }
    // After each input step: two frames, so that an Update has read it before the next step
    // (a press and a motion in one Update keep the press's position, by the mouse's rules).
    void Settle() { ASSERT_TRUE(WaitFrames(2)) << Output(); }

    testing::AssertionResult ShowsScaled(const Picture& buffer, int w, int h) {
        const Picture want = Scaled(buffer, w, h);
        if (Shows(want)) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << FirstDifference(seen_, want) << Output();
    }

    // Frames presented so far.
    size_t Frames() {
        frames_ += qvtest::CountNewLines(trace_, traceRead_, " SDL_RenderPresent(");
        return frames_;
    }
    bool WaitFrames(size_t more) {
        const size_t target = Frames() + more;
        return qvtest::WaitUntil([&] { return Frames() >= target || !program_->Running(); }, 30s) &&
               Frames() >= target;
    }

    std::string Output() {
        const Exit exit = program_->Wait(1ms);
        return "\nexited " + std::to_string(exit.exited) + " status " +
               std::to_string(exit.status) + "\nstdout: " + exit.out + "\nstderr: " + exit.err;
    }

    void Screenshot(const std::string& name) {
        if (const char* dir = std::getenv("QUORVEL_SCREENSHOT_DIR")) {
            EXPECT_TRUE(
                qvtest::WritePng(std::string(dir) + "/" + name, seen_.pixels, seen_.w, seen_.h));
        }
    }

    std::string trace_;
    size_t traceRead_ = 0;  // bytes of trace_ counted so far
    size_t frames_ = 0;     // frames counted in them
    std::string title_;
    std::unique_ptr<XServer> server_;
    std::unique_ptr<XClient> client_;
    std::unique_ptr<Process> program_;
    unsigned long window_ = 0;
    Picture seen_;
};

// paint ----------------------------------------------------------------------------------------

// What paint promises to show on its 320 x 240 canvas: the strokes, and over them the palette
// bar (12 rows of grey, a swatch per colour at x = 2 + 14 i ... 11 + 14 i, y = 2 ... 9, and a
// white frame two pixels round the chosen one).
class PaintCanvas {
public:
    static constexpr int kW = 320;
    static constexpr int kH = 240;
    static constexpr std::uint32_t kPalette[8] = {0xFFFFFF, 0xFF4040, 0xFFA020, 0xFFF040,
                                                  0x40D040, 0x40E0FF, 0x4060FF, 0xE040E0};

    // A stroke from (x1, y1) to (x2, y2): the line, both ends included.
    void Line(int x1, int y1, int x2, int y2, std::uint32_t c) {
        qvtest::WalkLine(x1, y1, x2, y2, [&](qvtest::i64 x, qvtest::i64 y) {
            canvas_.At(static_cast<int>(x), static_cast<int>(y)) = c;
        });
        canvas_.At(x2, y2) = c;
    }
    void Clear() { canvas_ = Blank(kW, kH, 0x000000); }
    void Choose(int i) { chosen_ = i; }

    Picture Shown() const {
        Picture p = canvas_;
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < kW; ++x) {
                p.At(x, y) = 0x404040;
            }
        }
        for (int i = 0; i < 8; ++i) {
            for (int y = 2; y < 10; ++y) {
                for (int x = 2 + 14 * i; x < 12 + 14 * i; ++x) {
                    p.At(x, y) = kPalette[i];
                }
            }
        }
        const int x1 = 14 * chosen_;
        const int x2 = 13 + 14 * chosen_;
        for (int x = x1; x <= x2; ++x) {
            p.At(x, 0) = p.At(x, 11) = 0xFFFFFF;
        }
        for (int y = 0; y <= 11; ++y) {
            p.At(x1, y) = p.At(x2, y) = 0xFFFFFF;
        }
        return p;
    }

private:
    Picture canvas_ = Blank(kW, kH, 0x000000);
    int chosen_ = 0;
};

using PaintTest = ExampleTest;

// The window is 640 x 480: canvas pixel (x, y) is window pixel (2x, 2y) until the resize. Every
// step is real input; the picture is read back after it.
TEST_F(PaintTest, DrawsWithTheMouseKeysChooseAndClearEscapeQuits) {
    Run(QUORVEL_PAINT_BINARY, "Quorvel paint");
    PaintCanvas model;
    XClient& x = *client_;
    ASSERT_TRUE(ShowsScaled(model.Shown(), 640, 480)) << "the first frame";

    // A press draws a point; moving with the button held draws lines from point to point.
    x.MovePointer(window_, 100, 100);
    Settle();
    x.Button(1, true);
    Settle();
    model.Line(50, 50, 50, 50, PaintCanvas::kPalette[0]);
    ASSERT_TRUE(ShowsScaled(model.Shown(), 640, 480)) << "left press at (50, 50)";
    x.MovePointer(window_, 200, 141);
    Settle();
    model.Line(50, 50, 100, 70, PaintCanvas::kPalette[0]);
    ASSERT_TRUE(ShowsScaled(model.Shown(), 640, 480)) << "drag to (100, 70)";
    x.MovePointer(window_, 201, 300);
    Settle();
    model.Line(100, 70, 100, 150, PaintCanvas::kPalette[0]);
    ASSERT_TRUE(ShowsScaled(model.Shown(), 640, 480)) << "drag to (100, 150)";
    x.Button(1, false);
    Settle();
    x.MovePointer(window_, 400, 300);  // no button: no line
    Settle();

    // A digit chooses a colour.
    ASSERT_TRUE(x.TypeKey("2"));
    Settle();
    model.Choose(1);
    ASSERT_TRUE(ShowsScaled(model.Shown(), 640, 480)) << "key 2: red";
    x.Button(1, true);
    Settle();
    model.Line(200, 150, 200, 150, PaintCanvas::kPalette[1]);
    ASSERT_TRUE(ShowsScaled(model.Shown(), 640, 480)) << "red press at (200, 150)";
    x.MovePointer(window_, 500, 101);
    Settle();
    model.Line(200, 150, 250, 50, PaintCanvas::kPalette[1]);
    ASSERT_TRUE(ShowsScaled(model.Shown(), 640, 480)) << "red drag to (250, 50)";
    x.Button(1, false);
    Settle();

    // The right button erases.
    x.MovePointer(window_, 120, 100);
    Settle();
    x.Button(3, true);
    Settle();
    model.Line(60, 50, 60, 50, 0x000000);
    ASSERT_TRUE(ShowsScaled(model.Shown(), 640, 480)) << "right press at (60, 50)";
    x.MovePointer(window_, 240, 181);
    Settle();
    model.Line(60, 50, 120, 90, 0x000000);
    ASSERT_TRUE(ShowsScaled(model.Shown(), 640, 480)) << "erase to (120, 90)";
    x.Button(3, false);
    Settle();
    Screenshot("paint.png");

    // A click on a swatch chooses its colour and draws nothing.
    x.MovePointer(window_, 2 * 60, 2 * 5);
    Settle();
    x.Button(1, true);
    Settle();
    x.Button(1, false);
    Settle();
    model.Choose(4);
    ASSERT_TRUE(ShowsScaled(model.Shown(), 640, 480)) << "click on the green swatch";

    // C clears the canvas.
    ASSERT_TRUE(x.TypeKey("c"));
    Settle();
    model.Clear();
    ASSERT_TRUE(ShowsScaled(model.Shown(), 640, 480)) << "key C";

    // A larger window: the canvas at the largest whole scale that fits, centred, and the mouse
    // still lands on the canvas pixel under it.
    x.MoveResize(window_, 0, 0, 1000, 700);  // scale 2, the picture at (180, 110)
    Settle();
    ASSERT_TRUE(ShowsScaled(model.Shown(), 1000, 700)) << "resized to 1000 x 700";
    x.MovePointer(window_, 180 + 2 * 10 + 1, 110 + 2 * 100 + 1);
    Settle();
    x.Button(1, true);
    Settle();
    model.Line(10, 100, 10, 100, PaintCanvas::kPalette[4]);
    ASSERT_TRUE(ShowsScaled(model.Shown(), 1000, 700))
        << "green press at (10, 100) in the larger window";
    x.MovePointer(window_, 179, 110 + 2 * 100);  // onto the left bar: the line goes to x = -1
    Settle();
    model.Line(10, 100, 0, 100, PaintCanvas::kPalette[4]);
    ASSERT_TRUE(ShowsScaled(model.Shown(), 1000, 700))
        << "drag onto the bar, clipped at the canvas edge";
    x.Button(1, false);
    Settle();

    // Escape quits with status 0.
    ASSERT_TRUE(x.TypeKey("Escape"));
    const Exit exit = program_->Wait(30s);
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 0) << exit.out << exit.err;
    EXPECT_EQ(exit.out, "");
}

TEST_F(PaintTest, ClosingTheWindowQuitsWithStatusZero) {
    Run(QUORVEL_PAINT_BINARY, "Quorvel paint");
    ASSERT_TRUE(WaitFrames(2)) << Output();
    client_->RequestClose(window_);
    const Exit exit = program_->Wait(30s);
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 0) << exit.err;
}

// bounce ---------------------------------------------------------------------------------------

constexpr int kBounceW = 160;
constexpr int kBounceH = 120;
constexpr std::uint32_t kBounceFrame = 0x606080;

// The window holds the 160 x 120 buffer at scale s, centred, in s x s blocks of one colour,
// with black bars and the buffer's one-pixel frame along the picture's edges.
testing::AssertionResult ShowsBufferAtScale(const Picture& p, int s) {
    const int x0 = (p.w - kBounceW * s) / 2;
    const int y0 = (p.h - kBounceH * s) / 2;
    for (int y = 0; y < p.h; ++y) {
        for (int x = 0; x < p.w; ++x) {
            const bool inside =
                x >= x0 && x < x0 + kBounceW * s && y >= y0 && y < y0 + kBounceH * s;
            if (!inside) {
                if (p.At(x, y) != 0) {
                    return testing::AssertionFailure()
                           << "bar pixel (" << x << ", " << y << ") is " << qvtest::Hex(p.At(x, y));
                }
                continue;
            }
            const int bx = (x - x0) / s;
            const int by = (y - y0) / s;
            const std::uint32_t block = p.At(x0 + bx * s, y0 + by * s);
            if (p.At(x, y) != block) {
                return testing::AssertionFailure()
                       << "(" << x << ", " << y << ") differs from its block's first pixel";
            }
            const bool edge = bx == 0 || by == 0 || bx == kBounceW - 1 || by == kBounceH - 1;
            if (edge && block != kBounceFrame) {
                return testing::AssertionFailure()
                       << "frame pixel (" << bx << ", " << by << ") is " << qvtest::Hex(block);
            }
        }
    }
    return testing::AssertionSuccess();
}

using BounceTest = ExampleTest;

TEST_F(BounceTest, AnimatesCrispAtEveryWindowSizeAndEscapeQuits) {
    Run(QUORVEL_BOUNCE_BINARY, "Quorvel bounce");
    ASSERT_TRUE(WaitFrames(2)) << Output();
    Read();
    ASSERT_EQ(seen_.w, 640);
    ASSERT_EQ(seen_.h, 480);
    EXPECT_TRUE(ShowsBufferAtScale(seen_, 4));
    Screenshot("bounce.png");

    // Moving: two pictures some frames apart differ.
    const Picture before = seen_;
    ASSERT_TRUE(WaitFrames(5)) << Output();
    Read();
    EXPECT_NE(before.pixels, seen_.pixels) << "the boxes did not move";

    struct Size {
        int w, h, scale;
    };
    for (const Size s : {Size{500, 500, 3}, Size{161, 121, 1}, Size{1024, 768, 6}}) {
        client_->MoveResize(window_, 0, 0, s.w, s.h);
        ASSERT_TRUE(qvtest::WaitUntil(
            [&] {
                Read();
                return seen_.w == s.w && seen_.h == s.h && ShowsBufferAtScale(seen_, s.scale);
            },
            30s))
            << s.w << " x " << s.h << ": " << ShowsBufferAtScale(seen_, s.scale).message()
            << Output();
    }

    // Space pauses: then the picture holds still, frame after frame.
    ASSERT_TRUE(client_->TypeKey("space"));
    Picture still;
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            Read();
            still = seen_;
            WaitFrames(3);
            Read();
            return still.pixels == seen_.pixels;
        },
        30s))
        << "never paused";
    ASSERT_TRUE(WaitFrames(10));
    Read();
    EXPECT_EQ(still.pixels, seen_.pixels) << "moved while paused";

    ASSERT_TRUE(client_->TypeKey("Escape"));
    const Exit exit = program_->Wait(30s);
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 0) << exit.out << exit.err;
}

// breakout ---------------------------------------------------------------------------------------

// The game's layout on its 320 x 240 buffer, shown at twice the size.
constexpr int kBreakoutW = 320;
constexpr int kBreakoutH = 240;
constexpr std::uint32_t kBreakoutBackground = 0x0C0C1C;
constexpr std::uint32_t kBreakoutInk = 0xF0F0F0;
constexpr std::uint32_t kBreakoutDim = 0x9696AA;
constexpr std::uint32_t kBrickColours[6] = {0xE64646, 0xF09632, 0xE6DC3C,
                                            0x50C85A, 0x46A0F0, 0xAA64E6};

// The text as DrawString promises it: glyph bits in 8 x 8 cells.
void TextInto(Picture& p, int x, int y, const std::string& text, std::uint32_t c) {
    for (size_t k = 0; k < text.size(); ++k) {
        const Uint8* glyph = GetGlyph(static_cast<unsigned char>(text[k]));
        for (int j = 0; j < kGlyphHeight; ++j) {
            for (int i = 0; i < kGlyphWidth; ++i) {
                if (glyph[j] >> i & 1) {
                    p.At(x + static_cast<int>(k) * kGlyphWidth + i, y + j) = c;
                }
            }
        }
    }
}

void FillInto(Picture& p, int x1, int y1, int x2, int y2, std::uint32_t c) {
    for (int y = y1; y < y2; ++y) {
        for (int x = x1; x < x2; ++x) {
            p.At(x, y) = c;
        }
    }
}

// A new game before the launch: the score line, the whole wall, the paddle with its left edge
// at paddleX and the ball on its middle, and the prompt.
Picture BreakoutWaiting(int paddleX) {
    Picture p = Blank(kBreakoutW, kBreakoutH, kBreakoutBackground);
    TextInto(p, 4, 4, "SCORE 0", kBreakoutInk);
    TextInto(p, (kBreakoutW - 7 * 8) / 2, 4, "LEVEL 1", kBreakoutDim);
    TextInto(p, kBreakoutW - 4 - 7 * 8, 4, "BALLS 3", kBreakoutInk);
    FillInto(p, 0, 14, kBreakoutW, 15, kBreakoutDim);
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 10; ++column) {
            const int x = 10 + 30 * column;
            const int y = 28 + 10 * row;
            FillInto(p, x + 1, y + 1, x + 29, y + 9, kBrickColours[row]);
        }
    }
    FillInto(p, paddleX, 220, paddleX + 40, 226, kBreakoutInk);
    FillInto(p, paddleX + 18, 216, paddleX + 22, 220, kBreakoutInk);
    const std::string prompt = "SPACE, CLICK OR (A): LAUNCH";
    TextInto(p, (kBreakoutW - 8 * static_cast<int>(prompt.size())) / 2, 150, prompt, kBreakoutDim);
    return p;
}

// The bricks still standing, read from the window: a brick's middle in its row's colour.
int BricksStanding(const Picture& window) {
    int standing = 0;
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 10; ++column) {
            standing += window.At(2 * (10 + 30 * column + 15), 2 * (28 + 10 * row + 5)) ==
                        kBrickColours[row];
        }
    }
    return standing;
}

// Bytes of the disk audio driver's file that are not silence.
size_t SoundBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    size_t loud = 0;
    for (char c; in.get(c);) {
        loud += c != 0;
    }
    return loud;
}

class BreakoutTest : public ExampleTest {
protected:
    void SetUp() override {
        audioFile_ = testing::TempDir() + "quorvel-breakout-" + std::to_string(getpid()) + ".raw";
        std::remove(audioFile_.c_str());
    }
    void TearDown() override {
        ExampleTest::TearDown();
        std::remove(audioFile_.c_str());
    }
    std::vector<std::string> DiskAudio() const {
        return {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audioFile_};
    }
    std::string audioFile_;
};

// The first picture, exactly; the keys and the mouse move the paddle, Space launches the ball,
// whose launch sounds on the device; Escape quits and the score is printed.
TEST_F(BreakoutTest, KeysAndMouseMoveThePaddleSpaceLaunchesWithSoundEscapeQuits) {
    Run(QUORVEL_BREAKOUT_BINARY, "Quorvel breakout", {}, DiskAudio());
    ASSERT_TRUE(ShowsScaled(BreakoutWaiting(140), 640, 480)) << "the first picture";
    EXPECT_EQ(SoundBytes(audioFile_), 0u) << "sound before anything happened";

    ASSERT_TRUE(client_->Key("Right", true));  // held: 5 pixels a frame up to the right wall
    ASSERT_TRUE(ShowsScaled(BreakoutWaiting(280), 640, 480)) << "Right held";
    ASSERT_TRUE(client_->Key("Right", false));
    ASSERT_TRUE(client_->Key("a", true));  // A moves left as Left does
    ASSERT_TRUE(ShowsScaled(BreakoutWaiting(0), 640, 480)) << "A held";
    ASSERT_TRUE(client_->Key("a", false));
    client_->MovePointer(window_, 2 * 150 + 1, 2 * 200);  // the paddle's middle goes under it
    ASSERT_TRUE(ShowsScaled(BreakoutWaiting(130), 640, 480)) << "the mouse at x = 150";

    ASSERT_TRUE(client_->TypeKey("space"));
    ASSERT_TRUE(qvtest::WaitUntil([&] { return SoundBytes(audioFile_) > 0; }, 30s))
        << "the launch made no sound" << Output();
    Read();
    EXPECT_EQ(seen_.At(2 * 150, 2 * 217), kBreakoutBackground) << "the ball is still on the paddle";

    ASSERT_TRUE(client_->TypeKey("Escape"));
    const Exit exit = program_->Wait(30s);
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 0) << exit.out << exit.err;
    EXPECT_EQ(exit.out.rfind("breakout: score ", 0), 0u) << exit.out;
}

// Without an audio device the game says so once and plays on, silently, exactly the same.
TEST_F(BreakoutTest, WithoutAnAudioDeviceItRunsSilently) {
    Run(QUORVEL_BREAKOUT_BINARY, "Quorvel breakout", {},
        {"SDL_AUDIODRIVER=quorvel-no-such-driver"});
    ASSERT_TRUE(ShowsScaled(BreakoutWaiting(140), 640, 480)) << "the first picture";
    ASSERT_TRUE(client_->Key("Left", true));
    ASSERT_TRUE(ShowsScaled(BreakoutWaiting(0), 640, 480)) << "Left held";
    ASSERT_TRUE(client_->Key("Left", false));
    ASSERT_TRUE(client_->TypeKey("space"));
    Settle();
    ASSERT_TRUE(client_->TypeKey("Escape"));
    const Exit exit = program_->Wait(30s);
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 0) << exit.out << exit.err;
    EXPECT_EQ(exit.out.rfind("breakout: playing without sound: Audio target "
                             "'quorvel-no-such-driver' not available\nbreakout: score ",
                             0),
              0u)
        << exit.out;
}

// The demo plays by itself: bricks fall, with sound, and the score counts them.
TEST_F(BreakoutTest, TheDemoKnocksOutBricks) {
    Run(QUORVEL_BREAKOUT_BINARY, "Quorvel breakout (demo)", {"--demo"}, DiskAudio());
    const int fallen = std::getenv("QUORVEL_SCREENSHOT_DIR") ? 12 : 2;  // a livelier picture
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            Read();
            return seen_.pixels.size() == 640u * 480u && BricksStanding(seen_) <= 60 - fallen;
        },
        60s))
        << "bricks standing: " << BricksStanding(seen_) << Output();
    Screenshot("breakout.png");
    EXPECT_GT(SoundBytes(audioFile_), 0u);
    ASSERT_TRUE(client_->TypeKey("Escape"));
    const Exit exit = program_->Wait(30s);
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 0) << exit.out << exit.err;
    int score = -1;
    EXPECT_EQ(std::sscanf(exit.out.c_str(), "breakout: score %d", &score), 1) << exit.out;
    EXPECT_GE(score, 10 * fallen) << "10 points a brick at the least";
}

// the README's program ------------------------------------------------------------------------

// The program the README shows, built from the README itself: it opens its window, draws its box,
// text and blended disc, moves the box with the arrow keys and quits on Escape with status 0.
TEST_F(ExampleTest, ReadmeProgramDrawsMovesItsBoxAndQuitsOnEscape) {
    Run(QUORVEL_README_BINARY, "Hello, Quorvel");
    constexpr std::uint32_t kBox = 0xFFC800;
    constexpr std::uint32_t kBackground = 0x000030;
    // The disc under the mouse, (255, 64, 64) at alpha 160 over the background:
    // (s * 160 + d * 95 + 127) / 255 on each channel.
    constexpr std::uint32_t kDisc = 0xA0283A;
    client_->MovePointer(window_, 300, 220);  // the disc away from the box and the text
    Settle();
    // The left edge of the box on row 120, or -1.
    const auto boxLeft = [&] {
        for (int x = 0; x < seen_.w; ++x) {
            if (seen_.At(x, 120) == kBox) {
                return x;
            }
        }
        return -1;
    };
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            Read();
            return seen_.w == 320 && seen_.h == 240 && boxLeft() == 140;
        },
        30s))
        << Output();
    for (int y = 100; y < 140; ++y) {
        for (int x = 140; x < 180; ++x) {
            ASSERT_EQ(seen_.At(x, y), kBox) << "(" << x << ", " << y << ")";
        }
    }
    EXPECT_EQ(seen_.At(139, 120), kBackground);
    EXPECT_EQ(seen_.At(180, 120), kBackground);
    EXPECT_EQ(seen_.At(160, 99), kBackground);
    EXPECT_EQ(seen_.At(300, 220), kDisc);
    EXPECT_EQ(seen_.At(300, 220 - 16), kDisc);  // the disc's top, radius 16
    EXPECT_EQ(seen_.At(300, 220 - 17), kBackground);
    int textPixels = 0;
    for (int y = 8; y < 16; ++y) {
        for (int x = 8; x < 320; ++x) {
            textPixels += seen_.At(x, y) == 0xFFFFFF;
        }
    }
    EXPECT_GT(textPixels, 100) << "no text at the top";

    ASSERT_TRUE(client_->Key("Right", true));
    ASSERT_TRUE(WaitFrames(5)) << Output();
    ASSERT_TRUE(client_->Key("Right", false));
    Settle();
    Read();
    const int moved = boxLeft() - 140;
    EXPECT_GT(moved, 0) << "the box did not move right";
    EXPECT_EQ(moved % 2, 0) << "the box moves 2 pixels a frame";

    ASSERT_TRUE(client_->TypeKey("Escape"));
    const Exit exit = program_->Wait(30s);
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 0) << exit.out << exit.err;
}

// gallery --------------------------------------------------------------------------------------

#if QUORVEL_HAS_PNG
using GalleryTest = ExampleTest;

// The picture the gallery saves with SaveScreenshot is, pixel for pixel, the one its window
// shows: no channel swapped, nothing shifted, alpha left out.
TEST_F(GalleryTest, SavesExactlyThePictureItShowsAndEscapeQuits) {
    const std::string shot =
        testing::TempDir() + "quorvel-gallery-" + std::to_string(getpid()) + ".png";
    std::remove(shot.c_str());
    Run(QUORVEL_GALLERY_BINARY, "Quorvel gallery", {shot});
    CImage saved;
    std::string reason;
    ASSERT_TRUE(qvtest::WaitUntil([&] { return LoadPng(saved, shot.c_str(), &reason); }, 30s))
        << reason << Output();
    std::remove(shot.c_str());
    ASSERT_EQ(saved.GetWidth(), 640);
    ASSERT_EQ(saved.GetHeight(), 480);
    Picture want = Blank(640, 480, 0);
    size_t lit = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const CColor c = saved.GetPixel(x, y);
            ASSERT_EQ(c.a, 255) << "(" << x << ", " << y << ")";
            want.At(x, y) = c.argb & 0xFFFFFF;
            lit += want.At(x, y) != 0;
        }
    }
    saved.Destroy();
    EXPECT_GT(lit, 20000u) << "the picture is nearly black";
    EXPECT_TRUE(Shows(want)) << FirstDifference(seen_, want) << Output();
    Screenshot("gallery.png");

    ASSERT_TRUE(client_->TypeKey("Escape"));
    const Exit exit = program_->Wait(30s);
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 0) << exit.out << exit.err;
    EXPECT_EQ(exit.out, "gallery: saved the picture to " + shot + "\n");
}
#endif

}  // namespace
