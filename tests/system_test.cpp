#include "system.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "events.h"
#include "sdlprobe.h"

namespace {

using qvtest::Down;
using qvtest::Motion;
using qvtest::Quit;
using qvtest::Up;

// A key press stands for events that must leave the state alone. The event is zeroed first, so the
// fields not set here hold no stray values.
SDL_Event Key() {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_ESCAPE;
    return e;
}

constexpr Uint8 L = SDL_BUTTON_LEFT;
constexpr Uint8 M = SDL_BUTTON_MIDDLE;
constexpr Uint8 R = SDL_BUTTON_RIGHT;

// A copy of the CSystem fields the cases compare. In the three masks left is 1 and right is 2, so
// both held give 3; these are not SDL's own button masks, where right is 4.
struct State {
    Uint8 buttons, pressed, released;
    int mouseX, mouseY;
    bool quit;
};

// The unary plus promotes each Uint8 to int. Without it the stream would print the masks as
// characters, and a mask of 0 as a NUL byte.
std::ostream& operator<<(std::ostream& out, const State& s) {
    return out << "{buttons " << +s.buttons << ", pressed " << +s.pressed << ", released "
               << +s.released << ", mouse (" << s.mouseX << ", " << s.mouseY << "), quit " << s.quit
               << "}";
}

bool operator==(const State& a, const State& b) {
    return a.buttons == b.buttons && a.pressed == b.pressed && a.released == b.released &&
           a.mouseX == b.mouseX && a.mouseY == b.mouseY && a.quit == b.quit;
}

// The values fill State by position, and the first three share a type, so swapping two of them
// here would still compile and report the wrong mask.
State Observe(const CSystem& s) {
    return {s.buttons, s.pressed, s.released, s.mouseX, s.mouseY, s.quit};
}

// Each batch is pushed onto SDL's real event queue and drained by one Update.
struct UpdateCase {
    const char* name;
    // One inner list per Update. An empty list is an Update that finds nothing in the queue, which
    // is how a case shows that pressed and released are cleared while buttons stay held.
    std::vector<std::vector<SDL_Event>> batches;
    State after;
};

void PrintTo(const UpdateCase& c, std::ostream* out) {
    *out << c.name;
}

// WithParamInterface adds just the parameter. QueueTest already supplies the testing::Test base,
// and TestWithParam would bring in a second one.
class UpdateTest : public qvtest::QueueTest, public testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateTest, CondensesTheQueueIntoTheState) {
    const UpdateCase& c = GetParam();
    FeedAll(c.batches);
    EXPECT_EQ(Observe(sys), c.after);
    EXPECT_EQ(sys.IsQuit(), c.after.quit);
}

