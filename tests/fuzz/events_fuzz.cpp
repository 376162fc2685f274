// Fuzzes CSystem::Update with arbitrary event sequences pushed through SDL's real event queue,
// batch by batch, and checks its state after every Update against the rules it promises:
// the quit request never falls back, only the left and right buttons have bits, pressed and
// released describe that Update alone, a press of any button moves the position, a release
// never does, and motion moves it only before a tracked press in the same Update. Beside those
// two-button fields, whatever else comes in the same batches: keys (held, pressed, released,
// repeated by scancode, unknown and out-of-range scancodes ignored), typed text (in order, never
// beyond its capacity or inside a character, nothing after the first character that does not
// fit), every button by SDL's masks, the wheel's clamped totals, and the buffer position, which
// without a scaled screen is the window position.
//
// And the controllers, with `gamepads` started and two virtual controllers attached for the whole
// run (a third attached and removed again, so that its id is one of a controller gone): devices
// added and removed, buttons and axes, for those two, the one gone and an id never seen. A slot
// holds each open controller, none twice, the one SDL numbers it by; buttons held, pressed and
// released follow the events as keys do; axes are the values last sent, the sticks read through
// the dead zone and the triggers from 0 to 1; a removal of a controller still attached opens it
// afresh; events for a controller not open change nothing.
//
// Input: records of 6 bytes: kind, button, x (16-bit), y (16-bit). Kind 0 ends a batch. Keys take
// their scancode from x and repeat from bit 0 of button; text takes the record's other five bytes
// (NUL-ended where a byte is 0), or, for long text, 32 bytes without a NUL; the wheel takes x, y
// and flipped from bit 0 of button. Controller events take the controller from x (one of four),
// a button's number from y (0 ... 23, the last three beyond SDL's) and down from bit 0 of button,
// an axis' number from button (0 ... 7) and its value from y, a device index from x (0 ... 3).
#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "gamepad.h"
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
    // Beside the two-button state.
    bool held[SDL_NUM_SCANCODES] = {}, down[SDL_NUM_SCANCODES] = {}, up[SDL_NUM_SCANCODES] = {},
         repeated[SDL_NUM_SCANCODES] = {};
    Uint32 all = 0, allPressed = 0, allReleased = 0;
    long long wheelX = 0, wheelY = 0;
    std::string text;
    bool textFull = false;

    static Uint8 Bit(Uint8 button) {
        return button == SDL_BUTTON_LEFT ? 1 : button == SDL_BUTTON_RIGHT ? 2 : 0;
    }
    static Uint32 Mask(Uint8 button) {
        return button >= 1 && button <= 32 ? 1u << (button - 1) : 0;
    }
    static bool Tracked(int scancode) { return scancode > 0 && scancode < SDL_NUM_SCANCODES; }
    // The scancode field as stored: any 32-bit value, not necessarily one of the enumeration.
    static int Scancode(const SDL_Event& e) {
        Sint32 code = 0;
        std::memcpy(&code, &e.key.keysym.scancode, sizeof code);
        return code;
    }
    void StartUpdate() {
        pressed = released = 0;
        allPressed = allReleased = 0;
        std::memset(down, 0, sizeof down);
        std::memset(up, 0, sizeof up);
        std::memset(repeated, 0, sizeof repeated);
        wheelX = wheelY = 0;
        text.clear();
        textFull = false;
    }
    void Type(const char (&typed)[SDL_TEXTINPUTEVENT_TEXT_SIZE]) {
        const std::string bytes(typed, strnlen(typed, sizeof typed));
        for (size_t i = 0; i < bytes.size() && !textFull;) {
            size_t end = i + 1;
            while (end < bytes.size() && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) {
                ++end;
            }
            if (text.size() + (end - i) > static_cast<size_t>(CSystem::kTextCapacity)) {
                textFull = true;
            } else {
                text.append(bytes, i, end - i);
            }
            i = end;
        }
    }
    void Apply(const SDL_Event& e) {
        switch (e.type) {
            case SDL_KEYDOWN:
                if (Tracked(Scancode(e))) {
                    (e.key.repeat != 0 ? repeated : down)[Scancode(e)] = true;
                    held[Scancode(e)] = true;
                }
                break;
            case SDL_KEYUP:
                if (Tracked(Scancode(e))) {
                    up[Scancode(e)] = true;
                    held[Scancode(e)] = false;
                }
                break;
            case SDL_TEXTINPUT:
                Type(e.text.text);
                break;
            case SDL_MOUSEWHEEL: {
                const long long sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
                wheelX += sign * e.wheel.x;
                wheelY += sign * e.wheel.y;
                break;
            }
            case SDL_QUIT:
                quit = true;
                break;
            case SDL_MOUSEBUTTONDOWN:
                pressed |= Bit(e.button.button);
                buttons |= Bit(e.button.button);
                mouseX = e.button.x;
                mouseY = e.button.y;
                allPressed |= Mask(e.button.button);
                all |= Mask(e.button.button);
                break;
            case SDL_MOUSEBUTTONUP:
                released |= Bit(e.button.button);
                buttons &= static_cast<Uint8>(~Bit(e.button.button));
                allReleased |= Mask(e.button.button);
                all &= ~Mask(e.button.button);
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

// The controllers of the run -------------------------------------------------------------------

struct Attached {
    SDL_Joystick* joystick = nullptr;
    SDL_GameController* controller = nullptr;  // the fuzzer's own handle, to read SDL's values
    SDL_JoystickID instance = -1;
};
Attached attached[2];
SDL_JoystickID goneInstance = -1;
constexpr SDL_JoystickID kNeverSeen = 12345;

SDL_JoystickID Which(int x) {
    switch (x & 3) {
        case 0:
            return attached[0].instance;
        case 1:
            return attached[1].instance;
        case 2:
            return goneInstance;
        default:
            return kNeverSeen;
    }
}

// One open controller's state by the rules.
struct PadModel {
    Uint32 held = 0, pressed = 0, released = 0;
    Sint16 axes[SDL_CONTROLLER_AXIS_MAX] = {};
};

// The controllers' state the rules give: which are open, and each one's buttons and axes.
struct Pads {
    std::map<SDL_JoystickID, PadModel> open;

    void StartUpdate() {
        for (auto& [id, pad] : open) {
            pad.pressed = pad.released = 0;
        }
    }
    // Opened with what SDL holds for it: no button down (none is ever set), its axes as they are.
    void Open(const Attached& a) {
        if (open.count(a.instance) != 0 || open.size() == CGamepads::kMaxPlayers) {
            return;
        }
        PadModel pad;
        for (int axis = 0; axis < SDL_CONTROLLER_AXIS_MAX; ++axis) {
            pad.axes[axis] =
                SDL_GameControllerGetAxis(a.controller, static_cast<SDL_GameControllerAxis>(axis));
        }
        open[a.instance] = pad;
    }
    void Apply(const SDL_Event& e) {
        switch (e.type) {
            case SDL_CONTROLLERDEVICEADDED:
                for (const Attached& a : attached) {
                    if (SDL_JoystickGetDeviceInstanceID(e.cdevice.which) == a.instance) {
                        Open(a);
                    }
                }
                break;
            case SDL_CONTROLLERDEVICEREMOVED:
                if (open.erase(e.cdevice.which) != 0) {
                    // Still attached: opened afresh, with any other waiting one, in device order.
                    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
                        for (const Attached& a : attached) {
                            if (SDL_JoystickGetDeviceInstanceID(i) == a.instance) {
                                Open(a);
                            }
                        }
                    }
                }
                break;
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP: {
                auto it = open.find(e.cbutton.which);
                if (it == open.end() || e.cbutton.button >= SDL_CONTROLLER_BUTTON_MAX) {
                    break;
                }
                const Uint32 bit = 1u << e.cbutton.button;
                if (e.type == SDL_CONTROLLERBUTTONDOWN) {
                    it->second.pressed |= bit;
                    it->second.held |= bit;
                } else {
                    it->second.released |= bit;
                    it->second.held &= ~bit;
                }
                break;
            }
            case SDL_CONTROLLERAXISMOTION: {
                auto it = open.find(e.caxis.which);
                if (it != open.end() && e.caxis.axis < SDL_CONTROLLER_AXIS_MAX) {
                    it->second.axes[e.caxis.axis] = e.caxis.value;
                }
                break;
            }
            default:
                break;
        }
    }
};

Pads pads;

bool Near(float got, double want) {
    return std::fabs(got - want) <= 1e-6;
}

// A stick's reading against the dead zone's rule.
bool StickReads(Sint16 x, Sint16 y, float gotX, float gotY) {
    const double r = std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y);
    if (r <= CGamepad::kStickDeadZone) {
        return gotX == 0.0f && gotY == 0.0f;
    }
    const double length =
        std::min(1.0, (r - CGamepad::kStickDeadZone) / (32767.0 - CGamepad::kStickDeadZone));
    return Near(gotX, x / r * length) && Near(gotY, y / r * length);
}

