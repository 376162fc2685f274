#include "pacer.h"

#include <cstdio>  // Required for: snprintf()

#include "csdl.h"
#include "replay.h"  // Required for: the counter's readings through a recording or a replay
#include "screen.h"  // Required for: the global form's canvas, screen.Canvas()
#include "text.h"    // Required for: DrawFormat(), the statistics' line

CPacer pacer;

void CPacer::Start(int framesPerSecond) {
    if (framesPerSecond < kMinRate || framesPerSecond > kMaxRate) {
        char text[96];
        std::snprintf(text, sizeof text, "Frame rate %d is outside %d to %d", framesPerSecond,
                      kMinRate, kMaxRate);
        sdl.Fatal("CPacer::Start", text);
    }
    rate = framesPerSecond;
    frequency = replay.Frequency();
    period = frequency / static_cast<Uint64>(rate);
    fraction = 0;
    frameEnd = replay.ReadCounter();
    deadline = frameEnd;
    frameTicks = 0;
    frames = 0;
    late = 0;
    restarts = 0;
    recentCount = 0;
    recentNext = 0;
    Advance();
}

float CPacer::GetFrameMs() const {
    if (frequency == 0) {
        return 0.0f;
    }
    return static_cast<float>(static_cast<double>(frameTicks) * 1000.0 /
                              static_cast<double>(frequency));
}

void CPacer::Wait() {
    if (rate == 0) {
        return;
    }
    // The furthest a deadline can lie from now: one period, with the carried tick. One further
    // away means the counter went back (the clock was set back), and it is not waited for.
    const Uint64 longest = period + (frequency % static_cast<Uint64>(rate) != 0 ? 1 : 0);
    Uint64 now = replay.ReadCounter();
    ++frames;
    if (now >= deadline) {
        ++late;
    } else if (deadline - now <= longest && replay.IsReplaying()) {
        now = replay.TakeCounter(0, deadline);  // the reading that ended the recorded sleep
    } else if (deadline - now <= longest) {
        const Uint64 ms = (deadline - now) * 1000 / frequency;  // whole milliseconds left
        if (ms > 0) {
            sdl.Delay(static_cast<Uint32>(ms));
        }
        now = sdl.GetPerformanceCounter();
        // The fraction of a millisecond SDL_Delay cannot express.
        while (now < deadline && deadline - now <= longest) {
            now = sdl.GetPerformanceCounter();
        }
        now = replay.TakeCounter(now, deadline);  // recorded when recording
    }
    if (now < deadline) {  // the counter went back: start afresh from now
        Restart(now);
    } else {
        Advance();
        if (now >= deadline) {  // already past the next deadline too: start afresh from now
            Restart(now);
        }
    }
    frameTicks = now >= frameEnd ? now - frameEnd : 0;
    frameEnd = now;
    Record();
}

void CPacer::Record() {
    recentEnds[recentNext] = frameEnd;
    recentTicks[recentNext] = frameTicks;
    recentNext = (recentNext + 1) % kStatsFrames;
    recentCount = recentCount < kStatsFrames ? recentCount + 1 : kStatsFrames;
}

CFrameStats CPacer::GetStats() const {
    CFrameStats stats;
    if (recentCount == 0 || frequency == 0) {
        return stats;
    }
    const double toMs = 1000.0 / static_cast<double>(frequency);
    Uint64 sum = 0;
    Uint64 shortest = 0;
    Uint64 longest = 0;
    int frames = 0;
    for (int i = 1; i <= recentCount; ++i) {  // from the latest back
        const int at = (recentNext - i + kStatsFrames) % kStatsFrames;
        // A frame ended within the last second; after a counter that went back, ends later
        // than the latest are not of it either.
        if (recentEnds[at] > frameEnd || frameEnd - recentEnds[at] >= frequency) {
            break;
        }
        const Uint64 ticks = recentTicks[at];
        sum += ticks;
        shortest = frames == 0 || ticks < shortest ? ticks : shortest;
        longest = frames == 0 || ticks > longest ? ticks : longest;
        ++frames;
    }
    stats.fps = frames;
    stats.averageMs = static_cast<float>(static_cast<double>(sum) / frames * toMs);
    stats.minMs = static_cast<float>(static_cast<double>(shortest) * toMs);
    stats.maxMs = static_cast<float>(static_cast<double>(longest) * toMs);
    return stats;
}

int CPacer::GetFps() const {
    return GetStats().fps;
}

void DrawFps(const CCanvas& target, int x, int y, CColor c) {
    const CFrameStats s = pacer.GetStats();
    DrawFormat(target, x, y, c, "%d fps %.1f ms (%.1f-%.1f)", s.fps,
               static_cast<double>(s.averageMs), static_cast<double>(s.minMs),
               static_cast<double>(s.maxMs));
}

void DrawFps(int x, int y, CColor c) {
    DrawFps(screen.Canvas(), x, y, c);
}

void CPacer::Restart(Uint64 now) {
    ++restarts;
    deadline = now;
    fraction = 0;
    Advance();
}

void CPacer::Advance() {
    deadline += period;
    fraction += frequency % static_cast<Uint64>(rate);
    if (fraction >= static_cast<Uint64>(rate)) {
        fraction -= static_cast<Uint64>(rate);
        ++deadline;
    }
}
