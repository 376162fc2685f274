#include "screen.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "sdlprobe.h"
#include "xharness.h"

namespace {

// Several expected call strings spell these sizes out, as 64, 48 and the row pitch 64 * 4 = 256,
// so a change here must be carried into those literals.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Has to give the same text as the recorded calls use for a handle, lower-case hex after 0x,
// because the expected strings are compared whole.
std::string Hex(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return buf;
}

// Walks row by row, so element x + y * width of the result is pixel (x, y). It reads through
// GetPixel, which asserts in debug builds when there is no buffer.
std::vector<Uint32> BufferContents() {
    std::vector<Uint32> out;
    for (int y = 0; y < screen.height; ++y) {
        for (int x = 0; x < screen.width; ++x) {
            out.push_back(screen.GetPixel(x, y).argb);
        }
    }
    return out;
}

// The renderer's draw colour as 0xAARRGGBB.
Uint32 DrawColor() {
    Uint8 r = 0, g = 0, b = 0, a = 0;
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_EQ(SDL_GetRenderDrawColor(screen.renderer, &r, &g, &b, &a), 0) << SDL_GetError();
    return CColor(r, g, b, a).argb;
}

// Each test starts from a freshly initialised screen on SDL's offscreen driver and destroys it
// unless the test did. Calls are recorded at the SDL boundary from SetUp on.
class ScreenTest : public testing::Test {
protected:
    // The log is emptied before Init, so a test that sets no mark sees the calls of Init and
    // nothing older.
    void SetUp() override {
        sdlprobe::Reset();
        screen.Init("Quorvel test", kWidth, kHeight);
    }
    void TearDown() override {
        if (!destroyed_) {
            screen.Destroy();
        }
        sdlprobe::Reset();
    }
    // Tests that check the shutdown must close the screen through this method: the flag keeps
    // TearDown from destroying it a second time.
    void Destroy() {
        screen.Destroy();
        destroyed_ = true;
    }
    // Calls recorded since the last mark.
    std::vector<std::string> CallsSinceMark() {
        // Kept in a local so that both iterators below come from the same vector.
        auto calls = sdlprobe::Calls();
        return {calls.begin() + static_cast<long>(mark_), calls.end()};
    }
    void Mark() { mark_ = sdlprobe::Calls().size(); }

private:
    bool destroyed_ = false;
    // An index into the log; at 0, CallsSinceMark returns everything since SetUp.
    size_t mark_ = 0;
};

TEST_F(ScreenTest, InitStartsSdlAndOpensAShownWindowWithAnAcceleratedRenderer) {
    EXPECT_EQ(screen.width, kWidth);
    EXPECT_EQ(screen.height, kHeight);
    ASSERT_NE(screen.window, nullptr);
    ASSERT_NE(screen.renderer, nullptr);
    // With 0 as its argument SDL_WasInit returns the mask of all running subsystems. The events
    // bit is there although Init passes only 33, timer plus video, because SDL starts events along
    // with video.
    EXPECT_EQ(SDL_WasInit(0),
              static_cast<Uint32>(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_EVENTS));
    EXPECT_EQ(
        sdlprobe::Calls(),
        (std::vector<std::string>{
            "SDL_Init(33)", "SDL_CreateWindow(\"Quorvel test\", 536805376, 536805376, 64, 48, 4)",
            "SDL_CreateRenderer(" + Hex(screen.window) + ", -1, 2)"}));
    EXPECT_TRUE(SDL_GetWindowFlags(screen.window) & SDL_WINDOW_SHOWN);
    EXPECT_EQ(screen.pixels, nullptr) << "no buffer before CreateBuffer";
}

TEST_F(ScreenTest, CreateBufferMakesAStaticArgbTextureAndAZeroedBuffer) {
    Mark();
    screen.CreateBuffer();
    ASSERT_NE(screen.pixels, nullptr);
    ASSERT_NE(screen.texture, nullptr);
    // The recorder prints enums as decimals: 372645892 is SDL_PIXELFORMAT_ARGB8888 and the 0 after
    // it SDL_TEXTUREACCESS_STATIC, both checked by name through the query below.
    EXPECT_EQ(CallsSinceMark(),
              (std::vector<std::string>{"SDL_CreateTexture(" + Hex(screen.renderer) +
                                        ", 372645892, 0, 64, 48)"}));
    Uint32 format = 0;
    int access = -1, w = 0, h = 0;
    ASSERT_EQ(SDL_QueryTexture(screen.texture, &format, &access, &w, &h), 0);
    EXPECT_EQ(format, static_cast<Uint32>(SDL_PIXELFORMAT_ARGB8888));
    EXPECT_EQ(access, SDL_TEXTUREACCESS_STATIC);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    // Transparent black, not the opaque black of a default CColor.
    EXPECT_EQ(BufferContents(), std::vector<Uint32>(kWidth * kHeight, 0x00000000u));
}

TEST_F(ScreenTest, IndexIsRowMajorFromTheTopLeft) {
    EXPECT_EQ(screen.Index(0, 0), 0);
    EXPECT_EQ(screen.Index(1, 0), 1);
    EXPECT_EQ(screen.Index(0, 1), kWidth);
    EXPECT_EQ(screen.Index(5, 3), 5 + 3 * kWidth);
    EXPECT_EQ(screen.Index(kWidth - 1, kHeight - 1), kWidth * kHeight - 1);
}

TEST_F(ScreenTest, SetPixelWritesExactlyOneElementAndGetPixelReadsItBack) {
    screen.CreateBuffer();
    const CColor c(0x12345678u);  // alpha is stored, not applied
    // The last column of row 2 is element 63 + 2 * 64 = 191. Comparing the whole buffer also shows
    // that no neighbour, such as the start of row 3, was written.
    screen.SetPixel(kWidth - 1, 2, c);
    std::vector<Uint32> expected(kWidth * kHeight, 0);
    expected[static_cast<size_t>(kWidth - 1 + 2 * kWidth)] = c.argb;
    EXPECT_EQ(BufferContents(), expected);
    EXPECT_EQ(screen.GetPixel(kWidth - 1, 2), c);
    EXPECT_EQ(screen.pixels[screen.Index(kWidth - 1, 2)], c);
}

TEST_F(ScreenTest, ClearWithABufferFillsEveryPixelAndLeavesTheRendererAlone) {
    screen.CreateBuffer();
    // A colour unlike the one passed to Clear, set before the mark so that this call stays out of
    // the log; finding it unchanged at the end shows the renderer's state was kept.
    ASSERT_EQ(SDL_SetRenderDrawColor(screen.renderer, 9, 8, 7, 6), 0);
    Mark();
    screen.Clear(CColor(10, 20, 30, 40));
    // Alpha 40 is 0x28 and the channels 10, 20, 30 are 0x0A, 0x14, 0x1E, which gives 0x280A141E in
    // ARGB order.
    EXPECT_EQ(BufferContents(), std::vector<Uint32>(kWidth * kHeight, 0x280A141Eu));
    EXPECT_EQ(CallsSinceMark(), std::vector<std::string>{}) << "the renderer was touched";
    EXPECT_EQ(DrawColor(), CColor(9, 8, 7, 6).argb);
}

TEST_F(ScreenTest, ClearWithoutABufferSetsTheDrawColourAndClearsTheTarget) {
    Mark();
    screen.Clear(CColor(10, 20, 30, 40));  // four different channels, alpha not opaque
    EXPECT_EQ(CallsSinceMark(),
              (std::vector<std::string>{
                  "SDL_SetRenderDrawColor(" + Hex(screen.renderer) + ", 10, 20, 30, 40)",
                  "SDL_RenderClear(" + Hex(screen.renderer) + ")"}));
    EXPECT_EQ(DrawColor(), CColor(10, 20, 30, 40).argb);
    std::vector<Uint32> target(kWidth * kHeight);
    // Reads the target back without a Present in between, as its contents are no longer dependable
    // after one. The pitch is in bytes, 4 for each pixel.
    ASSERT_EQ(SDL_RenderReadPixels(screen.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888,
                                   target.data(), kWidth * 4),
              0)
        << SDL_GetError();
    for (Uint32& p : target) {
        p &= 0x00FFFFFFu;  // the target may have no alpha channel
    }
    EXPECT_EQ(target, std::vector<Uint32>(kWidth * kHeight, 0x000A141Eu));
}

TEST_F(ScreenTest, PresentWithABufferUploadsAllOfItCopiesItWholeAndPresents) {
    screen.CreateBuffer();
    Mark();
    screen.Present();
    const std::string tex = Hex(screen.texture);
    const std::string ren = Hex(screen.renderer);
    // The null rectangles stand for the whole texture and the whole target, and 256 is the byte
    // length of one buffer row. The upload must come before the copy, or the frame would show the
    // previous picture.
    EXPECT_EQ(CallsSinceMark(),
              (std::vector<std::string>{
                  "SDL_UpdateTexture(" + tex + ", null, " + Hex(screen.pixels) + ", 256)",
                  "SDL_RenderCopy(" + ren + ", " + tex + ", null, null)",
                  "SDL_RenderPresent(" + ren + ")"}));
}

TEST_F(ScreenTest, PresentWithoutABufferOnlyPresents) {
    Mark();
    screen.Present();
    EXPECT_EQ(CallsSinceMark(),
              std::vector<std::string>{"SDL_RenderPresent(" + Hex(screen.renderer) + ")"});
}

TEST_F(ScreenTest, DestroyReleasesBufferTextureRendererWindowThenSdl) {
    screen.CreateBuffer();
    // The handles are turned into text while they are still valid; the expected calls below need
    // the old addresses.
    const std::string tex = Hex(screen.texture);
    const std::string ren = Hex(screen.renderer);
    const std::string win = Hex(screen.window);
    Mark();
    Destroy();
    EXPECT_EQ(CallsSinceMark(),
              (std::vector<std::string>{"SDL_DestroyTexture(" + tex + ")",
                                        "SDL_DestroyRenderer(" + ren + ")",
                                        "SDL_DestroyWindow(" + win + ")", "SDL_Quit()"}));
    // Freeing the buffer is no SDL call and leaves no trace in the log, so the cleared pointer is
    // what can be checked.
    EXPECT_EQ(screen.pixels, nullptr);
    EXPECT_EQ(SDL_WasInit(0), 0u);
}

TEST_F(ScreenTest, DestroyWithoutABufferDestroysNoTexture) {
    const std::string ren = Hex(screen.renderer);
    const std::string win = Hex(screen.window);
    Mark();
    Destroy();
    EXPECT_EQ(CallsSinceMark(),
              (std::vector<std::string>{"SDL_DestroyRenderer(" + ren + ")",
                                        "SDL_DestroyWindow(" + win + ")", "SDL_Quit()"}));
}

TEST_F(ScreenTest, ABufferTooLargeToAllocateIsAFatalErrorNotACrash) {
    // Runs in a child process because the error ends the process, and because the address-space
    // limit and the altered screen fields must not reach later tests.
    const qvtest::Exit exit = qvtest::RunInChild([] {
        // A texture of this size cannot exist, so it is stood in for at the SDL boundary; the
        // allocation of 4 TiB is refused for real.
        sdlprobe::SetForwarding(false);
        // 2^20 * 2^20 is 2^40 pixels, or 4 TiB at 4 bytes each. The count does not fit in 32 bits,
        // so a size worked out in int would not ask for the real amount.
        screen.width = 1 << 20;
        screen.height = 1 << 20;
#if !defined(__SANITIZE_ADDRESS__)
        // Caps the address space at 64 GiB, far below 4 TiB, so the refusal does not depend on how
        // the system overcommits memory. AddressSanitizer builds go without it, as their shadow
        // memory reserves far more than that.
        const rlimit limit{rlim_t{64} << 30, rlim_t{64} << 30};
        setrlimit(RLIMIT_AS, &limit);
#endif
        screen.CreateBuffer();
        // Reached only if CreateBuffer returns; the extra line would then make the output
        // comparison fail.
        std::printf("allocated\n");
    });
    ASSERT_TRUE(exit.exited) << "signal " << exit.status << "\n" << exit.err;
    EXPECT_EQ(exit.status, 1);
    EXPECT_EQ(exit.out, "Error in CScreen::CreateBuffer : Out of memory\n");
}

// A set-up call repeated before Destroy ends the process with the line that names the misuse,
// on the real driver, and leaks nothing on the way (the sanitized build checks the child too).
TEST(ScreenMisuseTest, ASetUpRepeatedBeforeDestroyIsFatalAndNamesTheMisuse) {
    const struct {
        const char* name;
        std::function<void()> calls;
        const char* line;
    } cases[] = {
        {"CreateBufferTwice",
         [] {
             screen.Init("t", 8, 8);
             screen.CreateBuffer();
             screen.CreateBuffer();
         },
         "Error in CScreen::CreateBuffer : The buffer exists already\n"},
        {"CreateBufferAfterInitScaled",
         [] {
             screen.InitScaled("t", 8, 8, 1, 0);
             screen.CreateBuffer();
         },
         "Error in CScreen::CreateBuffer : The buffer exists already\n"},
        {"InitTwice",
         [] {
             screen.Init("t", 8, 8);
             screen.Init("t", 8, 8);
         },
         "Error in CScreen::Init : The screen is open already\n"},
        {"InitScaledAfterInit",
         [] {
             screen.Init("t", 8, 8);
             screen.InitScaled("t", 8, 8, 1, 0);
         },
         "Error in CScreen::InitScaled : The screen is open already\n"},
        {"InitAfterInitScaled",
         [] {
             screen.InitScaled("t", 8, 8, 1, 0);
             screen.Init("t", 8, 8);
         },
         "Error in CScreen::Init : The screen is open already\n"},
    };
    for (const auto& c : cases) {
        sdlprobe::Reset();
        const qvtest::Exit exit = qvtest::RunInChild([&] {
            c.calls();
            std::printf("returned\n");
        });
        ASSERT_TRUE(exit.exited) << c.name << ": signal " << exit.status << "\n" << exit.err;
        EXPECT_EQ(exit.status, 1) << c.name;
        EXPECT_EQ(exit.out, c.line) << c.name;
    }
}

// After Destroy the screen starts afresh: a new window, a new zeroed buffer, nothing left over.
TEST(ScreenMisuseTest, InitAfterDestroyStartsAfresh) {
    sdlprobe::Reset();
    for (int round = 0; round < 2; ++round) {
        screen.Init("t", 8, 8);
        screen.CreateBuffer();
        EXPECT_EQ(screen.GetPixel(7, 7).argb, 0u) << "round " << round;
        screen.Clear(CColor(9, 9, 9, 255));
        screen.Present();
        screen.Destroy();
        EXPECT_EQ(SDL_WasInit(0), 0u);
    }
}

// The scaled set-up on the offscreen driver: what InitScaled asks of SDL for each option, the
// fullscreen kind SetFullscreen asks for, and the plain screen Destroy leaves behind.
class ScaledScreenTest : public testing::Test {
protected:
    void SetUp() override { sdlprobe::Reset(); }
    void TearDown() override {
        // The first test closes its screen after each row, while the others finish with one open,
        // as does a test left early by a failed ASSERT.
        if (screen.window != nullptr) {
            screen.Destroy();
        }
        sdlprobe::Reset();
    }
};

TEST_F(ScaledScreenTest, OnlyVsyncAsksForAVsyncRendererAndFullscreenIsTheDesktops) {
    constexpr Uint32 kWindowed = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    const struct {
        const char* name;
        Uint32 options;
        Uint32 windowFlags;
        Uint32 rendererFlags;
    } cases[] = {
        {"None", 0, kWindowed, SDL_RENDERER_ACCELERATED},
        {"BestFit", CScreen::kBestFit, kWindowed, SDL_RENDERER_ACCELERATED},
        {"Vsync", CScreen::kVsync, kWindowed, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC},
        {"Fullscreen", CScreen::kFullscreen, kWindowed | SDL_WINDOW_FULLSCREEN_DESKTOP,
         SDL_RENDERER_ACCELERATED},
        {"BestFitAndFullscreen", CScreen::kBestFit | CScreen::kFullscreen,
         kWindowed | SDL_WINDOW_FULLSCREEN_DESKTOP, SDL_RENDERER_ACCELERATED},
        {"All", CScreen::kBestFit | CScreen::kVsync | CScreen::kFullscreen,
         kWindowed | SDL_WINDOW_FULLSCREEN_DESKTOP,
         SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC},
    };
    for (const auto& c : cases) {
        // Each row starts with an empty log, which lets the creation calls be found at the fixed
        // positions 1 and 2.
        sdlprobe::Reset();
        screen.InitScaled("Quorvel scaled", 40, 30, 2, c.options);
        const auto calls = sdlprobe::Calls();
        ASSERT_GE(calls.size(), 3u) << c.name;
        // The window is the buffer size times the scale: 40 x 30 at 2 gives 80 x 60.
        EXPECT_EQ(calls[1], "SDL_CreateWindow(\"Quorvel scaled\", 536805376, 536805376, 80, 60, " +
                                std::to_string(c.windowFlags) + ")")
            << c.name;
        EXPECT_EQ(calls[2], "SDL_CreateRenderer(" + Hex(screen.window) + ", -1, " +
                                std::to_string(c.rendererFlags) + ")")
            << c.name;
        // SDL_WINDOW_FULLSCREEN_DESKTOP holds SDL_WINDOW_FULLSCREEN's bit and one of its own.
        const Uint32 kind = SDL_GetWindowFlags(screen.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
        // Comparing both bits tells the kinds apart: exclusive fullscreen would set only the
        // shared bit and fail here.
        EXPECT_EQ(kind, (c.options & CScreen::kFullscreen) != 0
                            ? Uint32{SDL_WINDOW_FULLSCREEN_DESKTOP}
                            : 0u)
            << c.name;
        screen.Destroy();
    }
}

TEST_F(ScaledScreenTest, SetFullscreenAsksForTheDesktopsFullscreenOrNone) {
    screen.InitScaled("Quorvel scaled", 40, 30, 2, 0);
    const std::string window = Hex(screen.window);
    const size_t mark = sdlprobe::Calls().size();
    screen.SetFullscreen(true);
    EXPECT_EQ(SDL_GetWindowFlags(screen.window) & SDL_WINDOW_FULLSCREEN_DESKTOP,
              static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
    screen.SetFullscreen(false);
    EXPECT_EQ(SDL_GetWindowFlags(screen.window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    screen.ToggleFullscreen();
    const auto calls = sdlprobe::Calls();
    std::vector<std::string> fullscreen;
    for (size_t i = mark; i < calls.size(); ++i) {
        // A prefix test: rfind from position 0 can match only at the start. Other calls made while
        // switching are skipped, so the test pins only the fullscreen requests and their order.
        if (calls[i].rfind("SDL_SetWindowFullscreen(", 0) == 0) {
            fullscreen.push_back(calls[i]);
        }
    }
    // 4097 is SDL_WINDOW_FULLSCREEN_DESKTOP in decimal. The third request comes from the toggle,
    // which starts from a windowed screen and so turns fullscreen on.
    EXPECT_EQ(fullscreen,
              (std::vector<std::string>{"SDL_SetWindowFullscreen(" + window + ", 4097)",
                                        "SDL_SetWindowFullscreen(" + window + ", 0)",
                                        "SDL_SetWindowFullscreen(" + window + ", 4097)"}));
}

// After Destroy nothing of the scaled set-up remains: a plain screen opened next behaves as one.
TEST_F(ScaledScreenTest, DestroyEndsTheScaledSetUp) {
    screen.InitScaled("Quorvel scaled", 40, 30, 2, CScreen::kBestFit | CScreen::kVsync);
    ASSERT_TRUE(screen.IsScaled());
    screen.Destroy();
    EXPECT_FALSE(screen.IsScaled());
    EXPECT_EQ(screen.options, 0u);

    screen.Init("Quorvel test", kWidth, kHeight);
    screen.CreateBuffer();
    EXPECT_FALSE(screen.IsScaled());
    const size_t mark = sdlprobe::Calls().size();
    screen.Present();
    screen.UpdateLayout();
    int bx = 0;
    int by = 0;
    screen.WindowToBuffer(5000, -3, &bx, &by);
    EXPECT_EQ(bx, 5000);
    EXPECT_EQ(by, -3);
    const auto calls = sdlprobe::Calls();
    const std::string tex = Hex(screen.texture);
    const std::string ren = Hex(screen.renderer);
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<long>(mark), calls.end()),
              (std::vector<std::string>{
                  "SDL_UpdateTexture(" + tex + ", null, " + Hex(screen.pixels) + ", 256)",
                  "SDL_RenderCopy(" + ren + ", " + tex + ", null, null)",
                  "SDL_RenderPresent(" + ren + ")"}));
    EXPECT_FALSE(screen.IsFullscreen());
}

#ifndef NDEBUG
using ScreenDeathTest = ScreenTest;

TEST_F(ScreenDeathTest, DebugBuildsAssertOnCoordinatesOutsideTheBuffer) {
    // The threadsafe style runs the test binary afresh for each death check instead of only
    // forking, which matters when SDL may have started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    screen.CreateBuffer();
    const CColor c;
    // The pattern is sought in the child's error output, where the failed assertion prints its
    // condition. The values are the nearest invalid ones: -1 below, and 64 or 48 just past the
    // last column or row.
    EXPECT_DEATH(screen.SetPixel(-1, 0, c), "InBuffer");
    EXPECT_DEATH(screen.SetPixel(kWidth, 0, c), "InBuffer");
    EXPECT_DEATH(screen.SetPixel(0, kHeight, c), "InBuffer");
    EXPECT_DEATH(screen.GetPixel(0, -1), "InBuffer");
}

TEST_F(ScreenDeathTest, DebugBuildsAssertOnPixelAccessWithoutABuffer) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // (0, 0) is within the screen's width and height, so the missing buffer alone has to trip the
    // assertion.
    EXPECT_DEATH(screen.SetPixel(0, 0, CColor()), "InBuffer");
    EXPECT_DEATH(screen.GetPixel(0, 0), "InBuffer");
}
#endif

}  // namespace
