// CSystem: the per-frame companion of the screen. Once per frame, Update drains SDL's event queue
// into a small state: whether the user asked to quit, which mouse buttons are held, which went
// down or up during that Update, and where the mouse is. It also sleeps for the frame delay and
// offers a millisecond stopwatch on SDL's performance counter.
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

class CSystem {
public:
    // Types and constants ----------------------------------------------------------------------

    // Bits of `buttons`, `pressed` and `released`. Other mouse buttons are not tracked.
    static constexpr Uint8 kLeftButton = 1 << 0;
    static constexpr Uint8 kRightButton = 1 << 1;

    // Construction -----------------------------------------------------------------------------

    // No quit request, no buttons, mouse at (0, 0), stopwatch at counter value 0.
    constexpr CSystem() = default;

    // Queries ----------------------------------------------------------------------------------

    // True from the first Update that saw SDL_QUIT on; it never goes back to false.
    bool IsQuit() const { return quit; }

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
    // - SDL_QUIT sets the quit request. Every other event is discarded.
    void Update();

    // Sleeps for at least ms milliseconds.
    void Delay(Uint32 ms);

    // Restarts the stopwatch from the current performance-counter value.
    void StartTimer();

    // Data: published for callers to read between frames; only Update writes it ---------------
    Uint8 buttons = 0;      // buttons held after the latest Update
    Uint8 pressed = 0;      // buttons that went down during the latest Update
    Uint8 released = 0;     // buttons that went up during the latest Update
    int mouseX = 0;         // last recorded mouse x, window pixels
    int mouseY = 0;         // last recorded mouse y, window pixels
    bool quit = false;      // the user asked to quit
    Uint64 timerStart = 0;  // performance-counter value taken by StartTimer
};

extern CSystem sys;
