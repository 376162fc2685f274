// CPacer: holds a frame loop to a steady rate by sleeping, at the end of each frame, until that
// frame's deadline, so the time the frame itself took is accounted for.
//
// There is one global instance, `pacer`. It works, like `sys`, between screen.Init (which starts
// SDL's timer) and screen.Destroy:
//
//     pacer.Start(60);
//     while (!sys.IsQuit()) {
//         ... draw ...
//         screen.Present();
//         pacer.Wait();  // instead of a fixed sys.Delay
//         sys.Update();
//     }
//
// Deadlines are one period apart on SDL's performance counter, with the period's fraction of a
// tick carried from frame to frame, so the average rate is the target exactly. A frame that
// ends late does not sleep, and the next one is shorter to make up for it; a frame that ends
// a whole period or more late starts the schedule afresh, so a stall is never followed by a
// burst of hurried frames. A deadline further away than one period (rounded up to a whole tick),
// which only a counter that went back can give (a clock set back), starts it afresh too, rather
// than sleeping for the time the clock lost. Starting afresh drops the carried fraction: the
// next deadline is one whole period, rounded down, from then. The sleep is SDL_Delay for the
// whole milliseconds left, then a wait on the counter for the remaining fraction (at most a
// millisecond of busy waiting a frame), which ends at the first reading at or past the
// deadline, never before it.
//
// With vertical sync (CScreen::kVsync), Present itself waits for the display; a pacer at a lower
// rate than the display's still holds its own rate. Only the thread that called screen.Init may
// use it. Nothing here can fail except a rate out of range at Start.
#pragma once

#include <SDL.h>

#include "canvas.h"
#include "color.h"

// The frames of the last second, as CPacer::GetStats reports them.
struct CFrameStats {
    int fps = 0;             // frames that ended in the last second
    float averageMs = 0.0f;  // their mean length, milliseconds
    float minMs = 0.0f;      // the shortest of them
    float maxMs = 0.0f;      // the longest of them
};

class CPacer {
public:
    // Types and constants ----------------------------------------------------------------------

    static constexpr int kMinRate = 1;     // frames per second
    static constexpr int kMaxRate = 1000;  // frames per second
    // The most frames the statistics remember: more than a second's worth at kMaxRate.
    static constexpr int kStatsFrames = 1024;

    // Construction and set-up ------------------------------------------------------------------

    // Not started: Wait returns at once.
    constexpr CPacer() = default;

    // Starts pacing at `framesPerSecond` from now: the first deadline is one period after this
    // call. Restarting is allowed at any time. A rate outside kMinRate ... kMaxRate is fatal:
    // "Error in CPacer::Start : Frame rate <n> is outside 1 to 1000", status 1.
    void Start(int framesPerSecond);

    // Queries ----------------------------------------------------------------------------------

    // Milliseconds from the end of the previous Wait (or from Start) to the end of the latest
    // one: the length of the latest frame as the loop saw it. 0 before the first Wait, and for a
    // frame in which the counter went back.
    float GetFrameMs() const;

    // The frames that ended in the last second: those whose Wait ended less than one second
    // (frequency ticks) before the latest Wait's end, the latest included, at most kStatsFrames
    // of them; each frame's length as GetFrameMs reported it. All 0 before the first Wait after
    // Start, which starts the statistics afresh. GetFps() is GetStats().fps.
    CFrameStats GetStats() const;
    int GetFps() const;

    // Operations -------------------------------------------------------------------------------

    // Ends a frame: sleeps until its deadline (not at all if that has passed) and moves the
    // deadline on by one period (or, when a whole period or more late, or when the deadline was
    // more than a period away, to one period from now, without sleeping). Before Start it returns
    // at once and records nothing.
    void Wait();

    // Data: published for callers to read; only Start and Wait write it ----------------------
    int rate = 0;           // frames per second; 0 until Start
    Uint64 frequency = 0;   // performance-counter ticks per second, read at Start
    Uint64 period = 0;      // whole ticks per frame (frequency / rate)
    Uint64 fraction = 0;    // the period's remainder carried so far, in 1/rate of a tick
    Uint64 deadline = 0;    // counter value at which the current frame ends
    Uint64 frameEnd = 0;    // counter value at the end of the latest Wait (or at Start)
    Uint64 frameTicks = 0;  // length of the latest frame, ticks
    Uint64 frames = 0;      // Waits since Start
    Uint64 late = 0;        // of those, the frames that reached Wait after their deadline
    Uint64 restarts = 0;    // frames that started the schedule afresh: a whole period or more
                            // late, or with the deadline more than a period away

private:
    void Record();             // keeps the latest frame for the statistics
    void Advance();            // moves the deadline on by one period, carrying the fraction
    void Restart(Uint64 now);  // the next deadline one period from now, no fraction carried

    Uint64 recentEnds[kStatsFrames] = {};   // the latest frames' ends, oldest overwritten first
    Uint64 recentTicks[kStatsFrames] = {};  // and their lengths
    int recentCount = 0;                    // frames kept, up to kStatsFrames
    int recentNext = 0;                     // where the next frame goes
};

extern CPacer pacer;

// Draws the pacer's statistics in the built-in font with the top-left corner at (x, y), one line
// such as "60 fps 16.7 ms (16.5-17.0)": frames in the last second, then their average, shortest
// and longest length in milliseconds. Into `target`, or the global screen's buffer.
void DrawFps(const CCanvas& target, int x, int y, CColor c = CColor::kWhite);
void DrawFps(int x, int y, CColor c = CColor::kWhite);
