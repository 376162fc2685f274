// Gamepads through SDL's real game controller layer: virtual joysticks attached as game
// controllers, whose buttons and axes SDL turns into controller events on its real queue, read by
// sys.Update; hot-plug, player slots, buttons, sticks around the dead zone, triggers, several
// controllers, and events for controllers that are gone or were never there.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gamepad.h"
#include "system.h"
#if defined(SDLPROBE_LIBRARY)
#include "sdlprobe.h"
#endif

namespace {

// One virtual controller: 6 axes and 15 buttons, SDL's standard layout in SDL's order.
struct Virtual {
    // Press and Tilt drive the device through this handle.
    SDL_Joystick* joystick = nullptr;
    SDL_GameController* controller = nullptr;  // the test's own view, to read what SDL reports
    // SDL's id for the device for as long as it stays attached; -1 means no device, as after
    // Detach.
    SDL_JoystickID instance = -1;
};

// Runs gamepads and sys, both global, against virtual devices. Attach, Press and Tilt change a
// device, and SDL turns the change into events when sys.Update pumps the queue. PushButton and
// PushAxis skip the device and queue an event directly, for orders and values a device cannot
// produce. Either way nothing reaches gamepads.players before the next Update.
class GamepadTest : public testing::Test {
protected:
    void SetUp() override {
#if defined(SDLPROBE_LIBRARY)
        sdlprobe::Reset();
#endif
        // sys outlives a single test, so keys, buttons or a quit request left by an earlier one
        // are wiped here.
        sys = CSystem();
        std::string reason;
        ASSERT_TRUE(gamepads.Init(&reason)) << reason;
    }
    void TearDown() override {
        // Devices go first, while SDL is still running. An entry the test already detached has a
        // null joystick and is skipped.
        for (Virtual& v : attached_) {
            Detach(v);
        }
        gamepads.Destroy();
        SDL_Quit();
    }

    // Returns a copy and keeps another in attached_, both with the same SDL handles. The handles
    // are therefore closed through Detach, which clears both copies, and never directly by a test.
    Virtual Attach() {
        Virtual v;
        // Six axes, fifteen buttons, no hats. The result is a device index, which may shift when
        // another device goes away, so the instance id is what is kept for later.
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        EXPECT_TRUE(SDL_IsGameController(index));
        v.joystick = SDL_JoystickOpen(index);
        v.controller = SDL_GameControllerOpen(index);
        EXPECT_NE(v.joystick, nullptr) << SDL_GetError();
        v.instance = SDL_JoystickInstanceID(v.joystick);
        // Triggers at rest: SDL maps a virtual axis' whole range onto a trigger's.
        SDL_JoystickSetVirtualAxis(v.joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        SDL_JoystickSetVirtualAxis(v.joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
        attached_.push_back(v);
        return v;
    }
    // Unplugs the device and closes the test's handles. It may be given a test's own copy or an
    // entry of attached_; both end up empty, so a second call, or the one from TearDown, returns
    // at once.
    void Detach(Virtual& v) {
        if (v.joystick == nullptr) {
            return;
        }
        // SDL detaches by device index, so the current index is looked up from the instance id.
        // The loop stops right after detaching because the device list has just changed.
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == v.instance) {
                EXPECT_EQ(SDL_JoystickDetachVirtual(i), 0) << SDL_GetError();
                break;
            }
        }
        // Attach opened the device twice, as a controller and as a joystick, and SDL counts these
        // opens, so both are closed.
        SDL_GameControllerClose(v.controller);
        SDL_JoystickClose(v.joystick);
        // When v is itself an entry of attached_, clearing it sets v.instance to -1 in the middle
        // of the loop. The entries after it are then compared with -1, which matches just those
        // already empty, so no live controller is lost.
        for (Virtual& a : attached_) {
            if (a.instance == v.instance) {
                a = Virtual();
            }
        }
        v = Virtual();
    }
    // Sets the device's state and queues nothing yet. SDL compares states when it next pumps, so a
    // press and a release of the same button between two Updates would leave no event; PushButton
    // is for that. A failed ASSERT here leaves this helper, not the calling test.
    static void Press(const Virtual& v, SDL_GameControllerButton b, bool down) {
        ASSERT_EQ(SDL_JoystickSetVirtualButton(v.joystick, b, down ? 1 : 0), 0) << SDL_GetError();
    }
    // Takes the raw device value. SDL's mapping comes after it: a stick's value arrives unchanged,
    // a trigger's is squeezed into 0 to 32767.
    static void Tilt(const Virtual& v, SDL_GameControllerAxis axis, Sint16 value) {
        ASSERT_EQ(SDL_JoystickSetVirtualAxis(v.joystick, axis, value), 0) << SDL_GetError();
    }
    // Pushes a controller event onto SDL's queue as SDL itself would.
    static void PushButton(SDL_JoystickID which, int button, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        e.cbutton.which = which;
        // SDL_PushEvent does not check the number, so values such as 200 or 255 arrive in
        // sys.Update as given.
        e.cbutton.button = static_cast<Uint8>(button);
        e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    // The value bypasses SDL's mapping and leaves SDL's own reading of the axis untouched, so
    // SDL_GameControllerGetAxis does not report it.
    static void PushAxis(SDL_JoystickID which, int axis, Sint16 value) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.which = which;
        e.caxis.axis = static_cast<Uint8>(axis);
        e.caxis.value = value;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    // One frame's Update, which must drain the queue.
    static void Update() {
        sys.Update();
        // With no buffer and a count of 0, SDL_PeepEvents just counts what is queued. It does not
        // pump, so no new device events slip in between.
        ASSERT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0);
    }
    // Gives -1 for a controller without a slot. The test of connected matters: an empty slot has
    // instance -1, and so has a detached Virtual, which would otherwise be found in it.
    static int SlotOf(const Virtual& v) {
        for (int i = 0; i < CGamepads::kMaxPlayers; ++i) {
            if (gamepads.players[i].connected && gamepads.players[i].instance == v.instance) {
                return i;
            }
        }
        return -1;
    }

