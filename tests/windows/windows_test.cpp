// The Windows build under Wine, driven from Linux: the real dist/windows/quorvel.exe on its own
// Xvfb server (its window and every pixel as the X server holds them, frames presented until the
// close request a window manager sends, a failure's error line and status), and a program linked
// as quorvel is, for what crosses SDL2main: the arguments and main's return value.
//
// Each test runs in a Wine prefix of its own, made over the cached one, with its own wineserver.
// Frames are counted where each one ends under Wine: glXSwapBuffers, recorded by glxprobe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "program_fixture.h"
#include "xharness.h"

namespace {

using namespace std::chrono_literals;
using qvtest::Exit;
using qvtest::ExpectedPicture;
using qvtest::FirstDifference;
using qvtest::kHeight;
using qvtest::kWidth;
using qvtest::Process;
using qvtest::ProgramTest;
using qvtest::XClient;
using qvtest::XServer;

constexpr const char* kProgram = QUORVEL_WINDOWS_PROGRAM;
constexpr const char* kProbe = QUORVEL_ARGUMENTS_PROBE;

// `base` with each entry of `extra` ("NAME=value") added, or replacing the entry of that name.
std::vector<std::string> Overridden(std::vector<std::string> base,
                                    const std::vector<std::string>& extra) {
    auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (const auto& x : extra) {
        bool replaced = false;
        for (auto& entry : base) {
            if (name(entry) == name(x)) {
                entry = x;
                replaced = true;
            }
        }
        if (!replaced) {
            base.push_back(x);
        }
    }
    return base;
}

// Text with Windows line endings ("\r\n") read as "\n".
std::string UnixLines(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            out += text[i];
        }
    }
    return out;
}

std::string Hex(const std::string& bytes) {
    std::string out;
    char buf[3];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        out += buf;
    }
    return out;
}

// A program under Wine on its own X server, in a Wine prefix of its own.
class WineTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        frameMarker_ = " glXSwapBuffers(";
        prefix_ = testing::TempDir() + "quorvel-wine-" + std::to_string(getpid());
        ASSERT_EQ(WineRun({"prefix", QUORVEL_WINE_TEMPLATE, prefix_}), "");
        ASSERT_EQ(WineRun({"start", prefix_}), "");
    }

    void TearDown() override {
        program_.reset();  // ended first, so that its wineserver can be stopped
        EXPECT_EQ(WineRun({"stop", prefix_}), "");
        std::error_code ignored;
        std::filesystem::remove_all(prefix_, ignored);  // the shared C: drive is a link: kept
        ProgramTest::TearDown();
    }

    // Runs wine-run.sh with `args`, away from any display unless `display` names one; "" when
    // it succeeds, else its output.
    static std::string WineRun(const std::vector<std::string>& args,
                               const std::string& display = "") {
        std::vector<std::string> argv = {QUORVEL_WINE_RUN};
        argv.insert(argv.end(), args.begin(), args.end());
        Process script(argv, {"DISPLAY=" + display});
        const Exit exit = script.Wait(60s);
        if (exit.exited && exit.status == 0) {
            return "";
        }
        return "wine-run.sh " + args[0] + " ended " + std::to_string(exit.status) + ": " +
               exit.out + exit.err;
    }

    // Starts the Windows program `exe` with `args` under Wine on a new X server, once Wine's
    // desktop is ready there; `env` entries are added to, or replace, those of WineEnvironment.
    void StartUnderWine(const std::string& exe, const std::vector<std::string>& args = {},
                        const std::vector<std::string>& env = {}) {
        server_ = std::make_unique<XServer>();
        client_ = std::make_unique<XClient>(server_->Display());
        ASSERT_EQ(WineRun({"desktop", prefix_}, server_->Display()), "");
        std::vector<std::string> argv = {QUORVEL_WINE_RUN, "run", prefix_, exe};
        argv.insert(argv.end(), args.begin(), args.end());
        auto fullEnv = qvtest::WineEnvironment(server_->Display());
        fullEnv.push_back(std::string("LD_PRELOAD=") + GLXPROBE_LIBRARY);
        fullEnv.push_back("QVGLX_TRACE=" + trace_);
        program_ = std::make_unique<Process>(argv, Overridden(fullEnv, env));
    }

    std::string prefix_;
};

TEST_F(WineTest, ShowsTheCircleInA640By480WindowTitledQuorvel) {
    ASSERT_NO_FATAL_FAILURE(StartUnderWine(kProgram));
    const auto want = ExpectedPicture();
    ASSERT_TRUE(ShowsPicture(want)) << FirstDifference(seen_, want) << ProgramOutput();
    const auto size = client_->Size(client_->FindWindow("Quorvel"));
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, std::make_pair(kWidth, kHeight));
}

// The desktop every test starts before its program (wine-run.sh desktop) is ready only once it
// has a display driver: without an X server it fails and says why, rather than leaving the
// programs after it without one.
TEST_F(WineTest, ADesktopWithoutAnXServerFailsWithTheReason) {
    const std::string result = WineRun({"desktop", prefix_}, ":65000");
    EXPECT_NE(result.find("has no display driver"), std::string::npos) << result;
    EXPECT_NE(result.find("Make sure that your X server is running"), std::string::npos) << result;
}

