#include "gamepad.h"

#include <algorithm>  // Required for: std::clamp(), std::min()
#include <cmath>      // Required for: std::sqrt()

#include "csdl.h"
#include "replay.h"  // Required for: a replay, which opens no real controller

CGamepads gamepads;

namespace {

// A stick's raw values through the dead zone (see CGamepad::kStickDeadZone).
void Stick(Sint16 rawX, Sint16 rawY, float* x, float* y) {
    // In double, because two raw values of -32768 have squares that sum to 2^31, one more than a
    // 32-bit int holds.
    const double dx = rawX;
    const double dy = rawY;
    const double r = std::sqrt(dx * dx + dy * dy);
    // This also catches r = 0, so the divisions by r below have a nonzero divisor.
    if (r <= CGamepad::kStickDeadZone) {
        *x = 0.0f;
        *y = 0.0f;
        return;
    }
    // Raw (20000, 0) gives 12000 / 24767, about 0.48. A corner such as (32767, 32767) has r near
    // 46340, so the cap applies and each axis reads about 0.71.
    const double length =
        std::min(1.0, (r - CGamepad::kStickDeadZone) / (32767.0 - CGamepad::kStickDeadZone));
    *x = static_cast<float>(dx / r * length);
    *y = static_cast<float>(dy / r * length);
}

float Trigger(Sint16 raw) {
    return static_cast<float>(std::clamp(raw / 32767.0, 0.0, 1.0));
}

// The published readings from the raw axes.
void Read(CGamepad& pad) {
    // Both axes go in together because the dead zone is round: with x at 6000, moving y from 0 to
    // 8000 takes r to 10000, and x starts to read about 0.05 without having moved.
    Stick(pad.axes[SDL_CONTROLLER_AXIS_LEFTX], pad.axes[SDL_CONTROLLER_AXIS_LEFTY], &pad.leftX,
          &pad.leftY);
    Stick(pad.axes[SDL_CONTROLLER_AXIS_RIGHTX], pad.axes[SDL_CONTROLLER_AXIS_RIGHTY], &pad.rightX,
          &pad.rightY);
    pad.leftTrigger = Trigger(pad.axes[SDL_CONTROLLER_AXIS_TRIGGERLEFT]);
    pad.rightTrigger = Trigger(pad.axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT]);
}

}  // namespace

bool CGamepads::Init(std::string* reason) {
    if (started) {
        return true;
    }
    if (replay.IsReplaying()) {
        started = true;  // the slots come from the recording
        return true;
    }
    if (sdl.InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        if (reason != nullptr) {
            *reason = sdl.GetError();
        }
        return false;
    }
    started = true;
    return true;
}

int CGamepads::CountConnected() const {
    int count = 0;
    for (const CGamepad& pad : players) {
        count += pad.connected ? 1 : 0;
    }
    return count;
}

int CGamepads::SlotOf(SDL_JoystickID instance) const {
    // A negative id matches no slot, even though empty slots hold -1.
    for (int slot = 0; slot < kMaxPlayers && instance >= 0; ++slot) {
        if (players[slot].connected && players[slot].instance == instance) {
            return slot;
        }
    }
    return -1;
}

bool CGamepads::Rumble(int player, Uint16 low, Uint16 high, Uint32 ms) {
    if (player < 0 || player >= kMaxPlayers || players[player].controller == nullptr) {
        return false;
    }
    return sdl.GameControllerRumble(players[player].controller, low, high, ms) == 0;
}

bool CGamepads::RumbleTriggers(int player, Uint16 left, Uint16 right, Uint32 ms) {
    if (player < 0 || player >= kMaxPlayers || players[player].controller == nullptr) {
        return false;
    }
    return sdl.GameControllerRumbleTriggers(players[player].controller, left, right, ms) == 0;
}

void CGamepads::BeginUpdate() {
    // buttonsHeld stays, since a button held across updates sends no new event.
    for (CGamepad& pad : players) {
        pad.buttonsPressed = 0;
        pad.buttonsReleased = 0;
    }
}