void ComparePads() {
    size_t connected = 0;
    for (int slot = 0; slot < CGamepads::kMaxPlayers; ++slot) {
        const CGamepad& got = gamepads.players[slot];
        if (!got.connected) {
            if (got.instance != -1 || got.controller != nullptr || got.buttonsHeld != 0 ||
                got.buttonsPressed != 0 || got.buttonsReleased != 0 || got.leftX != 0.0f)
                Fail("an empty slot holds a state");
            continue;
        }
        ++connected;
        auto it = pads.open.find(got.instance);
        if (it == pads.open.end())
            Fail("a slot holds a controller that is not open");
        for (int other = 0; other < slot; ++other) {
            if (gamepads.players[other].connected &&
                gamepads.players[other].instance == got.instance)
                Fail("a controller in two slots");
        }
        for (const Attached& a : attached) {
            if (a.instance == got.instance &&
                SDL_GameControllerGetPlayerIndex(a.controller) != slot)
                Fail("SDL numbers a controller otherwise than its slot");
        }
        const PadModel& want = it->second;
        if (got.buttonsHeld != want.held)
            Fail("controller buttons held");
        if (got.buttonsPressed != want.pressed)
            Fail("controller buttons pressed in this Update");
        if (got.buttonsReleased != want.released)
            Fail("controller buttons released in this Update");
        if (std::memcmp(got.axes, want.axes, sizeof want.axes) != 0)
            Fail("controller axes");
        if (!StickReads(want.axes[SDL_CONTROLLER_AXIS_LEFTX], want.axes[SDL_CONTROLLER_AXIS_LEFTY],
                        got.leftX, got.leftY) ||
            !StickReads(want.axes[SDL_CONTROLLER_AXIS_RIGHTX],
                        want.axes[SDL_CONTROLLER_AXIS_RIGHTY], got.rightX, got.rightY))
            Fail("stick through the dead zone");
        const auto trigger = [](Sint16 raw) { return std::clamp(raw / 32767.0, 0.0, 1.0); };
        if (!Near(got.leftTrigger, trigger(want.axes[SDL_CONTROLLER_AXIS_TRIGGERLEFT])) ||
            !Near(got.rightTrigger, trigger(want.axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT])))
            Fail("trigger");
    }
    if (connected != pads.open.size() || gamepads.IsAnyConnected() != (connected > 0) ||
        gamepads.CountConnected() != static_cast<int>(connected))
        Fail("controllers connected");
}

