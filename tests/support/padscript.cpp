// padscript: a preloaded library that plugs a virtual game controller into a real program and
// moves it by a script, frame by frame, through SDL's own virtual joystick API, so that the
// program's events come through SDL's real queue.
//
//   QVPAD_SCRIPT="F:bB=V F:aA=V ..."   at the F-th SDL_RenderPresent after the controller was
//                                      attached, button B (SDL_GameControllerButton) becomes V
//                                      (0 or 1) or axis A (SDL_GameControllerAxis) becomes V
//
// The controller is attached at the first SDL_RenderPresent after the program started SDL's game
// controller subsystem, and stays until the program ends.
#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Step {
    int frame;
    char kind;  // 'b' or 'a'
    int index;
    int value;
};

std::vector<Step> Script() {
    std::vector<Step> steps;
    const char* text = std::getenv("QVPAD_SCRIPT");
    std::istringstream in(text != nullptr ? text : "");
    for (std::string word; in >> word;) {
        Step s{};
        if (std::sscanf(word.c_str(), "%d:%c%d=%d", &s.frame, &s.kind, &s.index, &s.value) == 4) {
            steps.push_back(s);
        }
    }
    return steps;
}

}  // namespace

extern "C" void SDL_RenderPresent(SDL_Renderer* renderer) {
    using Present = void (*)(SDL_Renderer*);
    static auto real = reinterpret_cast<Present>(dlsym(RTLD_NEXT, "SDL_RenderPresent"));
    static const std::vector<Step> steps = Script();
    static SDL_Joystick* pad = nullptr;
    static int frame = 0;
    if (pad == nullptr && SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0) {
        const int index =
            SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                      SDL_CONTROLLER_BUTTON_MAX, 0);
        pad = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    }
    if (pad != nullptr) {
        ++frame;
        for (const Step& s : steps) {
            if (s.frame != frame) {
                continue;
            }
            if (s.kind == 'b') {
                SDL_JoystickSetVirtualButton(pad, s.index, static_cast<Uint8>(s.value));
            } else {
                SDL_JoystickSetVirtualAxis(pad, s.index, static_cast<Sint16>(s.value));
            }
        }
    }
    real(renderer);
}
