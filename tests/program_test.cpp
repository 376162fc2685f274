// The real quorvel binary, end to end: its window on a private X server, its pixels as the X
// server holds them, the close request a window manager sends, and its failures.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "program_fixture.h"
#include "sdlprobe.h"
#include "xharness.h"

namespace {

using namespace std::chrono_literals;
using qvtest::Exit;
using qvtest::ExpectedPicture;
using qvtest::ExpectedUpload;
using qvtest::FirstDifference;
using qvtest::kBlack;
using qvtest::kHeight;
using qvtest::kOpaqueWhite;
using qvtest::kWhite;
using qvtest::kWidth;
using qvtest::Process;
using qvtest::ProgramTest;
using qvtest::SdlErrorFor;
using qvtest::XClient;
using qvtest::XServer;

TEST_F(ProgramTest, ShowsTheCircleInA640By480WindowTitledQuorvel) {
    Start();
    const auto want = ExpectedPicture();
    ASSERT_TRUE(ShowsPicture(want)) << FirstDifference(seen_, want) << ProgramOutput();
    const auto size = client_->Size(client_->FindWindow("Quorvel"));
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, std::make_pair(kWidth, kHeight));

    std::set<std::pair<int, int>> white;
    for (size_t i = 0; i < seen_.size(); ++i) {
        if (seen_[i] == kWhite) {
            white.insert({static_cast<int>(i % kWidth), static_cast<int>(i / kWidth)});
        }
    }
    EXPECT_EQ(white.size(), 848u);
    for (auto p : {std::pair{320, 90},
                   {320, 390},
                   {170, 240},
                   {470, 240},
                   {320 + 106, 240 + 106},
                   {320 + 17, 240 - 149},
                   {320 + 18, 240 - 148}}) {
        EXPECT_TRUE(white.count(p)) << "(" << p.first << ", " << p.second << ") should be white";
    }
    for (auto p : {std::pair{320, 89}, {471, 240}, {320, 391}, {169, 240}, {320, 240}}) {
        EXPECT_FALSE(white.count(p)) << "(" << p.first << ", " << p.second << ") should be black";
    }
    Close();
    const Exit exit = program_->Wait(20s);
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 0) << exit.out << exit.err;
}

// The X server keeps no alpha, so the buffer is checked where the program hands it to SDL.
TEST_F(ProgramTest, UploadsOpaqueBlackWithTheCircleInOpaqueWhiteOnEveryFrame) {
    Start({}, {SaveUploads()});
    ASSERT_TRUE(WaitForFrames(2, 60s)) << Frames() << " frames" << ProgramOutput();
    Close();
    const Exit exit = program_->Wait(20s);
    ASSERT_TRUE(exit.exited) << exit.err;
    ASSERT_EQ(exit.status, 0) << exit.err;

    size_t bytes = 0;
    const auto uploads = Uploads(bytes);
    ASSERT_EQ(uploads.size(), Frames()) << "one upload per frame";
    ASSERT_EQ(bytes, uploads.size() * kWidth * kHeight * 4) << "whole pictures only";
    const auto want = ExpectedUpload();
    for (size_t i = 0; i < uploads.size(); ++i) {
        ASSERT_TRUE(uploads[i] == want)
            << "upload " << i << ": " << FirstDifference(uploads[i], want);
    }
    EXPECT_EQ(std::count(uploads[0].begin(), uploads[0].end(), kOpaqueWhite), 848);
}

// Each frame presents, then sleeps 20 ms, then drains the queue until it is empty; nothing of the
// loop comes before the first present.
TEST_F(ProgramTest, EachFramePresentsThenSleepsTwentyMillisecondsThenDrainsTheQueue) {
    Start({}, {"QVPROBE_TRACE_IDLE_POLLS=1"});
    ASSERT_TRUE(WaitForFrames(3, 60s)) << Frames() << " frames" << ProgramOutput();
    Close();
    const Exit exit = program_->Wait(20s);
    ASSERT_TRUE(exit.exited) << exit.err;
    ASSERT_EQ(exit.status, 0) << exit.err;

    // The loop's calls, one letter each: P a present, D a delay of 20 ms, d any other delay, e a
    // poll that handed out an event, E the poll that found the queue empty.
    std::string loop;
    for (const auto& line : Trace()) {
        if (line.rfind("SDL_RenderPresent(", 0) == 0) {
            loop += 'P';
        } else if (line == "SDL_Delay(20)") {
            loop += 'D';
        } else if (line.rfind("SDL_Delay(", 0) == 0) {
            loop += 'd';
        } else if (line.rfind("SDL_PollEvent(", 0) == 0) {
            loop += 'e';
        } else if (line == "SDL_PollEvent -> empty") {
            loop += 'E';
        }
    }
    EXPECT_TRUE(std::regex_match(loop, std::regex("(PDe*E)+"))) << loop;
    EXPECT_GE(std::count(loop.begin(), loop.end(), 'P'), 3) << loop;
}

TEST_F(ProgramTest, CloseRequestEndsWithStatusZeroAfterTheFrameThatReadIt) {
    Start();
    ASSERT_TRUE(ShowsPicture(ExpectedPicture())) << ProgramOutput();
    Close();
    const Exit exit = program_->Wait(20s);
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 0) << exit.err;
    EXPECT_EQ(exit.out, "") << "nothing on standard output";

    EXPECT_TRUE(EndedAfterTheQuitWasRead());
}