// Expected values describe the last Update. In HeldAcrossUpdatesThenReleased the right button goes
// down at (5, 5), is held through an empty batch and comes up at (6, 6): buttons return to 0,
// released is 2, and the position stays (5, 5) because releases don't move it.
INSTANTIATE_TEST_SUITE_P(
    Events, UpdateTest,
    testing::Values(
        UpdateCase{"EmptyQueueChangesNothing", {{}}, {0, 0, 0, 0, 0, false}},
        UpdateCase{"LeftPress", {{Down(L, 3, 4)}}, {1, 1, 0, 3, 4, false}},
        UpdateCase{"RightPress", {{Down(R, 3, 4)}}, {2, 2, 0, 3, 4, false}},
        UpdateCase{"BothPressed", {{Down(L, 1, 1), Down(R, 2, 2)}}, {3, 3, 0, 2, 2, false}},
        UpdateCase{
            "LeftDownThenUpInOneUpdate", {{Down(L, 1, 2), Up(L, 9, 9)}}, {0, 1, 1, 1, 2, false}},
        UpdateCase{
            "LeftUpThenDownInOneUpdate", {{Up(L, 9, 9), Down(L, 1, 2)}}, {1, 1, 1, 1, 2, false}},
        UpdateCase{"HeldAcrossUpdatesThenReleased",
                   {{Down(R, 5, 5)}, {}, {Up(R, 6, 6)}},
                   {0, 0, 2, 5, 5, false}},
        UpdateCase{"PressedAndReleasedLastOneUpdateOnly",
                   {{Down(L, 5, 5), Up(R, 1, 1)}, {}},
                   {1, 0, 0, 5, 5, false}},
        UpdateCase{"ReleaseNeverMovesThePosition",
                   {{Motion(7, 8), Up(L, 100, 200)}},
                   {0, 0, 1, 7, 8, false}},
        UpdateCase{"PressPositionWinsOverLaterMotionInTheBatch",
                   {{Down(R, 10, 20), Motion(30, 40)}},
                   {2, 2, 0, 10, 20, false}},
        UpdateCase{"NextUpdateMotionMovesAgain",
                   {{Down(R, 10, 20), Motion(30, 40)}, {Motion(30, 40)}},
                   {2, 0, 0, 30, 40, false}},
        UpdateCase{"MotionBeforeAPressIsOverridden",
                   {{Motion(1, 1), Down(L, 2, 3)}},
                   {1, 1, 0, 2, 3, false}},
        UpdateCase{"LastMotionWins", {{Motion(1, 1), Motion(2, 3)}}, {0, 0, 0, 2, 3, false}},
        UpdateCase{"MiddlePressMovesButSetsNoBit", {{Down(M, 5, 6)}}, {0, 0, 0, 5, 6, false}},
        UpdateCase{"MiddlePressDoesNotHoldThePosition",
                   {{Down(M, 5, 6), Motion(7, 7)}},
                   {0, 0, 0, 7, 7, false}},
        UpdateCase{
            "MiddleReleaseChangesNothing", {{Motion(1, 2)}, {Up(M, 5, 6)}}, {0, 0, 0, 1, 2, false}},
        UpdateCase{"ExtraButtonsAreNotTracked",
                   {{Down(SDL_BUTTON_X1, 4, 4), Down(SDL_BUTTON_X2, 5, 5)}},
                   {0, 0, 0, 5, 5, false}},
        UpdateCase{"QuitSetsTheRequest", {{Quit()}}, {0, 0, 0, 0, 0, true}},
        UpdateCase{"QuitStaysThroughLaterUpdates",
                   {{Quit()}, {}, {Motion(1, 1)}, {}},
                   {0, 0, 0, 1, 1, true}},
        UpdateCase{"EventsAfterQuitInTheBatchStillCount",
                   {{Quit(), Down(L, 8, 9)}},
                   {1, 1, 0, 8, 9, true}},
        UpdateCase{
            "OtherEventsAreDiscarded", {{Key(), Motion(4, 5), Key()}}, {0, 0, 0, 4, 5, false}}),
    [](const testing::TestParamInfo<UpdateCase>& info) { return info.param.name; });

TEST(SystemTest, StartsWithNoQuitNoButtonsAndTheMouseAtTheOrigin) {
    const CSystem fresh;
    EXPECT_EQ(Observe(fresh), (State{0, 0, 0, 0, 0, false}));
    EXPECT_EQ(fresh.timerStart, 0u);
}

TEST(SystemTest, DelayAsksSdlToSleepForTheGivenTime) {
    sdlprobe::Reset();
    // With forwarding on, the last value below would sleep for 2^32 - 1 ms, about 49 days.
    sdlprobe::SetForwarding(false);  // recorded, not slept
    for (Uint32 ms : {20u, 0u, 4294967295u}) {
        sys.Delay(ms);
    }
    EXPECT_EQ(sdlprobe::Calls(),
              (std::vector<std::string>{"SDL_Delay(20)", "SDL_Delay(0)", "SDL_Delay(4294967295)"}));
    sdlprobe::Reset();
}

struct TimerCase {
    const char* name;
    Uint64 start;      // counter at StartTimer
    Uint64 now;        // counter at GetElapsedMs
    Uint64 frequency;  // ticks per second
    float expected;
};

void PrintTo(const TimerCase& c, std::ostream* out) {
    *out << c.name;
}

// The reset sits in TearDown so that a fake counter doesn't reach the next test even when a check
// fails.
class ElapsedTest : public testing::TestWithParam<TimerCase> {
protected:
    void TearDown() override { sdlprobe::Reset(); }
};

// The counter is set twice, before the start and before the reading, so the elapsed ticks are
// exactly now - start. Results are compared with ==, since the cases pin the rounding itself.
TEST_P(ElapsedTest, MeasuresMillisecondsThroughSinglePrecisionTicks) {
    const TimerCase& c = GetParam();
    CSystem s;
    sdlprobe::SetCounter(c.start, c.frequency);
    s.StartTimer();
    EXPECT_EQ(s.timerStart, c.start);
    sdlprobe::SetCounter(c.now, c.frequency);
    EXPECT_EQ(s.GetElapsedMs(), c.expected);
    EXPECT_EQ(s.GetElapsedMs(), c.expected) << "reading must not disturb the stopwatch";
}