constexpr int kKinds = 16;

SDL_Event Make(const std::uint8_t* record, int x, int y) {
    const std::uint8_t kind = record[0];
    const std::uint8_t button = record[1];
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    switch (kind % kKinds) {
        case 1:
            e.type = SDL_QUIT;
            break;
        case 2:
        case 3:
            e.type = kind % kKinds == 2 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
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
        case 7:
            e.type = kind % kKinds == 5 ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.keysym.sym = button;
            std::memcpy(&e.key.keysym.scancode, &x, sizeof x);  // any value, in range or not
            e.key.repeat = static_cast<Uint8>(button & 1);
            break;
        case 8:
            e.type = SDL_TEXTINPUT;
            std::memcpy(e.text.text, record + 1, 5);  // the rest of the field stays 0
            break;
        case 9:
            e.type = SDL_TEXTINPUT;
            for (size_t i = 0; i < sizeof e.text.text; ++i) {
                e.text.text[i] = static_cast<char>(record[1 + i % 5] | 1);  // never a NUL
            }
            break;
        case 10:
            e.type = SDL_MOUSEWHEEL;
            e.wheel.x = x * (button & 2 ? 65536 : 1);  // up to 2^31 in size, for the clamping
            e.wheel.y = y * (button & 4 ? 65536 : 1);
            e.wheel.direction = button & 1 ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
            break;
        case 11:
            e.type = button & 1 ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
            e.cbutton.which = Which(x);
            e.cbutton.button = static_cast<Uint8>((y & 0xFF) % 24);
            e.cbutton.state = button & 1 ? SDL_PRESSED : SDL_RELEASED;
            break;
        case 12:
            e.type = SDL_CONTROLLERAXISMOTION;
            e.caxis.which = Which(x);
            e.caxis.axis = static_cast<Uint8>(button % 8);
            e.caxis.value = static_cast<Sint16>(y);
            break;
        case 13:
            e.type = SDL_CONTROLLERDEVICEADDED;
            e.cdevice.which = x & 3;  // a device index: the two attached ones, and two beyond
            break;
        case 14:
            e.type = SDL_CONTROLLERDEVICEREMOVED;
            e.cdevice.which = Which(x);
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

    for (int k = 0; k <= SDL_NUM_SCANCODES; ++k) {  // the enumeration's values and one past
        const auto key = static_cast<SDL_Scancode>(k);
        const bool tracked = Model::Tracked(k);
        if (sys.IsKeyHeld(key) != (tracked && m.held[k]))
            Fail("key held");
        if (sys.WasKeyPressed(key) != (tracked && m.down[k]))
            Fail("key pressed in this Update");
        if (sys.WasKeyReleased(key) != (tracked && m.up[k]))
            Fail("key released in this Update");
        if (sys.WasKeyRepeated(key) != (tracked && m.repeated[k]))
            Fail("key repeated in this Update");
    }
    if (sys.keysHeld[0] || sys.keysPressed[0] || sys.keysReleased[0] || sys.keysRepeated[0])
        Fail("SDL_SCANCODE_UNKNOWN tracked");
    if (sys.textLength != static_cast<int>(m.text.size()) ||
        std::memcmp(sys.text, m.text.data(), m.text.size()) != 0 ||
        sys.text[sys.textLength] != '\0')
        Fail("text");
    if (sys.mouseButtons != m.all || sys.mousePressed != m.allPressed ||
        sys.mouseReleased != m.allReleased)
        Fail("all-button masks");
    if (sys.wheelX != std::clamp<long long>(m.wheelX, INT_MIN, INT_MAX) ||
        sys.wheelY != std::clamp<long long>(m.wheelY, INT_MIN, INT_MAX))
        Fail("wheel");
    if (sys.bufferX != sys.mouseX || sys.bufferY != sys.mouseY)
        Fail("buffer position without a scaled screen");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The run's own hold on the controller subsystem, so that gamepads.Destroy before each input
    // closes gamepads' controllers without detaching the virtual ones.
    if (SDL_Init(SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "events_fuzz: %s\n", SDL_GetError());
        std::abort();
    }
    for (int i = 0; i < 3; ++i) {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
        if (index < 0 || !SDL_IsGameController(index)) {
            Fail(SDL_GetError());
        }
        if (i == 2) {
            goneInstance = SDL_JoystickGetDeviceInstanceID(index);
            SDL_JoystickDetachVirtual(index);
            break;
        }
        Attached& a = attached[i];
        a.joystick = SDL_JoystickOpen(index);
        a.controller = SDL_GameControllerOpen(index);
        a.instance = SDL_JoystickInstanceID(a.joystick);
        // Triggers at rest (SDL maps a virtual axis' whole range onto a trigger's).
        SDL_JoystickSetVirtualAxis(a.joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        SDL_JoystickSetVirtualAxis(a.joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    }
    SDL_JoystickUpdate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    gamepads.Destroy();  // no controller open: each input opens its own
    if (!gamepads.Init()) {
        Fail("gamepads.Init");
    }
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    sys = CSystem();
    Model model;
    pads = Pads();
    constexpr size_t kRecord = 6;
    constexpr int kMaxBatch = 4096;  // well inside SDL's queue
    size_t at = 0;
    while (at < size) {
        model.StartUpdate();
        pads.StartUpdate();
        int pushed = 0;
        for (; at + kRecord <= size && pushed < kMaxBatch; at += kRecord) {
            const std::uint8_t* r = data + at;
            if (r[0] % kKinds == 0) {
                at += kRecord;
                break;  // end of batch
            }
            const int x = static_cast<std::int16_t>(r[2] | r[3] << 8);
            const int y = static_cast<std::int16_t>(r[4] | r[5] << 8);
            SDL_Event e = Make(r, x, y);
            if (SDL_PushEvent(&e) == 1) {
                model.Apply(e);
                pads.Apply(e);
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
        ComparePads();
    }
    return 0;
}
