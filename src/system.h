// CSystem: the per-frame companion of the screen. Once per frame, Update drains SDL's event queue
// into a small state: whether the user asked to quit, which mouse buttons are held, which went
// down or up during that Update, and where the mouse is. It also sleeps for the frame delay and
// offers a millisecond stopwatch on SDL's performance counter.
//
// Beside the two-button state, the same Update keeps the keyboard (by SDL scancode: held, went
// down, went up, repeated), the text typed (UTF-8), the middle and extra mouse buttons, the
// wheel, and the mouse position in buffer pixels, which follows a scaled screen's layout; and it
// hands controller events to `gamepads` (gamepad.h), which keeps each player's controller.
//
// Mouse buttons are read one way: the left and right buttons through `buttons`, `pressed` and
// `released` with kLeftButton and kRightButton; the middle button and the extra ones (SDL's
// X1, X2 and beyond), which those fields do not track, through `mouseButtons`, `mousePressed`
// and `mouseReleased` with SDL's masks (SDL_BUTTON_MMASK, SDL_BUTTON_X1MASK, ...). Those hold
// the left and right buttons' masks too, in step with the first set, so a program that reads
// every button by number has them all in one place.
//
// There is one global instance, `sys`. It starts nothing itself: it works between screen.Init,
// which starts SDL's timer and video subsystems, and screen.Destroy, which stops them.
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

#include <functional>  // Required for: std::function, the event hook
#include <string>      // Required for: std::string, the clipboard's text and dropped files
#include <vector>      // Required for: std::vector, the files dropped in an Update

class CSystem {
public:
    // Types and constants ----------------------------------------------------------------------

    // Bits of `buttons`, `pressed` and `released`. Other mouse buttons are not tracked.
    static constexpr Uint8 kLeftButton = 1 << 0;
    static constexpr Uint8 kRightButton = 1 << 1;

    // The most text one Update collects, in bytes of UTF-8, not counting the closing NUL.
    static constexpr int kTextCapacity = 255;

    // Construction -----------------------------------------------------------------------------

    // No quit request, no buttons, mouse at (0, 0), stopwatch at counter value 0, no hook.
    CSystem() = default;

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
    float GetElapsedMs() const;

    // Whether the mouse cursor is shown over the window (SDL's own state: true until hidden).
    bool IsCursorVisible() const;

    // Whether relative mouse mode is on (see SetRelativeMouse).
    bool IsRelativeMouse() const;

    // The text on the system's clipboard, UTF-8; "" when it holds no text or cannot be read.
    std::string GetClipboardText() const;

    // The directory where the program keeps the user's files (saves, settings), created when
    // missing, ending in the path separator: SDL's own place for `app` of `org` (on Linux
    // ~/.local/share/<org>/<app>/, on Windows %APPDATA%\<org>\<app>\). In the browser it is a
    // directory of the page's file system kept in the browser's IndexedDB: the first call loads
    // what earlier visits of the page saved there, and from then on whatever a program writes
    // there (SavePng, any file) is stored back within a fraction of a second of the next Update,
    // and when the page is left, so that it is there again after a reload. "" when the system
    // has no such place (or the browser no IndexedDB); nothing is fatal.
    std::string GetPrefPath(const char* org = "Quorvel", const char* app = "Quorvel") const;

    // Operations -------------------------------------------------------------------------------

    // Shows or hides the mouse cursor while it is over the window.
    void SetCursorVisible(bool visible);

    // Mouse lock: with `on`, the cursor is hidden and held in the window, and motion goes on
    // being reported past the window's edges, in mouseRelX / mouseRelY (mouseX and mouseY then
    // stand still or wander, as the video driver has it). Returns false, changing nothing, where
    // the video driver has no relative mode; turning it off always succeeds.
    bool SetRelativeMouse(bool on);

    // Puts `text` (UTF-8; null is the empty text) on the system's clipboard. Returns false when
    // the video driver has no clipboard or refuses it.
    bool SetClipboardText(const char* text);

