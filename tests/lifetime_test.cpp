// The screen, audio and gamepads share SDL: each starts and stops in any order, and each keeps
// working while the others come and go. Every order of starting the three and every order of
// stopping them, twice over in one process (so the second round starts from a full shutdown), on
// SDL's offscreen video, its dummy audio and a virtual controller on the real event queue. The
// sanitized build runs the same under AddressSanitizer and LeakSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "audio.h"
#include "csdl.h"
#include "gamepad.h"
#include "screen.h"
#include "system.h"

namespace {

enum Object { kScreen, kAudio, kGamepads };
const char* const kNames[] = {"Screen", "Audio", "Gamepads"};
using Order = std::array<Object, 3>;

struct LifetimeCase {
    Order start;
    Order stop;
};

std::string Name(const Order& order) {
    std::string name;
    for (Object o : order) {
        name += kNames[o];
    }
    return name;
}

void PrintTo(const LifetimeCase& c, std::ostream* out) {
    *out << "start " << Name(c.start) << ", stop " << Name(c.stop);
}

std::vector<LifetimeCase> AllOrders() {
    std::vector<Order> orders;
    Order order = {kScreen, kAudio, kGamepads};
    do {
        orders.push_back(order);
    } while (std::next_permutation(order.begin(), order.end()));
    std::vector<LifetimeCase> cases;
    for (const Order& start : orders) {
        for (const Order& stop : orders) {
            cases.push_back({start, stop});
        }
    }
    return cases;
}

void Start(Object o) {
    std::string reason;
    switch (o) {
        case kScreen:
            screen.Init("Quorvel lifetime", 32, 24);
            screen.CreateBuffer();
            break;
        case kAudio:
            ASSERT_TRUE(audio.Init(&reason)) << reason;
            break;
        case kGamepads:
            ASSERT_TRUE(gamepads.Init(&reason)) << reason;
            break;
    }
}

void Stop(Object o) {
    switch (o) {
        case kScreen:
            screen.Destroy();
            break;
        case kAudio:
            audio.Destroy();
            break;
        case kGamepads:
            gamepads.Destroy();
            break;
    }
}

// The object does its work: the screen shows a frame, the audio device mixes, the gamepads open a
// controller plugged in now and close it when it goes.
void ExpectWorking(Object o) {
    switch (o) {
        case kScreen:
            ASSERT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
            screen.Clear(CColor(1, 2, 3, 255));
            screen.Present();
            EXPECT_EQ(screen.GetPixel(31, 23).argb, 0xFF010203u);
            break;
        case kAudio: {
            ASSERT_TRUE(audio.IsOpen());
            ASSERT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
            const Uint64 before = audio.GetMixedFrames();
            // The device asks for its next buffer within a few milliseconds; the bound allows
            // for a machine under load.
            for (int i = 0; i < 5000 && audio.GetMixedFrames() == before; ++i) {
                SDL_Delay(2);
            }
            EXPECT_GT(audio.GetMixedFrames(), before) << "the device stopped mixing";
            break;
        }
        case kGamepads: {
            ASSERT_TRUE(gamepads.IsStarted());
            ASSERT_NE(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u);
            const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
            ASSERT_GE(index, 0) << SDL_GetError();
            sys.Update();
            EXPECT_EQ(gamepads.CountConnected(), 1) << "the plugged-in controller was not opened";
            ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0) << SDL_GetError();
            sys.Update();
            EXPECT_EQ(gamepads.CountConnected(), 0);
            break;
        }
    }
}

class LifetimeTest : public testing::TestWithParam<LifetimeCase> {};

TEST_P(LifetimeTest, EachWorksWhileTheOthersComeAndGoAndSdlEndsWithTheLast) {
    const LifetimeCase& c = GetParam();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<Object> running;
        for (Object o : c.start) {
            ASSERT_NO_FATAL_FAILURE(Start(o));
            running.push_back(o);
            for (Object r : running) {
                SCOPED_TRACE(std::string("started ") + kNames[o] + ", checking " + kNames[r]);
                ASSERT_NO_FATAL_FAILURE(ExpectWorking(r));
            }
        }
        for (Object o : c.stop) {
            Stop(o);
            running.erase(std::find(running.begin(), running.end(), o));
            for (Object r : running) {
                SCOPED_TRACE(std::string("stopped ") + kNames[o] + ", checking " + kNames[r]);
                ASSERT_NO_FATAL_FAILURE(ExpectWorking(r));
            }
        }
        EXPECT_EQ(sdl.CountHolds(), 0);
        EXPECT_EQ(SDL_WasInit(0), 0u) << "SDL still runs after the last user stopped";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryOrder, LifetimeTest, testing::ValuesIn(AllOrders()),
                         [](const testing::TestParamInfo<LifetimeCase>& info) {
                             return "Start" + Name(info.param.start) + "Stop" +
                                    Name(info.param.stop);
                         });

}  // namespace
