// CSystem: the per-frame companion of the screen. Once per frame, Update drains SDL's event queue
// into a small state: whether the user asked to quit, which mouse buttons are held, which went
// down or up during that Update, and where the mouse is. It also sleeps for the frame delay and
// offers a millisecond stopwatch on SDL's performance counter.
//
// Beside the two-button state, the same Update keeps the keyboard (by SDL scancode: held, went
// down, went up, repeated), the text typed (UTF-8), every mouse button by SDL's own masks, the
// wheel, and the mouse position in buffer pixels, which follows a scaled screen's layout; and it
// hands controller events to `gamepads` (gamepad.h), which keeps each player's controller.
//
// There is one global instance, `sys`. It starts nothing itself: it works between screen.Init,
// which starts SDL's timer and video subsystems, and screen.Destroy, which shuts SDL down.
// A typical frame:
//
//     while (!sys.IsQuit()) {
//         screen.Present();
//         sys.Delay(20);
//         sys.Update();
//     }
//
// Nothing here can fail. Only the thread that called screen.Init may use it.
#pragma once

#include <SDL.h>

#include <string>  // Required for: std::string, a recording's failure reason

class CSystem {
public:
    // Types and constants ----------------------------------------------------------------------

    // Bits of `buttons`, `pressed` and `released`. Other mouse buttons are not tracked.
    static constexpr Uint8 kLeftButton = 1 << 0;
    static constexpr Uint8 kRightButton = 1 << 1;

    // The most text one Update collects, in bytes of UTF-8, not counting the closing NUL.
    static constexpr int kTextCapacity = 255;

    // Construction -----------------------------------------------------------------------------

    // No quit request, no buttons, mouse at (0, 0), stopwatch at counter value 0.
    constexpr CSystem() = default;

    // Queries ----------------------------------------------------------------------------------

    // True from the first Update that saw SDL_QUIT on; it never goes back to false.
    bool IsQuit() const { return quit; }

    // Whether the key is held after the latest Update, went down (a first press, not a repeat),
    // went up, or repeated (the system's auto-repeat while held) during it. False for
    // SDL_SCANCODE_UNKNOWN and for values from SDL_NUM_SCANCODES on.
    bool IsKeyHeld(SDL_Scancode key) const { return Known(key) && keysHeld[key]; }
    bool WasKeyPressed(SDL_Scancode key) const { return Known(key) && keysPressed[key]; }
    bool WasKeyReleased(SDL_Scancode key) const { return Known(key) && keysReleased[key]; }
    bool WasKeyRepeated(SDL_Scancode key) const { return Known(key) && keysRepeated[key]; }

    // Milliseconds since the latest StartTimer (since counter value 0 if it was never called).
    // The tick difference passes through single precision, so the reading is exact to the tick
    // only while it stays below 2^24 ticks.
    float GetElapsedMs();

    // Operations -------------------------------------------------------------------------------

    // Drains the event queue once:
    // - `pressed` and `released` start from 0 and collect the left/right presses and releases of
    //   this Update; `buttons` follows them in the order they came.
    // - A press of any button moves the position to the press; a release never moves it.
    // - Motion moves the position unless a left or right press came before it in this Update,
    //   so such a press wins over later motion in the same batch. A press of any other button
    //   moves the position but does not hold it.
    // - SDL_QUIT sets the quit request. Controller events go to `gamepads` (gamepad.h), which
    //   drops them until gamepads.Init. Every other event is discarded.
    // Beside that, and without changing any of the fields above:
    // - gamepads' pressed and released buttons start cleared (gamepads.BeginUpdate).
    // - mousePressed and mouseReleased start from 0 and collect buttons 1 to 32 by SDL_BUTTON
    //   masks (SDL_BUTTON_LMASK, SDL_BUTTON_MMASK, ...); mouseButtons follows them in order.
    // - wheelX and wheelY start from 0 and become the total of this Update's wheel steps,
    //   turned to the usual direction where SDL reports them flipped, the total clamped to the
    //   int range.
    // - The keys' pressed, released and repeated flags start cleared. A key going down sets
    //   pressed and held; a repeat sets repeated and held; a key going up sets released and
    //   clears held. Keys without a scancode (SDL_SCANCODE_UNKNOWN) are not tracked, nor are
    //   events whose scancode field holds a value outside 1 ... SDL_NUM_SCANCODES - 1.
    // - text starts empty and collects the typed text in order, each event's text read up to
    //   its NUL or its 32 bytes. Once a character does not fit in kTextCapacity bytes, it and
    //   all later text of this Update are dropped: text never ends inside a character.
    // - Last, bufferX and bufferY become mouseX and mouseY in buffer pixels (see
    //   CScreen::WindowToBuffer), by the screen's layout after this Update's window changes.
    void Update();

