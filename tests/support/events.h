// SDL events built by hand (mouse buttons, motion and the quit request, every other field zero)
// and a fixture that feeds them to sys through SDL's real event queue.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "sdlprobe.h"
#include "system.h"

namespace qvtest {

inline SDL_Event Button(Uint32 type, int button, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = static_cast<Uint8>(button);
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return e;
}
inline SDL_Event Down(int button, int x = 0, int y = 0) {
    return Button(SDL_MOUSEBUTTONDOWN, button, x, y);
}
inline SDL_Event Up(int button, int x = 0, int y = 0) {
    return Button(SDL_MOUSEBUTTONUP, button, x, y);
}

inline SDL_Event Motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

inline SDL_Event Quit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    return e;
}

using Batches = std::vector<std::vector<SDL_Event>>;

// SDL's event queue alone and a fresh sys: each batch is pushed onto the queue and drained by one
// Update.
class QueueTest : public testing::Test {
protected:
    void SetUp() override {
        sdlprobe::Reset();
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        sys = CSystem();
    }
    void TearDown() override { SDL_Quit(); }

    static void Feed(const std::vector<SDL_Event>& batch) {
        for (SDL_Event e : batch) {
            ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        }
        sys.Update();
        ASSERT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0)
            << "Update left events in the queue";
    }
    static void FeedAll(const Batches& batches) {
        for (const auto& batch : batches) {
            Feed(batch);
        }
    }
};

}  // namespace qvtest
