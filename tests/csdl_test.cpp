#include "csdl.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <type_traits>

#include "sdlprobe.h"
#include "xharness.h"

// The layer holds no data: what it counts of SDL's holders is SDL's, one per process.
static_assert(std::is_empty<CSDL>::value, "CSDL has no fields");

namespace {

// Distinct stand-ins for SDL objects; the calls under test never reach SDL with them.
SDL_Window* const kWindow = reinterpret_cast<SDL_Window*>(0x1000);
SDL_Renderer* const kRenderer = reinterpret_cast<SDL_Renderer*>(0x2000);
SDL_Texture* const kTexture = reinterpret_cast<SDL_Texture*>(0x3000);
const SDL_Rect kSrc{1, 2, 3, 4};
const SDL_Rect kDst{5, 6, 7, 8};
const Uint32 kPixels[4] = {};

struct CheckedCase {
    const char* method;  // CSDL method, also the name in the error line
    const char* wraps;   // the SDL function it calls
    std::function<void()> call;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it in its messages; without
// it a case would be shown as raw bytes.
void PrintTo(const CheckedCase& c, std::ostream* out) {
    *out << c.method;
}

class CheckedCallTest : public testing::TestWithParam<CheckedCase> {
protected:
    void SetUp() override { sdlprobe::Reset(); }
};

// The wrapper must not come back from a failed SDL call, so the whole sequence runs in a child and
// the parent inspects how it ended.
TEST_P(CheckedCallTest, FailurePrintsTheMethodAndSdlTextOnStdoutAndExitsOne) {
    const CheckedCase& c = GetParam();
    const qvtest::Exit exit = qvtest::RunInChild([&] {
        sdlprobe::FailCall(c.wraps);
        c.call();
        // Reached when the wrapper returns instead of exiting; the extra line then makes the
        // comparison of exit.out fail.
        std::printf("returned after a failure\n");
    });
    ASSERT_TRUE(exit.exited) << "signal " << exit.status << "\n" << exit.err;
    EXPECT_EQ(exit.status, 1);
    // For Init the expected output is "Error in CSDL::Init : " followed by the text the probe
    // injected for SDL_Init and one newline. The comparison covers the whole output, so a second
    // line would fail it too.
    EXPECT_EQ(exit.out, std::string("Error in CSDL::") + c.method + " : " +
                            sdlprobe::InjectedError(c.wraps) + "\n");
    EXPECT_EQ(exit.err, "");
}

TEST_P(CheckedCallTest, SuccessReturnsNormallyAndPrintsNothing) {
    const CheckedCase& c = GetParam();
    const qvtest::Exit exit = qvtest::RunInChild([&] {
        sdlprobe::SetForwarding(false);
        c.call();
    });
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.out, "");
}

// Cases for wrappers that exit on failure. The last lambda turns the method into the test name, so
// method must be unique within this list and consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    AllCheckedMethods, CheckedCallTest,
    testing::Values(CheckedCase{"Init", "SDL_Init", [] { sdl.Init(SDL_INIT_EVENTS); }},
                    CheckedCase{"CreateWindow", "SDL_CreateWindow",
                                [] { sdl.CreateWindow("t", 0, 0, 8, 8, SDL_WINDOW_HIDDEN); }},
                    CheckedCase{"CreateRenderer", "SDL_CreateRenderer",
                                [] { sdl.CreateRenderer(kWindow, -1, SDL_RENDERER_ACCELERATED); }},
                    CheckedCase{"SetRenderDrawColor", "SDL_SetRenderDrawColor",
                                [] { sdl.SetRenderDrawColor(kRenderer, 1, 2, 3, 4); }},
                    CheckedCase{"RenderClear", "SDL_RenderClear",
                                [] { sdl.RenderClear(kRenderer); }},
                    CheckedCase{"CreateTexture", "SDL_CreateTexture",
                                [] {
                                    sdl.CreateTexture(kRenderer, SDL_PIXELFORMAT_ARGB8888,
                                                      SDL_TEXTUREACCESS_STATIC, 8, 8);
                                }},
                    CheckedCase{"UpdateTexture", "SDL_UpdateTexture",
                                [] { sdl.UpdateTexture(kTexture, nullptr, kPixels, 8); }},
                    CheckedCase{"RenderCopy", "SDL_RenderCopy",
                                [] { sdl.RenderCopy(kRenderer, kTexture, nullptr, nullptr); }},
                    CheckedCase{"SetWindowFullscreen", "SDL_SetWindowFullscreen",
                                [] { sdl.SetWindowFullscreen(kWindow, 0); }},
                    CheckedCase{"GetRendererOutputSize", "SDL_GetRendererOutputSize",
                                [] {
                                    int w = 0;
                                    int h = 0;
                                    sdl.GetRendererOutputSize(kRenderer, &w, &h);
                                }},
                    CheckedCase{"SetTextureScaleMode", "SDL_SetTextureScaleMode",
                                [] { sdl.SetTextureScaleMode(kTexture, SDL_ScaleModeNearest); }}),
    [](const testing::TestParamInfo<CheckedCase>& info) { return info.param.method; });

