// Gamepads: game controllers through SDL's game controller API, read in the style of sys's
// keyboard: for each player, the buttons held after the latest sys.Update and those that went
// down or up during it, the two sticks and the two triggers.
//
//     std::string reason;
//     if (!gamepads.Init(&reason)) { ... }  // the game plays on with keys and mouse alone
//     while (!sys.IsQuit()) {
//         sys.Update();                     // controllers are opened and closed here
//         const CGamepad& pad = gamepads.players[0];
//         if (pad.WasButtonPressed(SDL_CONTROLLER_BUTTON_A)) { ... }
//         x += pad.leftX * speed;           // -1 ... 1, 0 inside the dead zone
//     }
//     gamepads.Destroy();                   // before or after screen.Destroy
//
// Hot-plug: sys.Update opens every controller SDL reports (those attached before Init arrive at
// the first Update after it) and closes it when it is removed. Each connected controller holds
// one of kMaxPlayers player slots for as long as it stays: the slot of SDL's own player index
// for it when that one is free (a console pad's number), else the lowest free one, which SDL is
// then told (so a pad that shows its number shows the slot). Removing a controller frees its
// slot and leaves the others where they are. A controller beyond kMaxPlayers waits, unopened,
// until a slot frees. Events for a controller that is not in a slot, such as one already
// removed, change nothing.
//
// A unit of its own, and not fields of sys like the keyboard's: controllers are handles this
// unit opens and closes, and SDL's controller subsystem is started only at a program's request,
// while sys owns nothing and starts nothing. sys.Update hands the controller events here; until
// Init they are dropped as before, and sys.Update makes no SDL call for them. Nothing here can
// fail but Init. Only the thread that called screen.Init (or Init) may use it.
#pragma once

#include <SDL.h>

#include <string>  // Required for: std::string, the failure reason

// One player's controller as the latest sys.Update left it; all zero while none is connected.
class CGamepad {
public:
    // Types and constants ----------------------------------------------------------------------

    // Raw stick deflections up to this distance from the centre read as 0 (about a quarter of
    // the way: 8000 of 32767). Beyond it a stick reads (x, y) / r * min(1, (r - kStickDeadZone) /
    // (32767 - kStickDeadZone)), r = sqrt(x^2 + y^2) of the raw values: its direction as it is,
    // its length rising from 0 at the dead zone's edge to 1 at full deflection, never above 1.
    static constexpr int kStickDeadZone = 8000;

    // Queries ----------------------------------------------------------------------------------

    // Whether a controller holds this slot after the latest sys.Update.
    bool IsConnected() const { return connected; }
    // Whether `button` is held after the latest sys.Update, went down, or went up during it.
    // False for values outside 0 ... SDL_CONTROLLER_BUTTON_MAX - 1.
    bool IsButtonHeld(SDL_GameControllerButton button) const { return Has(buttonsHeld, button); }
    bool WasButtonPressed(SDL_GameControllerButton button) const {
        return Has(buttonsPressed, button);
    }
    bool WasButtonReleased(SDL_GameControllerButton button) const {
        return Has(buttonsReleased, button);
    }

    // Data: published for callers to read between frames; only sys.Update writes it ----------
    bool connected = false;        // a controller holds this slot
    SDL_JoystickID instance = -1;  // SDL's id of the controller in this slot; -1 without one
    Uint32 buttonsHeld = 0;        // bit b: SDL_GameControllerButton b held after the Update
    Uint32 buttonsPressed = 0;     // bit b: went down during the latest Update
    Uint32 buttonsReleased = 0;    // bit b: went up during the latest Update
    Sint16 axes[SDL_CONTROLLER_AXIS_MAX] = {};  // by SDL_GameControllerAxis, as SDL reports them
    float leftX = 0.0f;   // the left stick with the dead zone, -1 (left) ... 1 (right)
    float leftY = 0.0f;   // -1 (up) ... 1 (down), SDL's direction
    float rightX = 0.0f;  // the right stick, the same
    float rightY = 0.0f;
    float leftTrigger = 0.0f;  // 0 (released) ... 1 (pulled fully): raw / 32767, no dead zone
    float rightTrigger = 0.0f;
    SDL_GameController* controller = nullptr;  // SDL's handle, owned by `gamepads`

private:
    static bool Has(Uint32 bits, SDL_GameControllerButton button) {
        return button >= 0 && button < SDL_CONTROLLER_BUTTON_MAX && (bits >> button & 1u) != 0;
    }
};

// Every player slot, and the controller subsystem's life. One global instance, `gamepads`.
class CGamepads {
public:
    // Types and constants ----------------------------------------------------------------------

    static constexpr int kMaxPlayers = 4;

    // Construction and set-up ------------------------------------------------------------------

    // Not started: every slot empty.
    CGamepads() = default;

    // Starts SDL's game controller subsystem (and its joystick and event subsystems); from the
    // next sys.Update on, controllers are opened as they are reported. Returns true when it
    // started (or had started already); otherwise false with SDL's text in `reason` when not
    // null, and the slots stay empty.
    bool Init(std::string* reason = nullptr);

    // Queries ----------------------------------------------------------------------------------

    // True from a successful Init until Destroy: controllers are opened as they are plugged in.
    bool IsStarted() const { return started; }
    // Whether any slot holds a controller after the latest sys.Update, and how many do.
    bool IsAnyConnected() const { return CountConnected() > 0; }
    int CountConnected() const;

    // Operations -------------------------------------------------------------------------------

    // Rumbles the controller in slot `player`: the low- and high-frequency motors at the given
    // strengths (0 ... 65535, 0 stops) for `ms` milliseconds, replacing a rumble under way.
    // Returns false, doing nothing, where the slot is empty or out of range or the controller
    // has no rumble (a virtual joystick without it, most keyboards' stand-ins).
    bool Rumble(int player, Uint16 low, Uint16 high, Uint32 ms);
    // The same for the rumble in the triggers (left, right), which few controllers have.
    bool RumbleTriggers(int player, Uint16 left, Uint16 right, Uint32 ms);

    // Release ----------------------------------------------------------------------------------

    // Closes every controller and stops the subsystem as Init started it (SDL shuts down when
    // nothing else holds it: see csdl.h); the slots become empty. Before or after screen.Destroy
    // alike. After an SDL_Quit the program made itself the controllers are gone already and are
    // only forgotten. Does nothing before Init.
    void Destroy();

    // Data: published for callers to read between frames; only sys.Update writes it ----------
    CGamepad players[kMaxPlayers];

private:
    // sys.Update alone feeds the slots, through BeginUpdate and HandleEvent.
    friend class CSystem;

    // Clears every slot's pressed and released buttons. Makes no SDL call.
    void BeginUpdate();
    // Takes one controller event (SDL_CONTROLLERDEVICEADDED, ...REMOVED, ...BUTTONDOWN,
    // ...BUTTONUP, ...AXISMOTION) into the slots; any other event, and every event before Init,
    // changes nothing. A button goes down or up as keys do (pressed or released set, held
    // following in order); buttons and axes outside SDL's ranges are ignored.
    void HandleEvent(const SDL_Event& event);

    int SlotOf(SDL_JoystickID instance) const;  // -1 when no slot holds it
    void Open(int deviceIndex);
    void OpenWaiting();  // opens attached controllers that wait for a slot, in device order

    bool started = false;
};

extern CGamepads gamepads;