void CGamepads::Open(int deviceIndex) {
    const SDL_JoystickID instance = sdl.JoystickGetDeviceInstanceID(deviceIndex);
    // The duplicate check matters because OpenWaiting may already have opened a device whose added
    // event comes later. The full check guarantees the slot search below a free slot.
    if (instance < 0 || SlotOf(instance) >= 0 || CountConnected() == kMaxPlayers) {
        return;  // gone already, opened already, or waiting for a slot
    }
    SDL_GameController* controller = sdl.GameControllerOpen(deviceIndex);
    if (controller == nullptr) {
        return;  // removed since it was reported; its removal follows
    }
    int slot = sdl.GameControllerGetPlayerIndex(controller);
    if (slot < 0 || slot >= kMaxPlayers || players[slot].connected) {
        slot = 0;
        while (players[slot].connected) {
            ++slot;
        }
        sdl.GameControllerSetPlayerIndex(controller, slot);
    }
    CGamepad& pad = players[slot];
    pad = CGamepad();
    pad.connected = true;
    pad.instance = instance;
    pad.controller = controller;
    // What is held already counts as held, not as pressed during this Update.
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
        if (sdl.GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(b)) !=
            0) {
            pad.buttonsHeld |= 1u << b;
        }
    }
    // Motion events report changes only, so a stick already deflected would read 0 until it moved.
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
        pad.axes[a] = sdl.GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>(a));
    }
    Read(pad);
}

void CGamepads::OpenWaiting() {
    const int count = sdl.NumJoysticks();
    for (int i = 0; i < count && CountConnected() < kMaxPlayers; ++i) {
        if (sdl.IsGameController(i)) {
            Open(i);
        }
    }
}

void CGamepads::HandleEvent(const SDL_Event& event) {
    if (!started) {
        return;
    }
    switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED:
            Open(event.cdevice.which);  // a device index here
            break;
        case SDL_CONTROLLERDEVICEREMOVED: {
            const int slot = SlotOf(event.cdevice.which);  // an instance id here
            if (slot >= 0) {
                // The order counts: the reset forgets the handle, so closing comes first, and
                // OpenWaiting needs the slot empty to fill it.
                sdl.GameControllerClose(players[slot].controller);
                players[slot] = CGamepad();
                OpenWaiting();
            }
            break;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            const int slot = SlotOf(event.cbutton.which);
            if (slot < 0 || event.cbutton.button >= SDL_CONTROLLER_BUTTON_MAX) {
                break;
            }
            CGamepad& pad = players[slot];
            const Uint32 bit = 1u << event.cbutton.button;
            // A press and release within one update leave both bits set and the button not held.
            if (event.type == SDL_CONTROLLERBUTTONDOWN) {
                pad.buttonsPressed |= bit;
                pad.buttonsHeld |= bit;
            } else {
                pad.buttonsReleased |= bit;
                pad.buttonsHeld &= ~bit;
            }
            break;
        }
        case SDL_CONTROLLERAXISMOTION: {
            const int slot = SlotOf(event.caxis.which);
            if (slot < 0 || event.caxis.axis >= SDL_CONTROLLER_AXIS_MAX) {
                break;
            }
            players[slot].axes[event.caxis.axis] = event.caxis.value;
            Read(players[slot]);
            break;
        }
        default:
            break;
    }
}

void CGamepads::Destroy() {
    if (!started) {
        return;
    }
    // After an SDL_Quit the program made itself the controllers are gone already.
    if (sdl.WasInit(SDL_INIT_GAMECONTROLLER) != 0) {
        for (CGamepad& pad : players) {
            if (pad.controller != nullptr) {
                sdl.GameControllerClose(pad.controller);
            }
        }
    }
    sdl.QuitSubSystem(SDL_INIT_GAMECONTROLLER);  // the hold Init took, whatever SDL's state
    for (CGamepad& pad : players) {
        pad = CGamepad();
    }
    started = false;
}