// The plain case is 2500 - 1000 = 1500 ticks at 1000000 a second, which is 1.5 ms. The larger ones
// are chosen where rounding the tick difference to float, and scaling it in double, gives a
// different float from other orders of the same arithmetic.
INSTANTIATE_TEST_SUITE_P(
    Counters, ElapsedTest,
    testing::Values(
        TimerCase{"FifteenHundredMicroseconds", 1000, 2500, 1000000, 1.5f},
        TimerCase{"Zero", 777, 777, 1000000, 0.0f},
        TimerCase{"NanosecondCounter", 5, 5 + 20000000, 1000000000, 20.0f},
        // 2^24 + 1 ticks round to 2^24 in single precision before scaling.
        TimerCase{"PastTwentyFourBits", 0, (1u << 24) + 1, 1000000, 16777.216f},
        // 2^24 + 17 ticks are 16777232 in single precision: 16.777232 ms at 10^9 ticks a second,
        // 16.7772312f. From the exact tick count it would be 16.7772331f, and with the quotient
        // taken in single precision 16.7772331f too.
        TimerCase{"NanosecondCounterPastTwentyFourBits", 5, 5 + (1u << 24) + 17, 1000000000,
                  16.7772312f},
        // 2^24 + 3 ticks become 2^24 + 4 in single precision, and over a frequency of 2^24 + 1
        // that is 1000.00018f. Exact ticks give 1000.00012f; the quotient taken in single
        // precision, or over the frequency in single precision (2^24), gives 1000.00024f.
        TimerCase{"FrequencyPastTwentyFourBits", 0, (1u << 24) + 3, (1u << 24) + 1, 1000.00018f},
        // A counter behind the start wraps to a huge unsigned difference, never a negative one.
        TimerCase{
            "WrappedDifferenceIsUnsigned", 1, 0, 1000000,
            static_cast<float>(static_cast<double>(18446744073709551615.0f) * 1000.0 / 1000000.0)}),
    [](const testing::TestParamInfo<TimerCase>& info) { return info.param.name; });

// Without StartTimer the start is still 0, so 3000 ticks at 1000 a second read as 3000 ms.
TEST(ElapsedBeforeStartTest, MeasuresFromCounterZero) {
    CSystem s;
    sdlprobe::SetCounter(3000, 1000);
    EXPECT_EQ(s.GetElapsedMs(), 3000.0f);
    sdlprobe::Reset();
}

TEST(ElapsedRealCounterTest, RunsForwardOnSdlsOwnCounter) {
    // This test needs SDL's own counter and a real sleep, so whatever was set in the probe is
    // dropped first.
    sdlprobe::Reset();
    ASSERT_EQ(SDL_Init(SDL_INIT_TIMER), 0) << SDL_GetError();
    CSystem s;
    s.StartTimer();
    const float first = s.GetElapsedMs();
    SDL_Delay(2);
    const float second = s.GetElapsedMs();
    EXPECT_GE(first, 0.0f);
    // The sleep is 2 ms but 1 ms of growth is enough, which leaves room for timer granularity.
    EXPECT_GE(second, first + 1.0f);
    EXPECT_TRUE(std::isfinite(second));
    SDL_Quit();
}

// The place for the user's files: SDL's own, under XDG_DATA_HOME here, created when missing,
// ending in the separator, a file written there readable again.
TEST(PrefPathTest, IsSdlsPlaceForTheProgramCreatedAndWritable) {
    const std::string home = testing::TempDir() + "quorvel-pref-" + std::to_string(getpid());
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    const std::string path = sys.GetPrefPath("Quorvel Org", "Save Test");
    EXPECT_EQ(path, home + "/Quorvel Org/Save Test/");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0) << "not created";
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    const std::string file = path + "save.txt";
    std::FILE* out = std::fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs("level 3\n", out);
    std::fclose(out);
    EXPECT_EQ(sys.GetPrefPath("Quorvel Org", "Save Test"), path) << "a second call, the same";
    std::remove(file.c_str());
    rmdir(path.c_str());
    rmdir((home + "/Quorvel Org").c_str());
    rmdir(home.c_str());
    unsetenv("XDG_DATA_HOME");
}

// Where SDL has no place (no home to put it in), the path is empty, and nothing is fatal.
TEST(PrefPathTest, IsEmptyWithoutAPlace) {
    const char* const home = std::getenv("HOME");
    const std::string saved = home != nullptr ? home : "";
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    EXPECT_EQ(sys.GetPrefPath("Quorvel", "Nowhere"), "");
    if (home != nullptr) {
        setenv("HOME", saved.c_str(), 1);
    }
}

}  // namespace
