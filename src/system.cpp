#include "system.h"

#include "csdl.h"

CSystem sys;

namespace {

// The tracked bit of an SDL mouse button, or 0 for buttons that are not tracked.
Uint8 ButtonBit(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return CSystem::kLeftButton;
        case SDL_BUTTON_RIGHT:
            return CSystem::kRightButton;
        default:
            return 0;
    }
}

}  // namespace

void CSystem::Update() {
    pressed = 0;
    released = 0;

    SDL_Event event;
    while (sdl.PollEvent(&event) != 0) {
        switch (event.type) {
            case SDL_QUIT:
                quit = true;
                break;
            case SDL_MOUSEBUTTONDOWN: {
                const Uint8 bit = ButtonBit(event.button.button);
                pressed |= bit;
                buttons |= bit;
                mouseX = event.button.x;
                mouseY = event.button.y;
                break;
            }
            case SDL_MOUSEBUTTONUP: {
                const Uint8 bit = ButtonBit(event.button.button);
                released |= bit;
                buttons &= static_cast<Uint8>(~bit);
                break;
            }
            case SDL_MOUSEMOTION:
                if (pressed == 0) {
                    mouseX = event.motion.x;
                    mouseY = event.motion.y;
                }
                break;
            default:
                break;
        }
    }
}

void CSystem::Delay(Uint32 ms) {
    sdl.Delay(ms);
}

void CSystem::StartTimer() {
    timerStart = sdl.GetPerformanceCounter();
}

float CSystem::GetElapsedMs() {
    const Uint64 ticks = sdl.GetPerformanceCounter() - timerStart;  // wraps, never negative
    // Deliberately through single precision: callers see the same figure on every platform.
    const double ms = static_cast<double>(static_cast<float>(ticks)) * 1000.0;
    const double frequency = static_cast<double>(sdl.GetPerformanceFrequency());
    return static_cast<float>(ms / frequency);
}