    // Every SDL event each Update reads is handed to `hook` first, before Update takes it into the
    // fields, whether or not Update uses it: window events, joystick events, user events, all of
    // them, in the queue's order. Any callable taking a const SDL_Event& will do (a function, a
    // lambda with or without captures). An event's own memory (a dropped file's name) is valid
    // only during the call. The hook must not poll SDL's queue itself. An empty hook (nullptr)
    // removes it.
    void SetEventHook(std::function<void(const SDL_Event&)> hook);

    // Takes every event waiting in SDL's queue, once a frame, so that the fields below describe
    // the frame as a whole: what is held is as of the latest event, what went down or up is
    // everything since the previous Update (a press and release inside one frame are both
    // seen), and counts and text are this frame's alone. In detail, after Update:
    // - `pressed` / `released` hold the left and right buttons that went down / up during it and
    //   `buttons` those held at its end; mousePressed, mouseReleased and mouseButtons the same
    //   for buttons 1 to 32 by SDL's masks (SDL_BUTTON_LMASK, ...). The older fields keep their
    //   left and right bits exactly as before the masks existed.
    // - mouseX / mouseY are where the pointer was last seen, with one exception: a left or right
    //   press wins over motion later in the same frame, so a click acts where it was made even
    //   when the pointer moved on before the frame read it. A press of another button moves the
    //   position but does not hold it; a release never moves it.
    // - bufferX / bufferY are mouseX / mouseY in buffer pixels by the screen's layout after this
    //   frame's window changes (see CScreen::WindowToBuffer), so a scaled window is read right.
    // - wheelX / wheelY are the total of this frame's wheel steps in the usual direction (SDL's
    //   flipped reports turned round), clamped to the int range.
    // - Each key's pressed, released and repeated flags tell this frame's events and IsKeyHeld
    //   its state at the end; keys without a scancode (SDL_SCANCODE_UNKNOWN, or values outside
    //   1 ... SDL_NUM_SCANCODES - 1) are not tracked.
    // - `text` is this frame's typed text in order, each event's text up to its NUL or its 32
    //   bytes, cut before the first character that does not fit kTextCapacity: it never ends
    //   inside a character.
    // - IsQuit is true once an SDL_QUIT has come. Controller events have gone to `gamepads`
    //   (gamepad.h), whose pressed and released buttons are this frame's, and which drops them
    //   until gamepads.Init. Every event, used or not, is handed to the hook first
    //   (SetEventHook), so a program can reach what Update leaves alone.
    // - mouseRelX / mouseRelY are this frame's total motion (SDL's xrel and yrel), clamped to
    //   the int range, in relative mode as in the usual one.
    // - droppedFiles holds the UTF-8 paths of the files dropped on the window this frame, in
    //   order (SDL_DROPFILE); SDL's own copies of dropped names and texts are freed.
    // - focused follows the window's keyboard focus and minimized its being minimised, as the
    //   window events said (both false until the first such event).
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

    // The middle and extra buttons (see above): bits by SDL_BUTTON masks, buttons 1 to 32.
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
    int mouseRelX = 0;                          // motion in the latest Update, > 0 to the right
    int mouseRelY = 0;                          // motion in the latest Update, > 0 downwards
    std::vector<std::string> droppedFiles;      // paths dropped on the window in the latest Update
    bool focused = false;                       // the window has the keyboard focus
    bool minimized = false;                     // the window is minimised
    Uint64 randomState = 0;                     // Random's generator: state
    Uint64 randomIncrement = 0;                 // and increment (odd once seeded)
    bool randomSeeded = false;  // SeedRandom, a first Random or a recording seeded it

private:
    static bool Known(SDL_Scancode key) {
        return key > SDL_SCANCODE_UNKNOWN && key < SDL_NUM_SCANCODES;
    }
    // Appends the whole characters of one event's text that fit; false if one did not.
    bool AppendText(const char (&typed)[SDL_TEXTINPUTEVENT_TEXT_SIZE]);

    std::function<void(const SDL_Event&)> hook;  // sees every event Update reads
};

extern CSystem sys;
