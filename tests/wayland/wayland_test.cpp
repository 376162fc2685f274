// The real quorvel binary on Wayland: on a private headless sway, through SDL's wayland driver
// and with no X display, its pixels as the compositor shows them, the close request the
// compositor sends, signals, the compositor going away, and start-up without a compositor.
#include <SDL.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "program_fixture.h"
#include "swayharness.h"
#include "xharness.h"

namespace {

using namespace std::chrono_literals;
using qvtest::Exit;
using qvtest::ExpectedPicture;
using qvtest::FirstDifference;
using qvtest::kBlack;
using qvtest::kHeight;
using qvtest::kWidth;
using qvtest::Process;
using qvtest::Sway;
using qvtest::SwayWindow;

// The X11 fixture's trace reading (frames, the quit, what follows it) with the program started
// on sway instead of an X server.
class WaylandProgramTest : public qvtest::ProgramTest {
protected:
    void TearDown() override {
        program_.reset();  // the program before its compositor
        sway_.reset();
        ProgramTest::TearDown();
    }

    // Starts the program on a private sway, traced; `env` adds to or removes from (a bare
    // "NAME") the client environment sway gives it.
    void StartOnSway(std::vector<std::string> env = {"SDL_VIDEODRIVER=wayland"}) {
        sway_ = std::make_unique<Sway>();
        auto fullEnv = sway_->ClientEnvironment();
        fullEnv.push_back(std::string("LD_PRELOAD=") + SDLPROBE_LIBRARY);
        fullEnv.push_back("QVPROBE_TRACE=" + trace_);
        fullEnv.insert(fullEnv.end(), env.begin(), env.end());
        program_ = std::make_unique<Process>(std::vector<std::string>{QUORVEL_BINARY}, fullEnv);
    }

    // Waits until the program's window shows `want`, or a settled picture that is not `want`;
    // the window and the last picture are kept.
    bool ShowsPicture(const std::vector<std::uint32_t>& want) {
        return SettlesOn(want, [&] {
            window_ = sway_->FindWindow(program_->Pid());
            return window_ ? sway_->Capture(*window_, &captureError_)
                           : std::vector<std::uint32_t>{};
        });
    }

    // The window as sway last showed it, and the capture's trouble if any, for failure messages.
    std::string Window() const {
        if (!window_) {
            return "\nsway shows no window of the program\nsway's log:\n" + sway_->Log();
        }
        const SwayWindow& w = *window_;
        std::ostringstream out;
        out << "\nwindow \"" << w.title << "\" app_id \"" << w.appId << "\" shell " << w.shell
            << " " << w.type << " on " << w.output << " at (" << w.content.x << ", " << w.content.y
            << ") " << w.content.width << "x" << w.content.height;
        if (!captureError_.empty()) {
            out << "\ncapture: " << captureError_;
        }
        return out.str();
    }

    // The close request of the compositor: sway sends the program's toplevel xdg_toplevel.close.
    void Close() {
        std::string error;
        ASSERT_TRUE(sway_->Command("[pid=" + std::to_string(program_->Pid()) + "] kill", &error))
            << error;
    }

    std::unique_ptr<Sway> sway_;
    std::optional<SwayWindow> window_;
    std::string captureError_;
};

// Shown on Wayland ----------------------------------------------------------------------------

struct DriverCase {
    const char* name;
    const char* setting;  // the program's SDL_VIDEODRIVER entry: a value, or removed
};

void PrintTo(const DriverCase& c, std::ostream* out) {
    *out << c.name;
}

class WaylandPictureTest : public WaylandProgramTest,
                           public testing::WithParamInterface<DriverCase> {};

TEST_P(WaylandPictureTest, ShowsExactlyTheCircleInA640By480NativeWindowTitledQuorvel) {
    StartOnSway({GetParam().setting});
    const auto want = ExpectedPicture();
    ASSERT_TRUE(ShowsPicture(want)) << FirstDifference(seen_, want) << Window() << ProgramOutput();
    EXPECT_EQ(window_->title, "Quorvel");
    EXPECT_EQ(window_->shell, "xdg_shell") << "a native Wayland client, not an X one";
    EXPECT_EQ(window_->type, "floating_con") << "at the size it asked for" << Window();
    EXPECT_EQ(std::make_pair(window_->content.width, window_->content.height),
              std::make_pair(kWidth, kHeight));

    Close();
    const Exit exit = program_->Wait(20s);
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 0) << exit.out << exit.err;
}

