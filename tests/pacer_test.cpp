// CPacer on a simulated clock: SDL's performance counter is fixed at the SDL boundary and moves
// only when the test says the frame worked or when the pacer sleeps (sdlprobe), so what it sleeps
// and where its deadlines fall are exact, and nothing here depends on the machine's speed.
#include "pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image.h"
#include "sdlprobe.h"
#include "text.h"
#include "xharness.h"

namespace {

struct PacerCase {
    const char* name;
    int rate;
    Uint64 frequency;
    std::vector<std::int64_t> work;   // ticks each frame spends before its Wait; < 0: set back
    std::vector<std::string> delays;  // the SDL_Delay calls of all the Waits, in order
    std::vector<Uint64> frameEnds;    // counter at the end of each Wait
    Uint64 late;
    Uint64 restarts;
    Uint64 start = 0;  // the counter at Start
};

void PrintTo(const PacerCase& c, std::ostream* out) {
    *out << c.name;
}

// A fresh pacer on the interposer's own counter, no SDL call forwarded; every setting undone
// after the test, however it ends.
template <typename Base>
class SimulatedClock : public Base {
protected:
    void SetUp() override {
        sdlprobe::Reset();
        sdlprobe::SetForwarding(false);
        pacer = CPacer();
    }
    void TearDown() override { sdlprobe::Reset(); }
};

using PacerTest = SimulatedClock<testing::TestWithParam<PacerCase>>;
using PacerLongRunTest = SimulatedClock<testing::Test>;
using PacerSpinTest = SimulatedClock<testing::Test>;
using PacerFrameTimeTest = SimulatedClock<testing::Test>;
using PacerNotStartedTest = SimulatedClock<testing::Test>;

TEST_P(PacerTest, SleepsUntilEachDeadlineAccountingForTheFramesOwnTime) {
    const PacerCase& c = GetParam();
    sdlprobe::SetCounter(c.start, c.frequency);
    pacer.Start(c.rate);
    std::vector<Uint64> ends;
    for (std::int64_t ticks : c.work) {
        sdlprobe::SetCounter(sdlprobe::Counter() + static_cast<Uint64>(ticks), c.frequency);
        pacer.Wait();
        ends.push_back(pacer.frameEnd);
        EXPECT_EQ(pacer.frameEnd, sdlprobe::Counter()) << "Wait returned before its last read";
    }
    EXPECT_EQ(sdlprobe::Calls(), c.delays);
    EXPECT_EQ(ends, c.frameEnds);
    EXPECT_EQ(pacer.frames, c.work.size());
    EXPECT_EQ(pacer.late, c.late);
    EXPECT_EQ(pacer.restarts, c.restarts);
}

// Microsecond counter, 50 frames a second: a period of 20,000 ticks, 20 ms.
INSTANTIATE_TEST_SUITE_P(
    Schedules, PacerTest,
    testing::Values(
        PacerCase{"ShortFramesSleepTheRestOfThePeriod",
                  50,
                  1000000,
                  {5000, 12000, 0},
                  {"SDL_Delay(15)", "SDL_Delay(8)", "SDL_Delay(20)"},
                  {20000, 40000, 60000},
                  0,
                  0},
        PacerCase{"ALateFrameDoesNotSleepAndTheNextIsShorter",
                  50,
                  1000000,
                  {25000, 5000, 5000},
                  {"SDL_Delay(10)", "SDL_Delay(15)"},
                  {25000, 40000, 60000},
                  1,
                  0},
        PacerCase{"AFrameAtItsDeadlineIsLateButNeedsNoSleep",
                  50,
                  1000000,
                  {20000, 0},
                  {"SDL_Delay(20)"},
                  {20000, 40000},
                  1,
                  0},
        // 45 ms: past the second deadline too, so the schedule starts again from then rather
        // than rushing two frames to catch up.
        PacerCase{"AWholePeriodLateStartsAfresh",
                  50,
                  1000000,
                  {45000, 5000, 20000},
                  {"SDL_Delay(15)"},
                  {45000, 65000, 85000},
                  2,
                  1},
        PacerCase{"AStallOfManyPeriodsCostsOnlyItself",
                  50,
                  1000000,
                  {1000000, 0, 0},
                  {"SDL_Delay(20)", "SDL_Delay(20)"},
                  {1000000, 1020000, 1040000},
                  1,
                  1},
        // A millisecond counter at 60 frames a second: 16 ticks and 40/60 of a tick a frame,
        // carried, so the deadlines fall at 16, 33, 50, 66, 83, 100: 1,000 ticks in 60 frames.
        PacerCase{"TheFractionOfATickIsCarried",
                  60,
                  1000,
                  {0, 0, 0, 0, 0, 0},
                  {"SDL_Delay(16)", "SDL_Delay(17)", "SDL_Delay(17)", "SDL_Delay(16)",
                   "SDL_Delay(17)", "SDL_Delay(17)"},
                  {16, 33, 50, 66, 83, 100},
                  0,
                  0},
        PacerCase{"OneFramePerSecond", 1, 1000, {999}, {"SDL_Delay(1)"}, {1000}, 0, 0},
        // Reaching Wait exactly at the next deadline, a whole period past its own, is a whole
        // period late.
        PacerCase{"ExactlyAPeriodPastTheDeadlineStartsAfresh",
                  50,
                  1000000,
                  {40000, 5000},
                  {"SDL_Delay(15)"},
                  {40000, 60000},
                  1,
                  1},
        // Starting afresh drops the carried fraction: 16, 17, 17 ... again from the restart,
        // where the 20/60 of a tick carried so far would have made the first period 17.
        PacerCase{"StartingAfreshDropsTheCarriedFraction",
                  60,
                  1000,
                  {100, 0, 0, 0},
                  {"SDL_Delay(16)", "SDL_Delay(17)", "SDL_Delay(17)"},
                  {100, 116, 133, 150},
                  1,
                  1},
        // The clock set back 10 s: the deadline then lies 10 s ahead, which no frame waits for;
        // the schedule starts afresh from the new time instead.
        PacerCase{"AClockSetBackStartsAfresh",
                  50,
                  1000000,
                  {5000, -10000000, 5000},
                  {"SDL_Delay(15)", "SDL_Delay(15)"},
                  {10020000, 20000, 40000},
                  0,
                  1,
                  10000000},
        // A deadline exactly one period away is waited for (ShortFramesSleepTheRestOfThePeriod's
        // last frame); one tick further is not.
        PacerCase{"ADeadlineOneTickMoreThanAPeriodAwayStartsAfresh",
                  50,
                  1000000,
                  {0, -1, 0},
                  {"SDL_Delay(20)", "SDL_Delay(20)"},
                  {20000, 19999, 39999},
                  0,
                  1},
        // With a fraction carried, a deadline may lie the period's whole ticks and one more
        // away (TheFractionOfATickIsCarried's second frame, 17 ticks at 16 2/3); two more is
        // too far.
        PacerCase{"ADeadlineTwoTicksMoreThanAFractionalPeriodAwayStartsAfresh",
                  60,
                  1000,
                  {0, -1, 0},
                  {"SDL_Delay(16)", "SDL_Delay(16)"},
                  {16, 15, 31},
                  0,
                  1}),
    [](const testing::TestParamInfo<PacerCase>& info) { return info.param.name; });

TEST_F(PacerLongRunTest, SixtyFramesOnAMillisecondCounterTakeExactlyOneSecond) {
    sdlprobe::SetCounter(7, 1000);
    pacer.Start(60);
    for (int i = 0; i < 600; ++i) {
        sdlprobe::SetCounter(sdlprobe::Counter() + static_cast<Uint64>(i % 5), 1000);
        pacer.Wait();
    }
    EXPECT_EQ(pacer.frameEnd, 7u + 10000u);
    EXPECT_EQ(pacer.late, 0u);
}

// The part of a millisecond SDL_Delay cannot express is waited out on the counter itself.
TEST_F(PacerSpinTest, WaitsOutTheLastFractionOfAMillisecondOnTheCounter) {
    sdlprobe::SetCounter(0, 1000000);
    sdlprobe::SetCounterStep(7);  // each read of the counter takes 7 us
    pacer.Start(60);              // 16,666 ticks; Start read the counter once, at 0
    const Uint64 deadline = 16666;
    sdlprobe::SetCounter(sdlprobe::Counter() + 500, 1000000);  // the frame's own work
    pacer.Wait();
    EXPECT_EQ(sdlprobe::Calls(), std::vector<std::string>{"SDL_Delay(16)"});
    EXPECT_GE(pacer.frameEnd, deadline);
    EXPECT_LT(pacer.frameEnd, deadline + 7) << "returned later than one counter read after";
    EXPECT_EQ(pacer.late, 0u);
}

// Whatever the step between two readings of the counter, Wait returns at the first reading at or
// past the deadline: never before it, and never a reading later. The counters are finer than a
// millisecond, so that each deadline falls after the SDL_Delay ends and is waited out on the
// counter.
TEST_F(PacerSpinTest, TheWaitOnTheCounterEndsAtTheFirstReadingAtOrPastTheDeadline) {
    const struct {
        Uint64 frequency;
        int rate;
        Uint64 step;
    } cases[] = {{1000000, 60, 1}, {1000000, 60, 2},   {1000000, 60, 7},    {1000000, 50, 1},
                 {1000000, 50, 3}, {10000000, 144, 1}, {10000000, 144, 999}};
    for (const auto& c : cases) {
        sdlprobe::Reset();
        sdlprobe::SetForwarding(false);
        sdlprobe::SetCounter(0, c.frequency);
        sdlprobe::SetCounterStep(c.step);
        pacer = CPacer();
        pacer.Start(c.rate);
        for (int frame = 0; frame < 5; ++frame) {
            const Uint64 deadline = pacer.deadline;
            sdlprobe::SetCounter(sdlprobe::Counter() + 13, c.frequency);  // the frame's own work
            pacer.Wait();
            EXPECT_GE(pacer.frameEnd, deadline)
                << c.frequency << " Hz, " << c.rate << "/s, step " << c.step << ", frame " << frame;
            EXPECT_LT(pacer.frameEnd, deadline + c.step)
                << c.frequency << " Hz, " << c.rate << "/s, step " << c.step << ", frame " << frame;
        }
        EXPECT_EQ(pacer.late, 0u);
        EXPECT_EQ(pacer.restarts, 0u);
    }
}

// A frame in which the counter went back has no length to report.
TEST_F(PacerFrameTimeTest, AFrameInWhichTheCounterWentBackReportsZero) {
    sdlprobe::SetCounter(1000000, 1000000);
    pacer.Start(50);
    pacer.Wait();
    sdlprobe::SetCounter(500000, 1000000);
    pacer.Wait();
    EXPECT_EQ(pacer.GetFrameMs(), 0.0f);
    EXPECT_EQ(pacer.frameEnd, 500000u);
    pacer.Wait();
    EXPECT_EQ(pacer.GetFrameMs(), 20.0f);
}

TEST_F(PacerFrameTimeTest, ReportsTheLatestFrameInMilliseconds) {
    sdlprobe::SetCounter(1000, 1000000);
    EXPECT_EQ(pacer.GetFrameMs(), 0.0f);
    pacer.Start(50);
    pacer.Wait();
    EXPECT_EQ(pacer.GetFrameMs(), 20.0f);
    sdlprobe::SetCounter(sdlprobe::Counter() + 30000, 1000000);
    pacer.Wait();
    EXPECT_EQ(pacer.GetFrameMs(), 30.0f);
}

// The statistics against the frames as the loop saw them: each Wait's end and GetFrameMs, the
// frames of the last second picked from those alone.
using PacerStatsTest = SimulatedClock<testing::Test>;

TEST_F(PacerStatsTest, FpsAndFrameTimesAreThoseOfTheFramesOfTheLastSecond) {
    const struct {
        const char* name;
        int rate;
        std::vector<std::int64_t> work;  // ticks of work per frame, repeated for `frames`
        int frames;
    } cases[] = {
        {"Steady50", 50, {5000}, 120},
        {"Steady60", 60, {1000}, 200},
        {"SomeLateFrames", 50, {5000, 30000, 1000, 45000, 19999, 20001}, 150},
        {"SlowerThanTheRate", 100, {25000}, 30},
        {"FewerThanASecond", 50, {5000}, 7},
        {"AtTheTopRate", 1000, {100}, 1500},
    };
    for (const auto& c : cases) {
        sdlprobe::Reset();
        sdlprobe::SetForwarding(false);
        pacer = CPacer();
        EXPECT_EQ(pacer.GetFps(), 0) << c.name << ": before Start";
        sdlprobe::SetCounter(0, 1000000);
        sdlprobe::SetCounterStep(1);  // the wait on the counter for a period's last fraction ends
        pacer.Start(c.rate);
        EXPECT_EQ(pacer.GetStats().fps, 0) << c.name << ": before the first Wait";
        std::vector<Uint64> ends;
        std::vector<float> lengths;
        for (int f = 0; f < c.frames; ++f) {
            const std::int64_t work = c.work[static_cast<size_t>(f) % c.work.size()];
            sdlprobe::SetCounter(sdlprobe::Counter() + static_cast<Uint64>(work), 1000000);
            pacer.Wait();
            ends.push_back(pacer.frameEnd);
            lengths.push_back(pacer.GetFrameMs());
        }
        int fps = 0;
        double sum = 0;
        float shortest = 1e9f;
        float longest = 0;
        for (size_t i = ends.size(); i-- > 0 && ends.back() - ends[i] < 1000000;) {
            ++fps;
            sum += lengths[i];
            shortest = std::min(shortest, lengths[i]);
            longest = std::max(longest, lengths[i]);
        }
        const CFrameStats s = pacer.GetStats();
        EXPECT_EQ(s.fps, fps) << c.name;
        EXPECT_EQ(pacer.GetFps(), fps) << c.name;
        EXPECT_NEAR(s.averageMs, sum / fps, 1e-3) << c.name;
        EXPECT_FLOAT_EQ(s.minMs, shortest) << c.name;
        EXPECT_FLOAT_EQ(s.maxMs, longest) << c.name;
    }
}

TEST_F(PacerStatsTest, SixtyFramesASecondReadAsSixtyAndARestartForgetsThem) {
    sdlprobe::SetCounter(0, 600000);  // 10,000 ticks a frame exactly
    sdlprobe::SetCounterStep(1);      // each Wait ends at the first reading at its deadline
    pacer.Start(60);
    for (int f = 0; f < 300; ++f) {
        pacer.Wait();
    }
    const CFrameStats s = pacer.GetStats();
    EXPECT_EQ(s.fps, 60);
    EXPECT_FLOAT_EQ(s.averageMs, 1000.0f / 60);
    EXPECT_FLOAT_EQ(s.minMs, 1000.0f / 60);
    EXPECT_FLOAT_EQ(s.maxMs, 1000.0f / 60);
    pacer.Start(30);
    EXPECT_EQ(pacer.GetFps(), 0);
    pacer.Wait();
    EXPECT_EQ(pacer.GetFps(), 1);
}

// DrawFps draws the statistics' line as DrawString draws it.
TEST_F(PacerStatsTest, DrawFpsDrawsTheLineOfTheStatistics) {
    sdlprobe::SetCounter(0, 1000000);
    pacer.Start(50);
    for (int f = 0; f < 80; ++f) {
        sdlprobe::SetCounter(sdlprobe::Counter() + (f % 3 == 0 ? 25000 : 4000), 1000000);
        pacer.Wait();
    }
    const CFrameStats s = pacer.GetStats();
    char line[96];
    std::snprintf(line, sizeof line, "%d fps %.1f ms (%.1f-%.1f)", s.fps,
                  static_cast<double>(s.averageMs), static_cast<double>(s.minMs),
                  static_cast<double>(s.maxMs));
    CImage drawn;
    CImage want;
    ASSERT_TRUE(drawn.Create(260, 12));
    ASSERT_TRUE(want.Create(260, 12));
    DrawFps(drawn.Canvas(), 2, 3, CColor::kYellow);
    DrawString(want.Canvas(), 2, 3, line, CColor::kYellow);
    EXPECT_EQ(std::memcmp(drawn.GetPixels(), want.GetPixels(), 260 * 12 * sizeof(CColor)), 0)
        << "expected the line \"" << line << "\"";
    EXPECT_NE(std::string(line).find(" fps "), std::string::npos);
}

TEST_F(PacerNotStartedTest, WaitReturnsAtOnceWithoutTouchingSdl) {
    pacer.Wait();
    EXPECT_EQ(sdlprobe::Calls(), std::vector<std::string>{});
    EXPECT_EQ(pacer.frames, 0u);
}

class PacerRateTest : public testing::TestWithParam<int> {};

TEST_P(PacerRateTest, ARateOutOfRangeIsFatal) {
    const int rate = GetParam();
    const qvtest::Exit exit = qvtest::RunInChild([rate] {
        sdlprobe::SetForwarding(false);
        pacer.Start(rate);
        std::printf("started\n");
    });
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 1);
    EXPECT_EQ(exit.out, "Error in CPacer::Start : Frame rate " + std::to_string(rate) +
                            " is outside 1 to 1000\n");
}

INSTANTIATE_TEST_SUITE_P(Rates, PacerRateTest, testing::Values(0, -60, 1001, INT_MIN),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Rate" + std::to_string(info.index);
                         });

TEST(PacerRateLimitsTest, TheLimitsThemselvesAreAccepted) {
    for (int rate : {CPacer::kMinRate, CPacer::kMaxRate}) {
        sdlprobe::Reset();
        sdlprobe::SetForwarding(false);
        sdlprobe::SetCounter(0, 1000000);
        pacer = CPacer();
        pacer.Start(rate);
        EXPECT_EQ(pacer.period, 1000000u / static_cast<Uint64>(rate));
    }
    sdlprobe::Reset();
}

}  // namespace