// SDL_DestroyWindow takes about two seconds under Wine: the bound on the exit allows for it.
TEST_F(WineTest, KeepsPresentingFramesUntilTheCloseRequestThenExitsZero) {
    ASSERT_NO_FATAL_FAILURE(StartUnderWine(kProgram));
    ASSERT_TRUE(ShowsPicture(ExpectedPicture())) << ProgramOutput();
    const size_t shown = Frames();
    ASSERT_TRUE(WaitForFrames(shown + 25, 30s)) << Frames() << " frames presented, " << shown
                                                << " when the circle was seen" << ProgramOutput();
    Close();
    const Exit exit = program_->Wait(30s);
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 0) << exit.err;
    EXPECT_EQ(exit.out, "") << "nothing on standard output";
}

// SDL's own failure: the same SDL version here gives the text it reports.
TEST_F(WineTest, UnknownVideoDriverPrintsTheErrorLineAndExitsOne) {
    const std::string text = qvtest::SdlErrorFor("quorvel-no-such-driver", false);
    ASSERT_NE(text, "");
    ASSERT_NO_FATAL_FAILURE(
        StartUnderWine(kProgram, {}, {"SDL_VIDEODRIVER=quorvel-no-such-driver"}));
    const Exit exit = program_->Wait(30s);
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 1) << exit.err;
    EXPECT_EQ(UnixLines(exit.out), "Error in CSDL::Init : " + text + "\n");
    EXPECT_EQ(Frames(), 0u);
}

// The scene (tests/scene) drawn by the Windows build in a window under Wine equals, byte for
// byte, the buffer this machine's build draws.
TEST_F(WineTest, DrawsTheSceneByteForByteAsLinuxDoes) {
    const std::string reference =
        testing::TempDir() + "quorvel-scene-" + std::to_string(getpid()) + ".bin";
    Process native({QUORVEL_SCENE_PROGRAM, "--offline", "--out", reference, QUORVEL_SCENE_SPRITE},
                   {});
    const Exit drawn = native.Wait(30s);
    ASSERT_TRUE(drawn.exited && drawn.status == 0) << drawn.out << drawn.err;
    ASSERT_NO_FATAL_FAILURE(
        StartUnderWine(QUORVEL_SCENE_WINDOWS_PROGRAM,
                       {"--frames", "2", "--compare", reference, QUORVEL_SCENE_SPRITE}));
    const Exit exit = program_->Wait(60s);
    std::remove(reference.c_str());
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 0) << UnixLines(exit.out) << exit.err;
    EXPECT_EQ(exit.out, "");
}

// The recording of breakout made on Linux (examples/breakout.qvr: 660 frames of real keys and
// mouse, sound on) replays under Wine to the same frames, every frame's hash as recorded, and to
// the same score.
TEST_F(WineTest, ReplaysBreakoutsLinuxRecordingToTheSameFrames) {
    const std::string sound =
        testing::TempDir() + "quorvel-breakout-" + std::to_string(getpid()) + ".raw";
    ASSERT_NO_FATAL_FAILURE(
        StartUnderWine(QUORVEL_BREAKOUT_WINDOWS_PROGRAM, {},
                       {std::string("QUORVEL_REPLAY=") + QUORVEL_BREAKOUT_RECORDING,
                        "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + sound}));
    const Exit exit = program_->Wait(120s);
    std::remove(sound.c_str());
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 0) << UnixLines(exit.out) << exit.err;
    EXPECT_EQ(UnixLines(exit.out), "breakout: score 10\n");
    EXPECT_EQ(exit.err.find("replay:"), std::string::npos) << exit.err;
}

// The argument program prints each argument's bytes in hexadecimal, one a line, and returns the
// status its first argument names.
struct ArgumentsCase {
    const char* name;
    std::vector<std::string> args;  // args[0]: the status main returns
};

void PrintTo(const ArgumentsCase& c, std::ostream* out) {
    *out << c.name;
}

// Started without standard output, as from Explorer, the GUI program shows its fatal line in a
// message box, and exits with status 1 once the box is closed.
TEST_F(WineTest, WithoutStandardOutputTheErrorLineComesInAMessageBox) {
    server_ = std::make_unique<XServer>();
    client_ = std::make_unique<XClient>(server_->Display());
    ASSERT_EQ(WineRun({"desktop", prefix_}, server_->Display()), "");
    auto env = qvtest::WineEnvironment(server_->Display());
    env = Overridden(env, {"SDL_VIDEODRIVER=quorvel-no-such-driver"});
    // Started through the shell, as Explorer starts it: with no standard handles of its own.
    program_ =
        std::make_unique<Process>(std::vector<std::string>{QUORVEL_WINE_RUN, "run", prefix_,
                                                           "start", "/wait", "/unix", kProgram},
                                  env);
    unsigned long box = 0;
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            box = client_->FindWindow("Error");
            return box != 0 || !program_->Running();
        },
        60s));
    ASSERT_NE(box, 0u) << "no message box" << ProgramOutput();
    // Enter presses the box's OK button.
    client_->Focus(box);
    client_->TypeKey("Return");
    const Exit exit = program_->Wait(30s);
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 1) << exit.err;
}