// With no X display SDL picks its wayland driver by itself; with one it prefers X11, so on a
// Wayland desktop with Xwayland the driver has to be named to get a native window.
INSTANTIATE_TEST_SUITE_P(Drivers, WaylandPictureTest,
                         testing::Values(DriverCase{"Named", "SDL_VIDEODRIVER=wayland"},
                                         DriverCase{"PickedBySdl", "SDL_VIDEODRIVER"}),
                         [](const testing::TestParamInfo<DriverCase>& info) {
                             return std::string(info.param.name);
                         });

// Ending -------------------------------------------------------------------------------------

struct EndingCase {
    const char* name;
    int signal;  // 0: the compositor's close request
};

void PrintTo(const EndingCase& c, std::ostream* out) {
    *out << c.name;
}

class WaylandEndingTest : public WaylandProgramTest,
                          public testing::WithParamInterface<EndingCase> {};

// The close request reaches SDL's queue as a quit, as SIGINT and SIGTERM do: the frame loop ends
// before another frame and the program releases the screen and exits 0.
TEST_P(WaylandEndingTest, EndsWithStatusZeroAndNoFrameAfterTheQuit) {
    StartOnSway();
    ASSERT_TRUE(ShowsPicture(ExpectedPicture())) << Window() << ProgramOutput();
    if (GetParam().signal == 0) {
        Close();
    } else {
        ASSERT_EQ(kill(program_->Pid(), GetParam().signal), 0);
    }
    const Exit exit = program_->Wait(20s);
    ASSERT_TRUE(exit.exited) << "ended by signal " << exit.status << "\n" << exit.err;
    EXPECT_EQ(exit.status, 0) << exit.err;
    EXPECT_EQ(exit.out, "") << "nothing on standard output";
    EXPECT_TRUE(EndedAfterTheQuitWasRead());
}

INSTANTIATE_TEST_SUITE_P(Endings, WaylandEndingTest,
                         testing::Values(EndingCase{"CloseRequest", 0},
                                         EndingCase{"SIGTERM", SIGTERM},
                                         EndingCase{"SIGINT", SIGINT}),
                         [](const testing::TestParamInfo<EndingCase>& info) {
                             return std::string(info.param.name);
                         });

// SDL reads a broken connection as a quit (and cannot tell the program otherwise): the program
// neither crashes nor hangs, and ends as after a close.
TEST_F(WaylandProgramTest, CompositorGoingAwayEndsTheProgramAsAQuit) {
    StartOnSway();
    ASSERT_TRUE(ShowsPicture(ExpectedPicture())) << Window() << ProgramOutput();
    sway_->Stop(SIGKILL);
    const Exit exit = program_->Wait(20s);
    ASSERT_TRUE(exit.exited) << "ended by signal " << exit.status << "\n" << exit.err;
    EXPECT_EQ(exit.status, 0) << exit.out << exit.err;
    EXPECT_TRUE(EndedAfterTheQuitWasRead());
}

// Without a compositor ------------------------------------------------------------------------

// Applies environment entries ("NAME=value" sets, "NAME" removes) to this process for its
// lifetime, restoring what was there before.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::vector<std::string>& entries) {
        for (const auto& entry : entries) {
            const auto equals = entry.find('=');
            const std::string name = entry.substr(0, equals);
            const char* old = getenv(name.c_str());
            saved_.emplace_back(name,
                                old != nullptr ? std::optional<std::string>(old) : std::nullopt);
            if (equals == std::string::npos) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), entry.c_str() + equals + 1, 1);
            }
        }
    }
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// SDL's own failure, found by starting SDL the same way here, is the program's error line.
TEST(WaylandNoCompositorTest, NamedDriverWithoutACompositorFailsInitWithSdlsText) {
    std::string runtime = testing::TempDir() + "quorvel-empty-runtime-XXXXXX";
    ASSERT_NE(mkdtemp(runtime.data()), nullptr);
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime, "SDL_VIDEODRIVER=wayland",
                                          "WAYLAND_DISPLAY=wayland-0", "DISPLAY", "WAYLAND_SOCKET"};
    std::string text;
    {
        ScopedEnvironment scoped(env);
        if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) != 0) {
            text = SDL_GetError();
        }
        SDL_Quit();
    }
    ASSERT_NE(text, "") << "SDL started here without a compositor";

    Process program({QUORVEL_BINARY}, env);
    const Exit exit = program.Wait(20s);
    std::filesystem::remove_all(runtime);
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 1) << exit.err;
    EXPECT_EQ(exit.out, "Error in CSDL::Init : " + text + "\n");
}

}  // namespace
