// The real quorvel binary, end to end: its window on a private X server, its pixels as the X
// server holds them, the close request a window manager sends, and its failures.
#include <SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sdlprobe.h"
#include "xharness.h"

namespace {

using namespace std::chrono_literals;
using qvtest::Exit;
using qvtest::Process;
using qvtest::XClient;
using qvtest::XServer;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;

// The picture the program promises: on black, for every column x of the octant from 0 to the
// diagonal, the highest point (x, y) with x^2 + y^2 <= 150^2, mirrored eight ways about
// (320, 240).
std::vector<std::uint32_t> ExpectedPicture() {
    std::vector<std::uint32_t> picture(kWidth * kHeight, kBlack);
    auto plot = [&](int x, int y) { picture[static_cast<size_t>(x + y * kWidth)] = kWhite; };
    for (int x = 0;; ++x) {
        int y = 150;
        while (x * x + y * y > 150 * 150) {
            --y;
        }
        if (x > y) {
            break;
        }
        for (auto [dx, dy] : {std::pair{x, y}, {y, x}}) {
            plot(320 + dx, 240 + dy);
            plot(320 + dx, 240 - dy);
            plot(320 - dx, 240 + dy);
            plot(320 - dx, 240 - dy);
        }
    }
    return picture;
}

std::string FirstDifference(const std::vector<std::uint32_t>& got,
                            const std::vector<std::uint32_t>& want) {
    if (got.size() != want.size()) {
        return "got " + std::to_string(got.size()) + " pixels, expected " +
               std::to_string(want.size());
    }
    size_t differing = 0;
    std::ostringstream first;
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i] && differing++ == 0) {
            first << std::hex << " first at (" << std::dec << i % kWidth << ", " << i / kWidth
                  << "): got 0x" << std::hex << got[i] << " expected 0x" << want[i];
        }
    }
    return std::to_string(differing) + " pixels differ;" + first.str();
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line.substr(line.find(' ') + 1));  // drop the time stamp
    }
    return lines;
}

// The SDL error text this machine's SDL gives for the first failing step of a set-up, found by
// doing the same thing here directly.
std::string SdlErrorFor(const char* videoDriver, bool wantRenderer) {
    SDL_setenv("SDL_VIDEODRIVER", videoDriver, 1);
    std::string text;
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) != 0) {
        text = SDL_GetError();
    } else if (wantRenderer) {
        SDL_Window* w = SDL_CreateWindow("probe", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                         kWidth, kHeight, 0);
        if (w != nullptr && SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED) == nullptr) {
            text = SDL_GetError();
        }
    }
    SDL_Quit();
    SDL_setenv("SDL_VIDEODRIVER", "", 1);
    return text;
}

// One run of the program on its own X server, with the SDL boundary traced.
class ProgramTest : public testing::Test {
protected:
    void SetUp() override {
        trace_ = testing::TempDir() + "quorvel-trace-" + std::to_string(getpid()) + ".log";
        std::remove(trace_.c_str());
    }
    void TearDown() override { std::remove(trace_.c_str()); }

    void Start(std::vector<std::string> extraArgs = {}, std::vector<std::string> env = {}) {
        server_ = std::make_unique<XServer>();
        client_ = std::make_unique<XClient>(server_->Display());
        std::vector<std::string> argv = {QUORVEL_BINARY};
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        auto fullEnv = qvtest::X11Environment(server_->Display());
        fullEnv.push_back(std::string("LD_PRELOAD=") + SDLPROBE_LIBRARY);
        fullEnv.push_back("QVPROBE_TRACE=" + trace_);
        fullEnv.insert(fullEnv.end(), env.begin(), env.end());
        program_ = std::make_unique<Process>(argv, fullEnv);
    }

    // Waits until the window titled "Quorvel" shows `want`, or a settled picture (lit, and the
    // same in two reads in a row) that is not `want`; the last read is kept in seen_.
    bool ShowsPicture(const std::vector<std::uint32_t>& want) {
        std::vector<std::uint32_t> previous;
        qvtest::WaitUntil(
            [&] {
                int w = 0;
                int h = 0;
                previous = std::move(seen_);
                seen_ = client_->Pixels(client_->FindWindow("Quorvel"), w, h);
                const bool lit = std::find(seen_.begin(), seen_.end(), kBlack) != seen_.end() &&
                                 std::find_if(seen_.begin(), seen_.end(), [](std::uint32_t p) {
                                     return p != kBlack;
                                 }) != seen_.end();
                return seen_ == want || (lit && seen_ == previous) || !program_->Running();
            },
            60s);
        return seen_ == want;
    }

    void Close() { client_->RequestClose(client_->FindWindow("Quorvel")); }

    // What the program printed, for failure messages; ends it if it still runs.
    std::string ProgramOutput() {
        const Exit exit = program_->Wait(1ms);
        return "\nprogram " + std::string(exit.exited ? "exited " : "ended by signal ") +
               std::to_string(exit.status) + "\nstdout: " + exit.out + "\nstderr: " + exit.err;
    }

    std::vector<std::string> Trace() const { return ReadLines(trace_); }

    std::string trace_;
    std::unique_ptr<XServer> server_;
    std::unique_ptr<XClient> client_;
    std::unique_ptr<Process> program_;
    std::vector<std::uint32_t> seen_;
};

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

TEST_F(ProgramTest, CloseRequestEndsWithStatusZeroAfterTheFrameThatReadIt) {
    Start();
    ASSERT_TRUE(ShowsPicture(ExpectedPicture())) << ProgramOutput();
    Close();
    const Exit exit = program_->Wait(20s);
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 0) << exit.err;
    EXPECT_EQ(exit.out, "") << "nothing on standard output";

    const auto trace = Trace();
    auto quit = std::find(trace.begin(), trace.end(), "SDL_PollEvent -> SDL_QUIT");
    ASSERT_NE(quit, trace.end()) << "the quit was never read";
    size_t presentsBefore = 0;
    std::vector<std::string> after;
    for (auto it = trace.begin(); it != trace.end(); ++it) {
        const bool present = it->rfind("SDL_RenderPresent(", 0) == 0;
        if (it < quit) {
            presentsBefore += present;
        } else if (it->rfind("SDL_PollEvent", 0) != 0) {
            after.push_back(it->substr(0, it->find('(')));
        }
    }
    EXPECT_GE(presentsBefore, 1u);
    // Once the quit is read, no further frame: the screen is released in order and SDL shut down.
    EXPECT_EQ(after, (std::vector<std::string>{"SDL_DestroyTexture", "SDL_DestroyRenderer",
                                               "SDL_DestroyWindow", "SDL_Quit"}));
}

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

}  // namespace
