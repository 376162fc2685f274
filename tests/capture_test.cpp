// Animated captures decoded by a real decoder (Pillow, from Debian's /usr/bin/python3): every
// frame exactly as presented, with its time; the ring keeps exactly the frames of its last
// seconds; QUORVEL_CAPTURE captures the real program; failures say why and lose nothing else.
// The performance counter is fixed through sdlprobe, so that each frame's time is known.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "draw.h"
#include "screen.h"
#include "sdlprobe.h"
#include "xharness.h"

namespace {

using namespace std::chrono_literals;

std::string TempPath(const std::string& name) {
    return testing::TempDir() + "quorvel-capture-" + std::to_string(getpid()) + "-" + name;
}

// What the decoder gave back: the frames' RGB pixels and times.
struct Decoded {
    int frames = 0, width = 0, height = 0;
    std::vector<int> durations;
    std::vector<std::vector<std::uint8_t>> pictures;
};

Decoded Decode(const std::string& file) {
    const std::string raw = TempPath("frames.raw");
    const std::string listing = TempPath("frames.txt");
    const std::string command = "/usr/bin/python3 " + std::string(QUORVEL_SOURCE_DIR) +
                                "/tests/support/apng_frames.py '" + file + "' '" + raw + "' > '" +
                                listing + "'";
    Decoded d;
    if (std::system(command.c_str()) != 0) {
        return d;
    }
    std::ifstream lines(listing);
    lines >> d.frames >> d.width >> d.height;
    for (int i = 0, ms = 0; i < d.frames && lines >> ms; ++i) {
        d.durations.push_back(ms);
    }
    std::ifstream in(raw, std::ios::binary);
    const std::vector<std::uint8_t> all{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
    const size_t size = static_cast<size_t>(d.width) * d.height * 3;
    for (size_t at = 0; size > 0 && at + size <= all.size(); at += size) {
        d.pictures.emplace_back(all.begin() + static_cast<long>(at),
                                all.begin() + static_cast<long>(at + size));
    }
    std::remove(raw.c_str());
    std::remove(listing.c_str());
    return d;
}

// The screen's buffer as RGB, the way the window shows it.
std::vector<std::uint8_t> Shown() {
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < screen.width * screen.height; ++i) {
        rgb.push_back(screen.pixels[i].r);
        rgb.push_back(screen.pixels[i].g);
        rgb.push_back(screen.pixels[i].b);
    }
    return rgb;
}

// Frame i of a test animation: whole-picture changes, small moves, frames the same as the one
// before, and frames that change only alpha, which is not shown.
void DrawFrame(int i) {
    if (i % 10 == 0) {
        screen.Clear(CColor(static_cast<Uint8>(i * 4), 40, static_cast<Uint8>(200 - i), 255));
    }
    if (i % 7 == 3) {
        return;  // the same as the frame before
    }
    if (i % 7 == 5) {
        screen.pixels[0] = CColor(screen.pixels[0].r, screen.pixels[0].g, screen.pixels[0].b,
                                  static_cast<Uint8>(i));
        return;
    }
    FillRect(i * 5 % 300, i * 3 % 220, i * 5 % 300 + 20, i * 3 % 220 + 17,
             CColor(static_cast<Uint8>(255 - i), static_cast<Uint8>(i * 9), 77, 255));
    screen.SetPixel(319, 239, CColor(static_cast<Uint8>(i), 1, 2, 255));  // a far corner
}

class CaptureTest : public testing::Test {
protected:
    void SetUp() override {
        sdlprobe::Reset();
        sdlprobe::SetCounter(0, 6000);
        screen.InitScaled("capture", 320, 240, 1, 0);
        path_ = TempPath("run.png");
        std::remove(path_.c_str());
    }
    void TearDown() override {
        screen.Destroy();
        sdlprobe::Reset();
        std::remove(path_.c_str());
    }
    // Presents frame i at counter value ticks (6,000 ticks a second).
    void PresentAt(Uint64 ticks) {
        sdlprobe::SetCounter(ticks, 6000);
        screen.Present();
    }
    std::string path_;
};

// 60 frames at 60 a second: each decoded frame is exactly the buffer presented, shown 17 ms.
TEST_F(CaptureTest, SixtyFramesDecodeExactlyWithTheirTimes) {
    std::string reason;
    ASSERT_TRUE(screen.StartCapture(path_.c_str(), &reason)) << reason;
    EXPECT_TRUE(screen.IsCapturing());
    std::vector<std::vector<std::uint8_t>> presented;
    for (int i = 0; i < 60; ++i) {
        DrawFrame(i);
        presented.push_back(Shown());
        PresentAt(static_cast<Uint64>(i) * 100);
    }
    screen.StopCapture();
    EXPECT_FALSE(screen.IsCapturing());
    const Decoded d = Decode(path_);
    ASSERT_EQ(d.frames, 60);
    ASSERT_EQ(d.width, 320);
    ASSERT_EQ(d.height, 240);
    ASSERT_EQ(d.pictures.size(), 60u);
    for (int i = 0; i < 60; ++i) {
        EXPECT_TRUE(d.pictures[static_cast<size_t>(i)] == presented[static_cast<size_t>(i)])
            << "frame " << i;
        EXPECT_EQ(d.durations[static_cast<size_t>(i)], 17) << "frame " << i;
    }
}

// The ring holds the frames of the last second at any rate up to 60 a second (the newest 60
// above it), and saving them writes exactly those.
TEST_F(CaptureTest, TheRingKeepsExactlyItsLastSeconds) {
    struct Case {
        const char* name;
        double seconds;
        Uint64 ticksPerFrame;  // 6,000 ticks a second
        int presented;
        int kept;  // the newest so many
    };
    const Case cases[] = {
        {"1 s at 60 frames a second", 1.0, 100, 150, 60},
        {"1 s at 30 frames a second", 1.0, 200, 150, 30},
        {"0.5 s at 60 frames a second", 0.5, 100, 150, 30},
        {"1 s at 120 frames a second: the newest 60", 1.0, 50, 150, 60},
        {"2 s, fewer frames than that so far", 2.0, 100, 50, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen.KeepLastSeconds(c.seconds);
        std::vector<std::vector<std::uint8_t>> presented;
        for (int i = 0; i < c.presented; ++i) {
            DrawFrame(i);
            presented.push_back(Shown());
            PresentAt(1000000 + static_cast<Uint64>(i) * c.ticksPerFrame);
        }
        std::string reason;
        ASSERT_TRUE(screen.SaveLastSeconds(path_.c_str(), &reason)) << reason;
        const Decoded d = Decode(path_);
        ASSERT_EQ(d.frames, c.kept);
        ASSERT_EQ(d.pictures.size(), static_cast<size_t>(c.kept));
        for (int k = 0; k < c.kept; ++k) {
            const size_t i = static_cast<size_t>(c.presented - c.kept + k);
            EXPECT_TRUE(d.pictures[static_cast<size_t>(k)] == presented[i]) << "frame " << i;
        }
        screen.KeepLastSeconds(0);
        EXPECT_FALSE(screen.SaveLastSeconds(path_.c_str(), &reason));
        EXPECT_EQ(reason, path_ + ": no frames are kept (see KeepLastSeconds)");
    }
}

TEST_F(CaptureTest, AFileThatCannotBeCreatedIsRefusedWithItsReason) {
    const std::string nowhere = TempPath("no-such-dir") + "/run.png";
    std::string reason;
    EXPECT_FALSE(screen.StartCapture(nowhere.c_str(), &reason));
    EXPECT_EQ(reason, nowhere + ": cannot create it: No such file or directory");
    EXPECT_FALSE(screen.IsCapturing());
    ASSERT_TRUE(screen.StartCapture(path_.c_str(), &reason)) << reason;
    EXPECT_FALSE(screen.StartCapture(path_.c_str(), &reason));
    EXPECT_EQ(reason, path_ + ": a capture runs already");
    screen.StopCapture();
}

// A file that stops growing part-way (a file size limit, as a full disk does): one line, the
// file removed, the program runs on to its end.
TEST(CaptureFailureTest, AFullDiskEndsTheCaptureAndRemovesTheFile) {
    const std::string path = TempPath("full.png");
    std::remove(path.c_str());
    const qvtest::Exit exit = qvtest::RunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{20000, 20000};
        setrlimit(RLIMIT_FSIZE, &limit);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        screen.InitScaled("capture", 320, 240, 1, 0);
        std::string reason;
        if (!screen.StartCapture(path.c_str(), &reason)) {
            std::_Exit(10);
        }
        for (int i = 0; i < 100; ++i) {
            for (int p = 0; p < 320 * 240; ++p) {  // noise: no frame compresses much
                screen.pixels[p] = CColor(static_cast<Uint32>(std::rand()) | 0xFF000000u);
            }
            screen.Present();
        }
        screen.Destroy();
        std::_Exit(0);
    });
    EXPECT_EQ(exit.status, 0) << exit.err;
    EXPECT_EQ(exit.err, "capture: " + path +
                            ": cannot write it: File too large; the capture is stopped and "
                            "removed\n");
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "a partial capture was left";
}