    // Sleeps for at least ms milliseconds.
    void Delay(Uint32 ms);

    // Restarts the stopwatch from the current performance-counter value.
    void StartTimer();

    // Recording and replay -----------------------------------------------------------------------
    // A recording holds what the program reads through the framework, frame by frame: each
    // Update's state, every performance-counter reading of GetElapsedMs, StartTimer and the
    // pacer, the seed of Random, and a hash of each frame Present shows; replayed, it gives the
    // program the same frames. QUORVEL_RECORD=FILE and QUORVEL_REPLAY=FILE in the environment do
    // it for a whole run of any program (replay.h states the variables and the file format).

    // Starts recording into the file at `path`, replacing a file there, from the state this
    // Update left. Needs the screen set up (Init or InitScaled). False with one line in `reason`
    // (when not null) if the file cannot be created, a recording runs already, or a replay runs.
    // A write that fails later stops the recording, removes the file and says why on standard
    // error; the program runs on. A recording started after the first frame replays only where
    // the program's state does not depend on the frames before it.
    bool StartRecording(const char* path, std::string* reason = nullptr);

    // Ends the recording and closes its file, complete; does nothing when none runs.
    // screen.Destroy calls it too.
    void StopRecording();

    // True while a recording runs.
    bool IsRecording() const;

    // The next number, 0 ... 2^32 - 1, of a PCG32 generator (XSH RR: 64-bit state, multiplier
    // 6364136223846793005, output ((s ^ (s >> 18)) >> 27) rotated right by s >> 59, s the state
    // before the step). Seeded from the system's clocks at the first call or the start of a
    // recording, whichever comes first, unless SeedRandom came before; a recording keeps the
    // generator's state, so a replay draws the same numbers.
    Uint32 Random();

    // Seeds the generator as PCG32's srandom(seed, 0x5851F42D4C957F2D): the same numbers on every
    // platform for the same seed.
    void SeedRandom(Uint64 seed);

    // Data: published for callers to read between frames; only Update writes it ---------------
    Uint8 buttons = 0;      // buttons held after the latest Update
    Uint8 pressed = 0;      // buttons that went down during the latest Update
    Uint8 released = 0;     // buttons that went up during the latest Update
    int mouseX = 0;         // last recorded mouse x, in the window's units (SDL's points)
    int mouseY = 0;         // last recorded mouse y, in the window's units (SDL's points)
    bool quit = false;      // the user asked to quit
    Uint64 timerStart = 0;  // performance-counter value taken by StartTimer

    Uint32 mouseButtons = 0;   // buttons 1 to 32 held after the latest Update, SDL_BUTTON masks
    Uint32 mousePressed = 0;   // buttons that went down during the latest Update, same masks
    Uint32 mouseReleased = 0;  // buttons that went up during the latest Update, same masks
    int wheelX = 0;            // wheel steps in the latest Update, > 0 to the right
    int wheelY = 0;            // wheel steps in the latest Update, > 0 away from the user
    int bufferX = 0;           // mouseX in buffer pixels; outside 0 ... width - 1 off the picture
    int bufferY = 0;           // mouseY in buffer pixels; outside 0 ... height - 1 off the picture
    bool keysHeld[SDL_NUM_SCANCODES] = {};      // by scancode: held after the latest Update
    bool keysPressed[SDL_NUM_SCANCODES] = {};   // went down during the latest Update
    bool keysReleased[SDL_NUM_SCANCODES] = {};  // went up during the latest Update
    bool keysRepeated[SDL_NUM_SCANCODES] = {};  // repeated during the latest Update
    char text[kTextCapacity + 1] = {};          // typed during the latest Update, UTF-8, NUL-ended
    int textLength = 0;                         // bytes in text before the NUL
    Uint64 randomState = 0;                     // Random's generator: state
    Uint64 randomIncrement = 0;                 // and increment (odd once seeded)
    bool randomSeeded = false;  // SeedRandom, a first Random or a recording seeded it

private:
    static bool Known(SDL_Scancode key) {
        return key > SDL_SCANCODE_UNKNOWN && key < SDL_NUM_SCANCODES;
    }
    // Appends the whole characters of one event's text that fit; false if one did not.
    bool AppendText(const char (&typed)[SDL_TEXTINPUTEVENT_TEXT_SIZE]);
};

extern CSystem sys;