// Every wrapper hands SDL exactly its own arguments, in order, and SDL's result back.
struct ForwardCase {
    const char* name;
    std::function<void()> call;
    // The one line the probe is expected to record: function name, then arguments in order, with
    // integers in decimal, pointers in lowercase hexadecimal and strings in quotes.
    const char* recorded;
};

void PrintTo(const ForwardCase& c, std::ostream* out) {
    *out << c.name;
}

// Runs the calls in the test process itself, since nothing is made to fail. Forwarding stays off
// during the body because the handles are invented addresses that SDL would dereference; TearDown
// restores it for tests such as PollEventTest, which need the real SDL.
class ForwardingTest : public testing::TestWithParam<ForwardCase> {
protected:
    void SetUp() override {
        sdlprobe::Reset();
        sdlprobe::SetForwarding(false);
    }
    void TearDown() override { sdlprobe::Reset(); }
};

TEST_P(ForwardingTest, PassesArgumentsUnchangedAndInOrder) {
    const ForwardCase& c = GetParam();
    c.call();
    // Comparing the full list also catches a wrapper that calls SDL twice, calls a second function
    // or calls nothing.
    EXPECT_EQ(sdlprobe::Calls(), std::vector<std::string>{c.recorded});
}

// Writes an address the way the probe does, 0x and lowercase digits, since the output of %p
// differs between platforms. A 64-bit address needs 2 + 16 characters and the terminator, 19 of
// the 32 bytes.
std::string Hex(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return buf;
}

// Built at start-up because the addresses of kSrc, kDst and kPixels can differ from run to run and
// cannot be written as literals.
const std::string kSrcText = Hex(&kSrc);
const std::string kDstText = Hex(&kDst);
const std::string kPixelsText = Hex(kPixels);