    // Detach empties entries instead of erasing them, because TearDown is iterating over this
    // vector while it calls Detach.
    std::vector<Virtual> attached_;
};

// Bits of buttons, for readable expectations.
constexpr Uint32 Bit(SDL_GameControllerButton b) {
    return 1u << b;
}
// In the hexadecimal of a failure message these are 0x1, 0x2, 0x40 and 0x4000, so Start and Right
// together read 0x4040.
constexpr Uint32 kA = Bit(SDL_CONTROLLER_BUTTON_A);
constexpr Uint32 kB = Bit(SDL_CONTROLLER_BUTTON_B);
constexpr Uint32 kStart = Bit(SDL_CONTROLLER_BUTTON_START);
constexpr Uint32 kRight = Bit(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);

// Checks the three masks exactly, so an unexpected extra bit fails too, and returns a result that
// carries the values for EXPECT_TRUE to print.
testing::AssertionResult Buttons(const CGamepad& pad, Uint32 held, Uint32 pressed,
                                 Uint32 released) {
    bool same =
        pad.buttonsHeld == held && pad.buttonsPressed == pressed && pad.buttonsReleased == released;
    // Runs from one below the first button to one past the last; both ends must answer false.
    // inRange is tested before the shift, since shifting by -1 is undefined.
    for (int b = -1; b <= SDL_CONTROLLER_BUTTON_MAX; ++b) {  // the queries agree with the bits
        const auto button = static_cast<SDL_GameControllerButton>(b);
        const bool inRange = b >= 0 && b < SDL_CONTROLLER_BUTTON_MAX;
        same = same && pad.IsButtonHeld(button) == (inRange && (held >> b & 1)) &&
               pad.WasButtonPressed(button) == (inRange && (pressed >> b & 1)) &&
               pad.WasButtonReleased(button) == (inRange && (released >> b & 1));
    }
    if (same) {
        return testing::AssertionSuccess();
    }
    // If the printed values match the expected ones, the masks were right and one of the query
    // methods disagreed with them.
    return testing::AssertionFailure()
           << std::hex << "held 0x" << pad.buttonsHeld << " pressed 0x" << pad.buttonsPressed
           << " released 0x" << pad.buttonsReleased << "; expected held 0x" << held << " pressed 0x"
           << pressed << " released 0x" << released;
}

// Hot-plug ------------------------------------------------------------------------------------

TEST_F(GamepadTest, PluggedInIsOpenedAtTheNextUpdateAndUnpluggedIsClosed) {
    Update();
    EXPECT_FALSE(gamepads.IsAnyConnected());
    Virtual pad = Attach();
    EXPECT_FALSE(gamepads.IsAnyConnected()) << "nothing changes before sys.Update";
    Update();
    ASSERT_TRUE(gamepads.IsAnyConnected());
    EXPECT_EQ(gamepads.CountConnected(), 1);
    // A reference to the slot, not a copy, so after the unplugging below it shows the emptied
    // slot.
    const CGamepad& first = gamepads.players[0];
    EXPECT_TRUE(first.IsConnected());
    EXPECT_EQ(first.instance, pad.instance);
    EXPECT_NE(first.controller, nullptr);
    // The player index belongs to the device and not to a handle, so what gamepads set through its
    // own handle can be read through the test's.
    EXPECT_EQ(SDL_GameControllerGetPlayerIndex(pad.controller), 0) << "SDL agrees on the slot";
    Detach(pad);
    Update();
    EXPECT_FALSE(gamepads.IsAnyConnected());
    EXPECT_FALSE(first.IsConnected());
    EXPECT_EQ(first.instance, -1);
    EXPECT_EQ(first.controller, nullptr);
}

TEST_F(GamepadTest, ControllersAttachedBeforeInitArriveAtTheFirstUpdate) {
    // Undoes the Init of SetUp. The joystick subsystem alone is then started, which is enough to
    // attach a virtual device while gamepads is not running.
    gamepads.Destroy();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    Virtual pad = Attach();
    ASSERT_TRUE(gamepads.Init());
    Update();
    EXPECT_EQ(gamepads.players[0].instance, pad.instance);
    // Gives back the test's own count on the subsystem, taken with SDL_InitSubSystem above.
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

// Each controller keeps its slot; a freed slot is taken by the next one plugged in; a fifth
// controller waits for a slot and is opened when one frees.
TEST_F(GamepadTest, SlotsStayPutAndAFifthControllerWaitsForOne) {
    // One more than the four slots.
    Virtual pads[5];
    for (int i = 0; i < 4; ++i) {
        pads[i] = Attach();
    }
    Update();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(SlotOf(pads[i]), i);
    }
    pads[4] = Attach();
    Update();
    EXPECT_EQ(SlotOf(pads[4]), -1) << "every slot is taken";
    EXPECT_EQ(gamepads.CountConnected(), 4);
    // The fifth controller's added event was used up in the Update before, so no new one announces
    // it. It has to be found again when the removal frees slot 1.
    Detach(pads[1]);
    Update();
    EXPECT_EQ(SlotOf(pads[4]), 1) << "the waiting controller takes the freed slot";
    EXPECT_EQ(SDL_GameControllerGetPlayerIndex(pads[4].controller), 1) << "and SDL is told";
    EXPECT_EQ(SlotOf(pads[0]), 0);
    EXPECT_EQ(SlotOf(pads[2]), 2);
    EXPECT_EQ(SlotOf(pads[3]), 3);
    Detach(pads[0]);
    // Handles the removal by itself, so slot 0 is seen empty with nobody waiting before the next
    // controller arrives.
    Update();
    Virtual again = Attach();
    Update();
    EXPECT_EQ(SlotOf(again), 0);
}

// SDL's player index for a new controller names its slot only while that slot is free: a
// controller whose index names a connected player's slot takes the lowest free one, and the
// player there keeps it.
TEST_F(GamepadTest, APlayerIndexNamingATakenSlotGivesTheLowestFreeOne) {
    const struct {
        const char* name;
        int index;  // SDL's player index for the third controller
        int slot;   // where it goes
    } cases[] = {{"TheFirstPlayers", 0, 2}, {"TheSecondPlayers", 1, 2}, {"AFreeOne", 3, 3}};
    for (const auto& c : cases) {
        Virtual first = Attach();
        Virtual second = Attach();
        Update();
        ASSERT_EQ(SlotOf(first), 0) << c.name;
        ASSERT_EQ(SlotOf(second), 1) << c.name;
        Virtual third = Attach();
        SDL_GameControllerSetPlayerIndex(third.controller, c.index);
        ASSERT_EQ(SDL_GameControllerGetPlayerIndex(third.controller), c.index) << c.name;
        Update();
        EXPECT_EQ(SlotOf(third), c.slot) << c.name;
        EXPECT_EQ(SlotOf(first), 0) << c.name << ": the first player keeps the slot";
        EXPECT_EQ(SlotOf(second), 1) << c.name << ": the second player keeps the slot";
        EXPECT_EQ(gamepads.CountConnected(), 3) << c.name;
        EXPECT_EQ(SDL_GameControllerGetPlayerIndex(third.controller), c.slot)
            << c.name << ": SDL is told";
        Detach(first);
        Detach(second);
        Detach(third);
        Update();
        ASSERT_EQ(gamepads.CountConnected(), 0) << c.name;
    }
}

// A controller plugged in with a button held and a stick tilted reads them in its first frame:
// held, not pressed, and tilted.
TEST_F(GamepadTest, WhatIsHeldWhenPluggedInReadsAsHeldAndTiltedInTheFirstFrame) {
    Virtual pad = Attach();
    Press(pad, SDL_CONTROLLER_BUTTON_B, true);
    Tilt(pad, SDL_CONTROLLER_AXIS_LEFTX, 20000);
    Tilt(pad, SDL_CONTROLLER_AXIS_RIGHTY, -32768);
    Tilt(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    // The device takes the state on, as it would have it when plugged in; the events SDL makes
    // of that for the test's own handles are not the program's.
    SDL_JoystickUpdate();
    SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_JOYBUTTONUP);
    SDL_FlushEvents(SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERBUTTONUP);
    ASSERT_EQ(SDL_GameControllerGetButton(pad.controller, SDL_CONTROLLER_BUTTON_B), 1);
    Update();
    const CGamepad& p = gamepads.players[0];
    ASSERT_EQ(p.instance, pad.instance);
    EXPECT_TRUE(Buttons(p, kB, 0, 0));
    EXPECT_EQ(p.axes[SDL_CONTROLLER_AXIS_LEFTX], 20000);
    EXPECT_NEAR(p.leftX, (20000.0 - 8000.0) / (32767.0 - 8000.0), 1e-6);
    EXPECT_EQ(p.leftY, 0.0f);
    EXPECT_FLOAT_EQ(p.rightY, -1.0f);
    EXPECT_FLOAT_EQ(p.rightTrigger, 1.0f);
    Update();
    EXPECT_TRUE(Buttons(p, kB, 0, 0)) << "still held, never pressed";
    EXPECT_NEAR(p.leftX, (20000.0 - 8000.0) / (32767.0 - 8000.0), 1e-6);
}

// Buttons -------------------------------------------------------------------------------------

// Through the virtual device: each Update sees the buttons as they changed since the last.
TEST_F(GamepadTest, ButtonsHeldPressedAndReleasedPerUpdate) {
    Virtual pad = Attach();
    Update();
    const CGamepad& p = gamepads.players[0];
    EXPECT_TRUE(Buttons(p, 0, 0, 0));
    Press(pad, SDL_CONTROLLER_BUTTON_A, true);
    Press(pad, SDL_CONTROLLER_BUTTON_START, true);
    Update();
    EXPECT_TRUE(Buttons(p, kA | kStart, kA | kStart, 0));
    // Nothing changed on the device, so SDL sends no events; the held bits must survive while the
    // pressed bits are cleared.
    Update();
    EXPECT_TRUE(Buttons(p, kA | kStart, 0, 0)) << "held on, pressed only once";
    Press(pad, SDL_CONTROLLER_BUTTON_A, false);
    Press(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    Update();
    // A went up and Right went down in the same Update, while Start stayed down: it remains in
    // held and appears in neither of the other masks.
    EXPECT_TRUE(Buttons(p, kStart | kRight, kRight, kA));
    Press(pad, SDL_CONTROLLER_BUTTON_START, false);
    Press(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
    Update();
    EXPECT_TRUE(Buttons(p, 0, 0, kStart | kRight));
    Update();
    EXPECT_TRUE(Buttons(p, 0, 0, 0));
}

// Within one Update, in the order the events came, as keys do; values out of range ignored.
struct ButtonCase {
    const char* name;
    // The button is an int so that a case can name numbers outside SDL's enumeration.
    std::vector<std::pair<int, bool>> events;  // button, down
    // The masks expected after the events, given that B was already down before them.
    Uint32 held, pressed, released;
};

// GoogleTest finds this by its name and uses it to print the parameter, which would otherwise
// appear as raw bytes.
void PrintTo(const ButtonCase& c, std::ostream* out) {
    *out << c.name;
}

class ButtonOrderTest : public GamepadTest, public testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonOrderTest, OneUpdateFollowsTheEventsInOrder) {
    const ButtonCase& c = GetParam();
    Virtual pad = Attach();
    Update();
    PushButton(pad.instance, SDL_CONTROLLER_BUTTON_B, true);  // held from before
    // A separate Update uses up B's pressed bit, so that a kB in the expected pressed mask can
    // come just from the case's own events.
    Update();
    for (const auto& [button, down] : c.events) {
        // Pushed and not pressed on the device, because a device has one state per pump and would
        // lose a down followed by an up.
        PushButton(pad.instance, button, down);
    }
    Update();
    EXPECT_TRUE(Buttons(gamepads.players[0], c.held, c.pressed, c.released));
}

// DownThenUp leaves A in both pressed and released but not in held. UpThenDown starts from the
// held B, so B ends in all three masks. LastButton has to be pushed, as the virtual device has
// just 15 buttons. Of the ignored numbers, 31 would still fit a 32-bit mask and set a stray bit,
// while 200 and 255 would be invalid shifts.
INSTANTIATE_TEST_SUITE_P(
    Orders, ButtonOrderTest,
    testing::Values(ButtonCase{"DownThenUp",
                               {{SDL_CONTROLLER_BUTTON_A, true}, {SDL_CONTROLLER_BUTTON_A, false}},
                               kB,
                               kA,
                               kA},
                    ButtonCase{"UpThenDown",
                               {{SDL_CONTROLLER_BUTTON_B, false}, {SDL_CONTROLLER_BUTTON_B, true}},
                               kB,
                               kB,
                               kB},
                    ButtonCase{"LastButton",
                               {{SDL_CONTROLLER_BUTTON_MAX - 1, true}},
                               kB | 1u << (SDL_CONTROLLER_BUTTON_MAX - 1),
                               1u << (SDL_CONTROLLER_BUTTON_MAX - 1),
                               0},
                    ButtonCase{
                        "OutOfRangeIgnored",
                        {{SDL_CONTROLLER_BUTTON_MAX, true}, {31, true}, {200, false}, {255, true}},
                        kB,
                        0,
                        0}),
    [](const testing::TestParamInfo<ButtonCase>& info) { return info.param.name; });

// Sticks and triggers -----------------------------------------------------------------------------

// The stated dead zone: r = |(x, y)|; 0 up to 8000, then (x, y) / r * min(1, (r - 8000) / 24767).
void ExpectStick(Sint16 x, Sint16 y, float gotX, float gotY) {
    // The products are taken as doubles because two raw values of -32768 would sum to 2^31, one
    // more than an int holds.
    const double r = std::sqrt(double(x) * x + double(y) * y);
    double wantX = 0;
    double wantY = 0;
    if (r > 8000) {
        // The length restarts from 0 at the edge of the dead zone, so there is no jump: 8001 gives
        // 1 / 24767, about 0.00004, and 20384 gives 12384 / 24767, about 0.5. The cap is needed
        // beyond 32767: -32768 alone would give 24768 / 24767, and the full diagonal has r of
        // about 46340, which becomes about 0.707 on each axis.
        const double length = std::min(1.0, (r - 8000) / (32767.0 - 8000));
        wantX = x / r * length;
        wantY = y / r * length;
    }
    EXPECT_FLOAT_EQ(gotX, static_cast<float>(wantX)) << "raw (" << x << ", " << y << ")";
    EXPECT_FLOAT_EQ(gotY, static_cast<float>(wantY)) << "raw (" << x << ", " << y << ")";
    // Whatever the raw corner values, the reading stays within the unit circle, with a little room
    // for float rounding.
    EXPECT_LE(std::hypot(gotX, gotY), 1.0f + 1e-6f);
}

// A raw position for the left stick; the test derives the right stick's from it.
struct StickCase {
    const char* name;
    Sint16 x, y;
};

void PrintTo(const StickCase& c, std::ostream* out) {
    *out << c.name;
}

class StickTest : public GamepadTest, public testing::WithParamInterface<StickCase> {};

TEST_P(StickTest, BothSticksReadThroughTheDeadZone) {
    const StickCase& c = GetParam();
    Virtual pad = Attach();
    Update();
    Tilt(pad, SDL_CONTROLLER_AXIS_LEFTX, c.x);
    Tilt(pad, SDL_CONTROLLER_AXIS_LEFTY, c.y);
    // The right stick gets the case turned by a quarter, (-y, x), so mixed-up sticks or axes show
    // as wrong values. A y of -32768 is raised to -32767 first, since its negation, 32768, does
    // not fit a Sint16.
    Tilt(pad, SDL_CONTROLLER_AXIS_RIGHTX, static_cast<Sint16>(-std::max(-32767, int{c.y})));
    Tilt(pad, SDL_CONTROLLER_AXIS_RIGHTY, c.x);
    Update();
    const CGamepad& p = gamepads.players[0];
    // The raw values are SDL's own.
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
        EXPECT_EQ(p.axes[a],
                  SDL_GameControllerGetAxis(pad.controller, static_cast<SDL_GameControllerAxis>(a)))
            << "axis " << a;
    }
    // Confirms that SDL passed the stick values through unchanged, so the case really tests the
    // raw position it names.
    EXPECT_EQ(p.axes[SDL_CONTROLLER_AXIS_LEFTX], c.x);
    EXPECT_EQ(p.axes[SDL_CONTROLLER_AXIS_LEFTY], c.y);
    ExpectStick(c.x, c.y, p.leftX, p.leftY);
    ExpectStick(p.axes[SDL_CONTROLLER_AXIS_RIGHTX], p.axes[SDL_CONTROLLER_AXIS_RIGHTY], p.rightX,
                p.rightY);
}

// The edge itself still reads 0 and one step beyond it moves. In DiagonalOutside each axis is well
// below 8000, so it moves only because the dead zone is a circle and not a limit per axis.
INSTANTIATE_TEST_SUITE_P(
    DeadZone, StickTest,
    testing::Values(StickCase{"Centre", 0, 0}, StickCase{"AtTheEdgeRight", 8000, 0},
                    StickCase{"JustBeyondRight", 8001, 0}, StickCase{"AtTheEdgeUp", 0, -8000},
                    StickCase{"JustBeyondUp", 0, -8001},
                    StickCase{"DiagonalInside", 5656, 5656},   // r = 7998.7
                    StickCase{"DiagonalOutside", 5658, 5658},  // r = 8001.6: both axes move
                    StickCase{"Halfway", -20384, 0}, StickCase{"FullRight", 32767, 0},
                    StickCase{"FullLeftClamped", -32768, 0},
                    StickCase{"FullDiagonalClamped", 32767, -32768}),
    [](const testing::TestParamInfo<StickCase>& info) { return info.param.name; });

TEST_F(GamepadTest, TriggersReadFromZeroToOne) {
    Virtual pad = Attach();
    Update();
    const CGamepad& p = gamepads.players[0];
    // Exactly 0 because Attach put both trigger axes at -32768; an axis left at 0 would read as
    // pulled about halfway.
    EXPECT_EQ(p.leftTrigger, 0.0f);
    EXPECT_EQ(p.rightTrigger, 0.0f);
    for (Sint16 value : {Sint16{32767}, Sint16{0}, Sint16{-32768}, Sint16{12000}}) {
        Tilt(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, value);
        // The mirror image of the left value, so the two triggers differ in every round: 32767
        // goes with -32768, 0 with -1, 12000 with -12001. Since -1 - value maps the Sint16 range
        // onto itself, the cast loses nothing.
        Tilt(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, static_cast<Sint16>(-1 - value));
        Update();
        // Read back from SDL and not computed, as SDL rescales the axis: 12000 becomes about
        // 22384. It is read after Update, which is when SDL takes over the device's new value.
        const Sint16 left =
            SDL_GameControllerGetAxis(pad.controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        const Sint16 right =
            SDL_GameControllerGetAxis(pad.controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        EXPECT_EQ(p.axes[SDL_CONTROLLER_AXIS_TRIGGERLEFT], left);
        EXPECT_EQ(p.axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT], right);
        EXPECT_FLOAT_EQ(p.leftTrigger, static_cast<float>(std::max(0, int{left}) / 32767.0));
        EXPECT_FLOAT_EQ(p.rightTrigger, static_cast<float>(std::max(0, int{right}) / 32767.0));
    }
    Tilt(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    Update();
    EXPECT_EQ(p.leftTrigger, 1.0f) << "pulled fully";
    // A value below 0 (a pushed event; SDL's own triggers never go there) reads as released.
    PushAxis(pad.instance, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -5);
    PushAxis(pad.instance, SDL_CONTROLLER_AXIS_MAX, 1000);  // no such axis: ignored
    Update();
    EXPECT_EQ(p.leftTrigger, 0.0f);
    // The raw axis keeps the value as sent; the limit at 0 applies to the trigger's reading alone.
    EXPECT_EQ(p.axes[SDL_CONTROLLER_AXIS_TRIGGERLEFT], -5);
}

// Several controllers --------------------------------------------------------------------------

TEST_F(GamepadTest, TwoControllersAtOnceKeepTheirOwnState) {
    Virtual one = Attach();
    Virtual two = Attach();
    Update();
    ASSERT_EQ(SlotOf(one), 0);
    ASSERT_EQ(SlotOf(two), 1);
    Press(one, SDL_CONTROLLER_BUTTON_A, true);
    Press(two, SDL_CONTROLLER_BUTTON_B, true);
    Tilt(two, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    Update();
    EXPECT_TRUE(Buttons(gamepads.players[0], kA, kA, 0));
    EXPECT_TRUE(Buttons(gamepads.players[1], kB, kB, 0));
    EXPECT_EQ(gamepads.players[0].leftX, 0.0f);
    EXPECT_EQ(gamepads.players[1].leftX, 1.0f);
    // A removal and another controller's release fall into the same Update, and emptying slot 0
    // must neither shift nor disturb slot 1.
    Detach(one);
    Press(two, SDL_CONTROLLER_BUTTON_B, false);
    Update();
    EXPECT_FALSE(gamepads.players[0].connected);
    EXPECT_TRUE(Buttons(gamepads.players[0], 0, 0, 0)) << "a removed controller's state is gone";
    EXPECT_TRUE(Buttons(gamepads.players[1], 0, 0, kB));
    // No axis event came for this controller, so its last stick value stands; axes, unlike pressed
    // and released, are not reset by an Update.
    EXPECT_EQ(gamepads.players[1].leftX, 1.0f);
    EXPECT_EQ(gamepads.CountConnected(), 1);
}

// Events for a controller that is not in a slot change nothing: one removed (whose events were
// still queued behind its removal, or come later), one never seen.
TEST_F(GamepadTest, EventsForRemovedOrUnknownControllersChangeNothing) {
    Virtual gone = Attach();
    Virtual stays = Attach();
    Update();
    // Saved first, because Detach resets gone and with it the id.
    const SDL_JoystickID old = gone.instance;
    Detach(gone);
    PushButton(old, SDL_CONTROLLER_BUTTON_A, true);  // behind the removal in the queue
    PushAxis(old, SDL_CONTROLLER_AXIS_LEFTX, 30000);
    PushButton(old + 1000, SDL_CONTROLLER_BUTTON_B, true);  // never seen
    // -1 is also the instance an empty slot holds, so a search by instance must not take such a
    // slot for a match.
    PushAxis(-1, SDL_CONTROLLER_AXIS_LEFTY, 30000);
    Update();
    EXPECT_FALSE(gamepads.players[0].connected);
    EXPECT_TRUE(Buttons(gamepads.players[0], 0, 0, 0));
    EXPECT_EQ(gamepads.players[0].leftX, 0.0f);
    EXPECT_TRUE(Buttons(gamepads.players[1], 0, 0, 0));
    EXPECT_EQ(gamepads.players[1].leftY, 0.0f);
    PushButton(old, SDL_CONTROLLER_BUTTON_START, true);  // a later Update, the same
    Update();
    EXPECT_TRUE(Buttons(gamepads.players[0], 0, 0, 0));
    EXPECT_EQ(gamepads.CountConnected(), 1);
    // The remaining controller does not move up into the freed slot 0.
    EXPECT_EQ(SlotOf(stays), 1);
}

// Rumble ---------------------------------------------------------------------------------------

// What a virtual controller with motors was asked to do.
struct Motors {
    std::vector<std::pair<Uint16, Uint16>> rumbles;
    std::vector<std::pair<Uint16, Uint16>> triggers;
};

int SDLCALL RecordRumble(void* userdata, Uint16 low, Uint16 high) {
    static_cast<Motors*>(userdata)->rumbles.emplace_back(low, high);
    return 0;
}

int SDLCALL RecordTriggers(void* userdata, Uint16 left, Uint16 right) {
    static_cast<Motors*>(userdata)->triggers.emplace_back(left, right);
    return 0;
}

TEST_F(GamepadTest, RumbleReachesTheMotorsAndIsFalseWithoutThem) {
    Motors motors;
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.userdata = &motors;
    desc.Rumble = RecordRumble;
    desc.RumbleTriggers = RecordTriggers;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    Virtual withMotors;
    withMotors.joystick = SDL_JoystickOpen(index);
    withMotors.controller = SDL_GameControllerOpen(index);
    withMotors.instance = SDL_JoystickInstanceID(withMotors.joystick);
    attached_.push_back(withMotors);
    Update();
    Virtual without = Attach();  // no motors at all
    Update();
    const int slot = SlotOf(withMotors);
    const int bare = SlotOf(without);
    ASSERT_GE(slot, 0);
    ASSERT_GE(bare, 0);

    EXPECT_TRUE(gamepads.Rumble(slot, 1000, 65535, 200));
    EXPECT_TRUE(gamepads.Rumble(slot, 0, 0, 0)) << "a stop";
    EXPECT_TRUE(gamepads.RumbleTriggers(slot, 300, 40000, 100));
    EXPECT_EQ(motors.rumbles, (std::vector<std::pair<Uint16, Uint16>>{{1000, 65535}, {0, 0}}));
    EXPECT_EQ(motors.triggers, (std::vector<std::pair<Uint16, Uint16>>{{300, 40000}}));

    const struct {
        const char* name;
        int player;
    } refused[] = {{"NoMotors", bare},
                   {"EmptySlot", 3},
                   {"BelowTheSlots", -1},
                   {"AboveTheSlots", CGamepads::kMaxPlayers}};
    for (const auto& r : refused) {
        EXPECT_FALSE(gamepads.Rumble(r.player, 1, 2, 10)) << r.name;
        EXPECT_FALSE(gamepads.RumbleTriggers(r.player, 1, 2, 10)) << r.name;
    }
    EXPECT_EQ(motors.rumbles.size(), 2u) << "a refused rumble reached another controller";
}

// Before Init ------------------------------------------------------------------------------------

TEST(GamepadsNotStartedTest, ControllerEventsAreDroppedWithoutAnSdlCall) {
#if defined(SDLPROBE_LIBRARY)
    sdlprobe::Reset();
#endif
    // Events alone, without the controller subsystem. These tests do without the fixture because
    // its SetUp would already start gamepads.
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    sys = CSystem();
    // Relies on the tests before this one having called gamepads.Destroy, as TearDown does.
    ASSERT_FALSE(gamepads.IsStarted());
    const Uint32 types[] = {SDL_CONTROLLERDEVICEADDED, SDL_CONTROLLERDEVICEREMOVED,
                            SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLERBUTTONUP,
                            SDL_CONTROLLERAXISMOTION};
    for (Uint32 type : types) {
        // Apart from its type the event is all zeros, so it names device, button and axis 0,
        // numbers that would be in range if gamepads were running.
        SDL_Event e{};
        e.type = type;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
#if defined(SDLPROBE_LIBRARY)
    // Drops the calls made while preparing, so that the list checked below comes from sys.Update
    // alone.
    sdlprobe::Reset();
#endif
    sys.Update();
    EXPECT_FALSE(gamepads.IsAnyConnected());
    for (const CGamepad& pad : gamepads.players) {
        EXPECT_TRUE(Buttons(pad, 0, 0, 0));
    }
#if defined(SDLPROBE_LIBRARY)
    for (const std::string& call : sdlprobe::Calls()) {
        // rfind with position 0 matches at the start of the string only, so this asks whether the
        // call begins with SDL_PollEvent.
        EXPECT_EQ(call.rfind("SDL_PollEvent(", 0), 0u) << "sys.Update called " << call;
    }
#endif
    gamepads.Destroy();  // nothing to do before Init
    SDL_Quit();
}

TEST(GamepadsNotStartedTest, DestroyAfterSdlQuitOnlyForgets) {
    std::string reason;
    ASSERT_TRUE(gamepads.Init(&reason)) << reason;
    // No handles are opened and nothing is detached afterwards; SDL_Quit below disposes of the
    // device.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    ASSERT_GE(index, 0);
    sys = CSystem();
    sys.Update();
    // A slot must really hold an open controller here, or the Destroy below would have nothing to
    // forget.
    ASSERT_TRUE(gamepads.IsAnyConnected());
    SDL_Quit();  // as screen.Destroy does: SDL closes the controllers itself
    // The controller pointer in the slot is dead after SDL_Quit, so Destroy has to clear its state
    // without passing that pointer to SDL.
    gamepads.Destroy();
    EXPECT_FALSE(gamepads.IsStarted());
    EXPECT_FALSE(gamepads.IsAnyConnected());
}

}  // namespace
