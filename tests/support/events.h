// SDL events built by hand, to be pushed onto SDL's real event queue: mouse buttons, motion and
// the quit request, every other field zero.
#pragma once

#include <SDL.h>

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

}  // namespace qvtest