// Arguments differ from one another where a swap could go unnoticed, such as 11, 22, 33, 44 for
// the window. Flags given in hexadecimal or by name are expected in decimal: 0x4321 becomes 17185,
// 0x55 becomes 85 and SDL_WINDOW_FULLSCREEN_DESKTOP, 0x1001, becomes 4097.
INSTANTIATE_TEST_SUITE_P(
    AllMethods, ForwardingTest,
    testing::Values(
        ForwardCase{"Init", [] { sdl.Init(0x4321); }, "SDL_Init(17185)"},
        ForwardCase{"CreateWindow", [] { sdl.CreateWindow("Title", 11, 22, 33, 44, 0x55); },
                    "SDL_CreateWindow(\"Title\", 11, 22, 33, 44, 85)"},
        ForwardCase{"DestroyWindow", [] { sdl.DestroyWindow(kWindow); },
                    "SDL_DestroyWindow(0x1000)"},
        ForwardCase{"CreateRenderer", [] { sdl.CreateRenderer(kWindow, 7, 0x9); },
                    "SDL_CreateRenderer(0x1000, 7, 9)"},
        ForwardCase{"DestroyRenderer", [] { sdl.DestroyRenderer(kRenderer); },
                    "SDL_DestroyRenderer(0x2000)"},
        ForwardCase{"Quit", [] { sdl.Quit(); }, "SDL_Quit()"},
        ForwardCase{"Delay", [] { sdl.Delay(123); }, "SDL_Delay(123)"},
        ForwardCase{"SetRenderDrawColor", [] { sdl.SetRenderDrawColor(kRenderer, 1, 2, 3, 4); },
                    "SDL_SetRenderDrawColor(0x2000, 1, 2, 3, 4)"},
        ForwardCase{"RenderClear", [] { sdl.RenderClear(kRenderer); }, "SDL_RenderClear(0x2000)"},
        ForwardCase{"RenderPresent", [] { sdl.RenderPresent(kRenderer); },
                    "SDL_RenderPresent(0x2000)"},
        ForwardCase{"CreateTexture", [] { sdl.CreateTexture(kRenderer, 0x16362004, 1, 5, 6); },
                    "SDL_CreateTexture(0x2000, 372645892, 1, 5, 6)"},
        ForwardCase{"DestroyTexture", [] { sdl.DestroyTexture(kTexture); },
                    "SDL_DestroyTexture(0x3000)"},
        ForwardCase{"GetWindowSize",
                    [] {
                        // Invented addresses are enough because nothing is written through them
                        // while forwarding is off, and two different ones reveal swapped width and
                        // height pointers.
                        sdl.GetWindowSize(kWindow, reinterpret_cast<int*>(0x4000),
                                          reinterpret_cast<int*>(0x5000));
                    },
                    "SDL_GetWindowSize(0x1000, 0x4000, 0x5000)"},
        ForwardCase{"GetWindowFlags", [] { sdl.GetWindowFlags(kWindow); },
                    "SDL_GetWindowFlags(0x1000)"},
        ForwardCase{"SetWindowFullscreen",
                    [] { sdl.SetWindowFullscreen(kWindow, SDL_WINDOW_FULLSCREEN_DESKTOP); },
                    "SDL_SetWindowFullscreen(0x1000, 4097)"},
        ForwardCase{"GetRendererOutputSize",
                    [] {
                        sdl.GetRendererOutputSize(kRenderer, reinterpret_cast<int*>(0x4000),
                                                  reinterpret_cast<int*>(0x5000));
                    },
                    "SDL_GetRendererOutputSize(0x2000, 0x4000, 0x5000)"},
        ForwardCase{"SetTextureScaleMode",
                    [] { sdl.SetTextureScaleMode(kTexture, SDL_ScaleModeBest); },
                    "SDL_SetTextureScaleMode(0x3000, 2)"}),
    [](const testing::TestParamInfo<ForwardCase>& info) { return info.param.name; });

// The audio and game controller calls: none is checked (a missing device is no programming
// error), each hands SDL exactly its arguments.
SDL_AudioStream* const kStream = reinterpret_cast<SDL_AudioStream*>(0x6000);
SDL_GameController* const kController = reinterpret_cast<SDL_GameController*>(0x7000);
SDL_RWops* const kSource = reinterpret_cast<SDL_RWops*>(0x8000);
// Stands for a spec by address alone. The OpenAudioDevice case also passes kSpec + 1, expected as
// 0x9020, because SDL_AudioSpec takes 32 bytes (0x20) where pointers have 8 bytes; the two
// addresses tell the desired spec from the obtained one.
SDL_AudioSpec* const kSpec = reinterpret_cast<SDL_AudioSpec*>(0x9000);
void* const kBuffer = reinterpret_cast<void*>(0xA000);

