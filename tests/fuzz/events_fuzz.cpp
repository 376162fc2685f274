// Fuzzes CSystem::Update with arbitrary event sequences pushed through SDL's real event queue,
// batch by batch, and checks its state after every Update against the rules it promises:
// the quit request never falls back, only the left and right buttons have bits, pressed and
// released describe that Update alone, a press of any button moves the position, a release
// never does, and motion moves it only before a tracked press in the same Update.
//
// Input: records of 6 bytes: kind, button, x (16-bit), y (16-bit). Kind 0 ends a batch.
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "system.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "events_fuzz: %s\n", what);
    std::abort();
}

// The state the rules give, followed event by event.
struct Model {
    Uint8 buttons = 0, pressed = 0, released = 0;
    int mouseX = 0, mouseY = 0;
    bool quit = false;

    static Uint8 Bit(Uint8 button) {
        return button == SDL_BUTTON_LEFT ? 1 : button == SDL_BUTTON_RIGHT ? 2 : 0;
    }
    void StartUpdate() { pressed = released = 0; }
    void Apply(const SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT:
                quit = true;
                break;
            case SDL_MOUSEBUTTONDOWN:
                pressed |= Bit(e.button.button);
                buttons |= Bit(e.button.button);
                mouseX = e.button.x;
                mouseY = e.button.y;
                break;
            case SDL_MOUSEBUTTONUP:
                released |= Bit(e.button.button);
                buttons &= static_cast<Uint8>(~Bit(e.button.button));
                break;
            case SDL_MOUSEMOTION:
                if (pressed == 0) {
                    mouseX = e.motion.x;
                    mouseY = e.motion.y;
                }
                break;
            default:
                break;
        }
    }
};

SDL_Event Make(std::uint8_t kind, std::uint8_t button, int x, int y) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    switch (kind % 7) {
        case 1:
            e.type = SDL_QUIT;
            break;
        case 2:
        case 3:
            e.type = kind % 7 == 2 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.button = button;
            e.button.x = x;
            e.button.y = y;
            break;
        case 4:
            e.type = SDL_MOUSEMOTION;
            e.motion.x = x;
            e.motion.y = y;
            break;
        case 5:
            e.type = SDL_KEYDOWN;
            e.key.keysym.sym = button;
            break;
        default:
            e.type = SDL_USEREVENT;
            e.user.code = x;
            break;
    }
    return e;
}

void Compare(const Model& m, bool quitBefore) {
    if (sys.IsQuit() != sys.quit || sys.quit != m.quit)
        Fail("quit request");
    if (quitBefore && !sys.quit)
        Fail("quit request fell back");
    if ((sys.buttons | sys.pressed | sys.released) & ~3)
        Fail("a bit other than left or right");
    if (sys.buttons != m.buttons)
        Fail("buttons held");
    if (sys.pressed != m.pressed)
        Fail("buttons pressed in this Update");
    if (sys.released != m.released)
        Fail("buttons released in this Update");
    if (sys.mouseX != m.mouseX || sys.mouseY != m.mouseY)
        Fail("mouse position");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (SDL_Init(SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "events_fuzz: %s\n", SDL_GetError());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    sys = CSystem();
    Model model;
    constexpr size_t kRecord = 6;
    constexpr int kMaxBatch = 4096;  // well inside SDL's queue
    size_t at = 0;
    while (at < size) {
        model.StartUpdate();
        int pushed = 0;
        for (; at + kRecord <= size && pushed < kMaxBatch; at += kRecord) {
            const std::uint8_t* r = data + at;
            if (r[0] % 7 == 0) {
                at += kRecord;
                break;  // end of batch
            }
            const int x = static_cast<std::int16_t>(r[2] | r[3] << 8);
            const int y = static_cast<std::int16_t>(r[4] | r[5] << 8);
            SDL_Event e = Make(r[0], r[1], x, y);
            if (SDL_PushEvent(&e) == 1) {
                model.Apply(e);
                ++pushed;
            }
        }
        if (at + kRecord > size) {
            at = size;
        }
        const bool quitBefore = sys.quit;
        sys.Update();
        if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 0) {
            Fail("Update left events in the queue");
        }
        Compare(model, quitBefore);
    }
    return 0;
}