// QUORVEL_CAPTURE on the real circle program: every frame it showed is its picture.
TEST(CaptureProgramTest, QuorvelCaptureCapturesTheRealProgram) {
    const std::string path = TempPath("circle.png");
    const std::string trace = TempPath("circle.log");
    std::remove(path.c_str());
    std::remove(trace.c_str());
    qvtest::Process program(
        {QUORVEL_BINARY},
        {"SDL_VIDEODRIVER=offscreen", "QUORVEL_CAPTURE=" + path,
         std::string("LD_PRELOAD=") + SDLPROBE_LIBRARY, "QVPROBE_TRACE=" + trace});
    size_t read = 0;
    size_t frames = 0;
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] { return (frames += qvtest::CountNewLines(trace, read, " SDL_RenderPresent(")) >= 5; },
        30s));
    kill(program.Pid(), SIGTERM);  // SDL turns it into the quit request
    const qvtest::Exit exit = program.Wait(30s);
    ASSERT_EQ(exit.status, 0) << exit.err;
    frames += qvtest::CountNewLines(trace, read, " SDL_RenderPresent(");
    const Decoded d = Decode(path);
    EXPECT_EQ(static_cast<size_t>(d.frames), frames);
    ASSERT_EQ(d.width, 640);
    ASSERT_EQ(d.height, 480);
    // The circle's picture: white where the program plots, black elsewhere; count its pixels.
    for (const auto& picture : d.pictures) {
        size_t white = 0;
        size_t other = 0;
        for (size_t i = 0; i < picture.size(); i += 3) {
            const int sum = picture[i] + picture[i + 1] + picture[i + 2];
            white += sum == 765;
            other += sum != 765 && sum != 0;
        }
        EXPECT_EQ(white, 848u);
        EXPECT_EQ(other, 0u);
    }
    std::remove(path.c_str());
    std::remove(trace.c_str());
}

}  // namespace