// A second instantiation of ForwardingTest, so these cases run through the same fixture and body
// as the ones above. Named constants are again expected as numbers: SDL_INIT_GAMECONTROLLER is
// 0x2000, recorded as 8192, and AUDIO_S16LSB is 0x8010, recorded as 32784.
INSTANTIATE_TEST_SUITE_P(
    AudioAndControllerMethods, ForwardingTest,
    testing::Values(
        ForwardCase{"InitSubSystem", [] { sdl.InitSubSystem(SDL_INIT_AUDIO); },
                    "SDL_InitSubSystem(16)"},
        ForwardCase{"QuitSubSystem", [] { sdl.QuitSubSystem(SDL_INIT_GAMECONTROLLER); },
                    "SDL_QuitSubSystem(8192)"},
        ForwardCase{"WasInit", [] { sdl.WasInit(SDL_INIT_AUDIO); }, "SDL_WasInit(16)"},
        ForwardCase{"OpenAudioDevice", [] { sdl.OpenAudioDevice("dev", 1, kSpec, kSpec + 1, 5); },
                    "SDL_OpenAudioDevice(\"dev\", 1, 0x9000, 0x9020, 5)"},
        ForwardCase{"CloseAudioDevice", [] { sdl.CloseAudioDevice(3); }, "SDL_CloseAudioDevice(3)"},
        ForwardCase{"PauseAudioDevice", [] { sdl.PauseAudioDevice(3, 1); },
                    "SDL_PauseAudioDevice(3, 1)"},
        ForwardCase{"LockAudioDevice", [] { sdl.LockAudioDevice(4); }, "SDL_LockAudioDevice(4)"},
        ForwardCase{"UnlockAudioDevice", [] { sdl.UnlockAudioDevice(4); },
                    "SDL_UnlockAudioDevice(4)"},
        ForwardCase{"RWFromConstMem", [] { sdl.RWFromConstMem(kBuffer, 44); },
                    "SDL_RWFromConstMem(0xa000, 44)"},
        ForwardCase{"LoadWAV_RW",
                    [] {
                        sdl.LoadWAV_RW(kSource, 1, kSpec, reinterpret_cast<Uint8**>(0xB000),
                                       reinterpret_cast<Uint32*>(0xC000));
                    },
                    "SDL_LoadWAV_RW(0x8000, 1, 0x9000, 0xb000, 0xc000)"},
        ForwardCase{"FreeWAV", [] { sdl.FreeWAV(static_cast<Uint8*>(kBuffer)); },
                    "SDL_FreeWAV(0xa000)"},
        ForwardCase{"NewAudioStream",
                    [] { sdl.NewAudioStream(AUDIO_U8, 1, 22050, AUDIO_S16LSB, 2, 48000); },
                    "SDL_NewAudioStream(8, 1, 22050, 32784, 2, 48000)"},
        ForwardCase{"AudioStreamPut", [] { sdl.AudioStreamPut(kStream, kBuffer, 64); },
                    "SDL_AudioStreamPut(0x6000, 0xa000, 64)"},
        ForwardCase{"AudioStreamFlush", [] { sdl.AudioStreamFlush(kStream); },
                    "SDL_AudioStreamFlush(0x6000)"},
        ForwardCase{"AudioStreamAvailable", [] { sdl.AudioStreamAvailable(kStream); },
                    "SDL_AudioStreamAvailable(0x6000)"},
        ForwardCase{"AudioStreamGet", [] { sdl.AudioStreamGet(kStream, kBuffer, 32); },
                    "SDL_AudioStreamGet(0x6000, 0xa000, 32)"},
        ForwardCase{"FreeAudioStream", [] { sdl.FreeAudioStream(kStream); },
                    "SDL_FreeAudioStream(0x6000)"},
        ForwardCase{"NumJoysticks", [] { sdl.NumJoysticks(); }, "SDL_NumJoysticks()"},
        ForwardCase{"IsGameController", [] { sdl.IsGameController(2); }, "SDL_IsGameController(2)"},
        ForwardCase{"JoystickGetDeviceInstanceID", [] { sdl.JoystickGetDeviceInstanceID(3); },
                    "SDL_JoystickGetDeviceInstanceID(3)"},
        ForwardCase{"GameControllerOpen", [] { sdl.GameControllerOpen(1); },
                    "SDL_GameControllerOpen(1)"},
        ForwardCase{"GameControllerClose", [] { sdl.GameControllerClose(kController); },
                    "SDL_GameControllerClose(0x7000)"},
        ForwardCase{"GameControllerGetButton",
                    [] { sdl.GameControllerGetButton(kController, SDL_CONTROLLER_BUTTON_START); },
                    "SDL_GameControllerGetButton(0x7000, 6)"},
        ForwardCase{
            "GameControllerGetAxis",
            [] { sdl.GameControllerGetAxis(kController, SDL_CONTROLLER_AXIS_TRIGGERRIGHT); },
            "SDL_GameControllerGetAxis(0x7000, 5)"},
        ForwardCase{"GameControllerGetPlayerIndex",
                    [] { sdl.GameControllerGetPlayerIndex(kController); },
                    "SDL_GameControllerGetPlayerIndex(0x7000)"},
        ForwardCase{"GameControllerSetPlayerIndex",
                    [] { sdl.GameControllerSetPlayerIndex(kController, 2); },
                    "SDL_GameControllerSetPlayerIndex(0x7000, 2)"}),
    [](const testing::TestParamInfo<ForwardCase>& info) { return info.param.name; });