// SDL turns SIGINT and SIGTERM into a quit request, so they end the program as a close does.
class ProgramSignalTest : public ProgramTest, public testing::WithParamInterface<int> {};

TEST_P(ProgramSignalTest, EndsLikeACloseWithStatusZero) {
    Start();
    ASSERT_TRUE(ShowsPicture(ExpectedPicture())) << ProgramOutput();
    ASSERT_EQ(kill(program_->Pid(), GetParam()), 0);
    const Exit exit = program_->Wait(20s);
    ASSERT_TRUE(exit.exited) << "ended by signal " << exit.status << "\n" << exit.err;
    EXPECT_EQ(exit.status, 0) << exit.err;
    EXPECT_EQ(exit.out, "");
    EXPECT_TRUE(EndedAfterTheQuitWasRead());
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignalTest, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

TEST_F(ProgramTest, ArgumentsChangeNothing) {
    Start({"--help", "-x", "", "640", "%s%n", "\xC3\xBC", "--", "extra"});
    ASSERT_TRUE(ShowsPicture(ExpectedPicture()))
        << FirstDifference(seen_, ExpectedPicture()) << ProgramOutput();
    Close();
    const Exit exit = program_->Wait(20s);
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.out, "");
}

// A failing checked call, at start-up or on a later frame, prints one line and exits 1 at once.
struct FailureCase {
    const char* name;
    const char* inject;  // QVPROBE_FAIL
    const char* line;    // expected standard output
    size_t framesBefore;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgramFailureTest : public ProgramTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(ProgramFailureTest, PrintsTheFailingMethodAndSdlTextAndExitsOne) {
    const FailureCase& c = GetParam();
    Start({}, {std::string("QVPROBE_FAIL=") + c.inject});
    const Exit exit = program_->Wait(60s);
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 1) << exit.err;
    EXPECT_EQ(exit.out, c.line);
    const auto trace = Trace();
    EXPECT_EQ(static_cast<size_t>(std::count_if(
                  trace.begin(), trace.end(),
                  [](const std::string& l) { return l.rfind("SDL_RenderPresent(", 0) == 0; })),
              c.framesBefore);
    // Nothing is released on the way out.
    for (const auto& line : trace) {
        EXPECT_NE(line.rfind("SDL_Destroy", 0), 0u) << line;
        EXPECT_NE(line, "SDL_Quit()");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Injected, ProgramFailureTest,
    testing::Values(
        FailureCase{"Init", "SDL_Init",
                    "Error in CSDL::Init : sdlprobe: injected failure of SDL_Init\n", 0},
        FailureCase{
            "CreateWindow", "SDL_CreateWindow",
            "Error in CSDL::CreateWindow : sdlprobe: injected failure of SDL_CreateWindow\n", 0},
        FailureCase{"CreateRenderer", "SDL_CreateRenderer",
                    "Error in CSDL::CreateRenderer : sdlprobe: injected failure of "
                    "SDL_CreateRenderer\n",
                    0},
        FailureCase{"CreateTexture", "SDL_CreateTexture",
                    "Error in CSDL::CreateTexture : sdlprobe: injected failure of "
                    "SDL_CreateTexture\n",
                    0},
        FailureCase{"UpdateTextureFirstFrame", "SDL_UpdateTexture",
                    "Error in CSDL::UpdateTexture : sdlprobe: injected failure of "
                    "SDL_UpdateTexture\n",
                    0},
        FailureCase{"UpdateTextureThirdFrame", "SDL_UpdateTexture@3",
                    "Error in CSDL::UpdateTexture : sdlprobe: injected failure of "
                    "SDL_UpdateTexture\n",
                    2},
        FailureCase{"RenderCopyFifthFrame", "SDL_RenderCopy@5",
                    "Error in CSDL::RenderCopy : sdlprobe: injected failure of SDL_RenderCopy\n",
                    4}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Failures SDL produces by itself, without an X server: the program must still say why.
TEST(ProgramNaturalFailureTest, UnknownVideoDriverFailsInit) {
    const std::string text = SdlErrorFor("quorvel-no-such-driver", false);
    ASSERT_NE(text, "");
    Process program({QUORVEL_BINARY}, {"SDL_VIDEODRIVER=quorvel-no-such-driver"});
    const Exit exit = program.Wait(20s);
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 1);
    EXPECT_EQ(exit.out, "Error in CSDL::Init : " + text + "\n");
}

TEST(ProgramNaturalFailureTest, DummyDriverHasNoAcceleratedRenderer) {
    const std::string text = SdlErrorFor("dummy", true);
    ASSERT_NE(text, "");
    Process program({QUORVEL_BINARY}, {"SDL_VIDEODRIVER=dummy"});
    const Exit exit = program.Wait(20s);
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 1);
    EXPECT_EQ(exit.out, "Error in CSDL::CreateRenderer : " + text + "\n");
}

// The failure's line goes to a pipe whose reader has gone, as in `quorvel | true` once true has
// ended: the program still exits with status 1, and is not ended by SIGPIPE (141 in a shell).
TEST(ProgramNaturalFailureTest, AFailureWritingToAPipeWithoutAReaderExitsOne) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);  // a shell starts its programs so
        dup2(ends[1], 1);
        close(ends[1]);
        setenv("LD_PRELOAD", SDLPROBE_LIBRARY, 1);
        setenv("QVPROBE_FAIL", "SDL_Init", 1);
        execl(QUORVEL_BINARY, QUORVEL_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