// A program of one .exe (QUORVEL_WINDOWS_STATIC), alone in a folder of its own: it needs no DLL
// beside it, and shows the circle as the program with its DLLs does.
TEST_F(WineTest, TheStaticProgramRunsAloneInItsFolder) {
    const std::string folder = prefix_ + "-static";
    std::filesystem::create_directories(folder);
    const std::string exe = folder + "/quorvel.exe";
    std::filesystem::copy_file(QUORVEL_WINDOWS_STATIC_PROGRAM, exe,
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_NO_FATAL_FAILURE(StartUnderWine(exe));
    const auto want = ExpectedPicture();
    EXPECT_TRUE(ShowsPicture(want)) << FirstDifference(seen_, want) << ProgramOutput();
    Close();
    const Exit exit = program_->Wait(30s);
    EXPECT_TRUE(exit.exited && exit.status == 0) << exit.status << " " << exit.err;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// The PE header's subsystem field: 2 for a GUI program, 3 for a console one; -1 for a file that
// is no PE image.
int PeSubsystem(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    auto read = [&file](std::streamoff at, int bytes) -> long {
        unsigned char b[4] = {};
        file.seekg(at);
        if (!file.read(reinterpret_cast<char*>(b), bytes)) {
            return -1;
        }
        long value = 0;
        for (int i = bytes - 1; i >= 0; --i) {
            value = value << 8 | b[i];
        }
        return value;
    };
    if (read(0, 2) != 0x5A4D) {  // "MZ"
        return -1;
    }
    const long pe = read(0x3C, 4);
    if (pe < 0 || read(pe, 4) != 0x00004550) {  // "PE\0\0"
        return -1;
    }
    // The optional header follows the 4-byte signature and the 20-byte file header; its
    // subsystem field lies at offset 68 in both the PE32 and the PE32+ form.
    return static_cast<int>(read(pe + 24 + 68, 2));
}

// Every program the scripts build links as the GUI program it is (no console window when started
// from Explorer), but the player of sounds, a command-line tool, and the tests, which keep their
// consoles.
TEST(WindowsProgramsTest, ProgramsAreGuiAndCommandLineToolsAndTestsConsole) {
    const std::string tests = QUORVEL_WINDOWS_TEST_BUILD;
    const struct {
        std::string path;
        int subsystem;
    } programs[] = {
        {kProgram, 2},
        {QUORVEL_WINDOWS_STATIC_PROGRAM, 2},
        {kProbe, 2},
        {tests + "/quorvel.exe", 2},
        {tests + "/tests/scene/quorvel_scene.exe", 2},
        {tests + "/examples/paint.exe", 2},
        {tests + "/examples/bounce.exe", 2},
        {tests + "/examples/gallery.exe", 2},
        {tests + "/examples/breakout.exe", 2},
        {tests + "/examples/readme_example.exe", 2},
        {tests + "/examples/play.exe", 3},
        {tests + "/tests/windows/color_test.exe", 3},
        {tests + "/tests/windows/headers_test.exe", 3},
    };
    for (const auto& p : programs) {
        EXPECT_EQ(PeSubsystem(p.path), p.subsystem) << p.path;
    }
}

class WineArgumentsTest : public WineTest, public testing::WithParamInterface<ArgumentsCase> {};

TEST_P(WineArgumentsTest, ArriveAsTheSameUtf8BytesAndMainsReturnValueIsTheExitStatus) {
    const ArgumentsCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartUnderWine(kProbe, c.args));
    const Exit exit = program_->Wait(30s);
    ASSERT_TRUE(exit.exited) << exit.err;
    std::string want;
    std::ostringstream given;
    for (const auto& arg : c.args) {
        want += Hex(arg) + "\n";
        given << " [" << Hex(arg) << "]";
    }
    EXPECT_EQ(UnixLines(exit.out), want) << "arguments given, as hexadecimal bytes:" << given.str();
    EXPECT_EQ(exit.status, std::atoi(c.args[0].c_str())) << exit.err;
}

INSTANTIATE_TEST_SUITE_P(
    Utf8, WineArgumentsTest,
    testing::Values(
        ArgumentsCase{"TwoByteCharactersReturningZero", {"0", u8"grüße", "end"}},
        ArgumentsCase{"ThreeByteCharactersReturningOne", {"1", u8"日本語", "end"}},
        // Outside the Basic Multilingual Plane: a surrogate pair in the UTF-16 command line.
        ArgumentsCase{"FourByteCharacterReturning42", {"42", u8"😀", "end"}},
        ArgumentsCase{"SpacesQuotesAndEmptyArgumentsReturning255",
                      {"255", "two words", "say \"hi\"", "", u8"café crème", "end"}}),
    [](const testing::TestParamInfo<ArgumentsCase>& info) { return info.param.name; });

}  // namespace