// What SDL returns comes back unchanged, failures included: these calls report, they never end
// the process.
TEST(AudioAndControllerResultsTest, ResultsAndFailuresComeBackUnchanged) {
    sdlprobe::Reset();
    sdlprobe::SetForwarding(false);
    SDL_AudioSpec format{};
    EXPECT_EQ(sdl.OpenAudioDevice(nullptr, 0, &format, &format, 0), 7u);
    // SDL_LoadWAV_RW returns its spec argument on success and the probe does the same, so the
    // result has to be the address of format.
    EXPECT_EQ(sdl.LoadWAV_RW(kSource, 0, &format, nullptr, nullptr), &format);
    // The probe hands out one placeholder object for different SDL types, hence the casts to a
    // void pointer before comparing.
    EXPECT_EQ(
        static_cast<void*>(sdl.NewAudioStream(AUDIO_S16SYS, 2, 48000, AUDIO_S16SYS, 2, 48000)),
        sdlprobe::StubObject());
    EXPECT_EQ(static_cast<void*>(sdl.GameControllerOpen(0)), sdlprobe::StubObject());
    sdlprobe::SetForwarding(true);
    sdlprobe::FailCall("SDL_InitSubSystem");
    EXPECT_LT(sdl.InitSubSystem(SDL_INIT_AUDIO), 0);
    EXPECT_STREQ(sdl.GetError(), sdlprobe::InjectedError("SDL_InitSubSystem").c_str());
    sdlprobe::FailCall("SDL_OpenAudioDevice");
    // Failure has a different form for each kind of result: negative for an int status, 0 for a
    // device id, null for a pointer.
    EXPECT_EQ(sdl.OpenAudioDevice(nullptr, 0, &format, &format, 0), 0u);
    sdlprobe::FailCall("SDL_AudioStreamPut");
    EXPECT_LT(sdl.AudioStreamPut(kStream, kBuffer, 4), 0);
    sdlprobe::FailCall("SDL_GameControllerOpen");
    EXPECT_EQ(sdl.GameControllerOpen(0), nullptr);
    sdl.SetError("a reason of SDL's");
    EXPECT_STREQ(sdl.GetError(), "a reason of SDL's");
    sdlprobe::Reset();
}

// Pointer arguments whose text is known only at run time.
TEST(ForwardingPointersTest, RectanglesAndPixelsArePassedThrough) {
    sdlprobe::Reset();
    sdlprobe::SetForwarding(false);
    sdl.UpdateTexture(kTexture, &kSrc, kPixels, 2560);
    sdl.RenderCopy(kRenderer, kTexture, &kSrc, &kDst);
    EXPECT_EQ(sdlprobe::Calls(),
              (std::vector<std::string>{
                  "SDL_UpdateTexture(0x3000, " + kSrcText + ", " + kPixelsText + ", 2560)",
                  "SDL_RenderCopy(0x2000, 0x3000, " + kSrcText + ", " + kDstText + ")"}));
    sdlprobe::Reset();
}

TEST(ForwardingResultsTest, CreatedObjectsAndPollResultComeBackUnchanged) {
    sdlprobe::Reset();
    sdlprobe::SetForwarding(false);
    EXPECT_EQ(static_cast<void*>(sdl.CreateWindow("t", 0, 0, 1, 1, 0)), sdlprobe::StubObject());
    EXPECT_EQ(static_cast<void*>(sdl.CreateRenderer(kWindow, -1, 0)), sdlprobe::StubObject());
    EXPECT_EQ(static_cast<void*>(sdl.CreateTexture(kRenderer, 0, 0, 1, 1)), sdlprobe::StubObject());
    SDL_Event event;
    EXPECT_EQ(sdl.PollEvent(&event), 0);
    // The counter uses the full 64 bits: a wrapper that narrowed it to 32 would return 0x76543210
    // and fail the next check.
    sdlprobe::SetCounter(0xFEDCBA9876543210ull, 1234567);
    EXPECT_EQ(sdl.GetPerformanceCounter(), 0xFEDCBA9876543210ull);
    EXPECT_EQ(sdl.GetPerformanceFrequency(), 1234567u);
    sdlprobe::Reset();
}

// The framework's own failures print the same line with their own reason, leave SDL's error
// text alone, and exit with status 1; the reason is printed as it is, never as a format.
TEST(FatalTest, PrintsTheLabelAndReasonAndExitsOne) {
    const qvtest::Exit exit = qvtest::RunInChild([] {
        sdlprobe::SetForwarding(true);
        // Set before Fatal so that a Fatal that went through SDL's error text would replace it and
        // show up in exit.err.
        SDL_SetError("SDL's own text");
        // Handlers run during exit, after Fatal has printed, which lets the child report SDL's
        // text at that late point. An end by _exit or abort would skip the handler and leave
        // exit.err without this line.
        std::atexit([] { std::fprintf(stderr, "SDL says: %s\n", SDL_GetError()); });
        // Used as a format, this reason would make printf look for arguments that were not passed;
        // printed as data, %s and %n come out literally.
        sdl.Fatal("CThing::Start", "Rate 0 is outside 1 to 1000 (100% %s %n)");
        std::printf("returned after a failure\n");
    });
    ASSERT_TRUE(exit.exited) << "signal " << exit.status << "\n" << exit.err;
    EXPECT_EQ(exit.status, 1);
    EXPECT_EQ(exit.out, "Error in CThing::Start : Rate 0 is outside 1 to 1000 (100% %s %n)\n");
    EXPECT_EQ(exit.err, "SDL says: SDL's own text\n");
}

// Whatever standard output is, a failing checked call ends the process with status 1: a pipe
// whose reader has gone raises no SIGPIPE, and a closed or full one does not matter.
TEST(ErrorStatusTest, IsOneWhateverStandardOutputIs) {
    const struct {
        const char* name;
        std::function<void()> makeOutput;  // run in the child, makes its standard output
    } cases[] = {
        {"APipeWithoutAReader",
         [] {
             int ends[2] = {-1, -1};
             // Closing the read end leaves a pipe without a reader, so a write raises SIGPIPE or
             // fails with EPIPE. After dup2 the original write end is closed too and descriptor 1
             // is the one left.
             if (pipe(ends) == 0) {
                 close(ends[0]);
                 dup2(ends[1], 1);
                 close(ends[1]);
             }
         }},
        {"Closed", [] { close(1); }},
        {"AFullDevice",
         [] {
             // /dev/full can be opened but fails writes with ENOSPC, like a full disk.
             const int full = open("/dev/full", O_WRONLY);
             dup2(full, 1);
             close(full);
         }},
    };
    for (const auto& c : cases) {
        sdlprobe::Reset();
        // Empties the stdio buffers before fork; otherwise the child would inherit a copy of
        // pending text and could write it again when exit flushes.
        std::fflush(nullptr);
        // Forked by hand instead of through RunInChild, which captures standard output, while
        // these cases need to replace it.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            signal(SIGPIPE, SIG_DFL);  // as a program starts, whatever this process inherited
            c.makeOutput();
            sdlprobe::FailCall("SDL_Init");
            sdl.Init(SDL_INIT_EVENTS);
            // Reached when Init returns after the failure. Status 2 differs from the expected 1,
            // and _exit leaves out the exit handlers and buffers copied from the parent.
            _exit(2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << c.name << ": ended by signal " << WTERMSIG(status);
        // WEXITSTATUS has a meaning only for a normal exit, so a child ended by a signal is
        // compared as -1. EXPECT lets the remaining outputs be tried after a mismatch.
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << c.name;
    }
}

TEST(PollEventTest, ReturnsOneWithTheEventThenZeroWhenTheQueueIsEmpty) {
    sdlprobe::Reset();
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_Event pushed{};
    pushed.type = SDL_USEREVENT;
    pushed.user.code = 42;
    ASSERT_EQ(SDL_PushEvent(&pushed), 1);
    // Starts zeroed, so type and code can match only if PollEvent filled them in.
    SDL_Event got{};
    EXPECT_EQ(sdl.PollEvent(&got), 1);
    EXPECT_EQ(got.type, static_cast<Uint32>(SDL_USEREVENT));
    EXPECT_EQ(got.user.code, 42);
    EXPECT_EQ(sdl.PollEvent(&got), 0);
    SDL_Quit();
}

}  // namespace
