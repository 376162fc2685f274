// The cost of recordings, replays and captures beside the frame they serve: a breakout-like frame
// (its picture drawn into a 320 x 240 buffer, and Present), what a recording adds to a frame,
// what a replay costs a frame, and a capture's cost on the game thread and its encoder's
// throughput at 640 x 480. Run by scripts/bench.sh; figures in docs/benchmarks.md.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "capture.h"
#include "draw.h"
#include "replay.h"
#include "screen.h"
#include "system.h"
#include "text.h"

namespace {

constexpr int kFrames = 3000;  // frames a replay benchmark records and replays

std::string Temp(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/quorvel-bench-" + name;
}

// A picture like breakout's: background, score line, the wall, paddle and ball; frame i moves
// the ball and the paddle.
void DrawBreakout(int i) {
    screen.Clear(CColor(12, 12, 28, 255));
    DrawString(4, 4, "SCORE 120", CColor(240, 240, 240, 255));
    DrawString(132, 4, "LEVEL 1", CColor(150, 150, 170, 255));
    DrawString(260, 4, "BALLS 3", CColor(240, 240, 240, 255));
    DrawLine(0, 14, 319, 14, CColor(150, 150, 170, 255));
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 10; ++column) {
            const int x = 10 + column * 30;
            const int y = 28 + row * 10;
            FillRect(x + 1, y + 1, x + 29, y + 9, CColor(230, 70 + 20 * row, 70, 255));
        }
    }
    const int paddle = 100 + i % 120;
    FillRect(paddle, 220, paddle + 40, 226, CColor(240, 240, 240, 255));
    FillRect(i * 3 % 316, 100 + i % 100, i * 3 % 316 + 4, 104 + i % 100,
             CColor(240, 240, 240, 255));
}

void BreakoutScreen() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    screen.InitScaled("bench", 320, 240, 2, 0);
}

// One frame as breakout makes it, drawing and Present, unrecorded.
void BM_BreakoutFrame(benchmark::State& state) {
    BreakoutScreen();
    int i = 0;
    for (auto _ : state) {
        DrawBreakout(i++);
        screen.Present();
        sys.Update();
    }
    screen.Destroy();
}
BENCHMARK(BM_BreakoutFrame)->Unit(benchmark::kMicrosecond);

// Only the drawing of that frame.
void BM_BreakoutDraw(benchmark::State& state) {
    BreakoutScreen();
    int i = 0;
    for (auto _ : state) {
        DrawBreakout(i++);
        benchmark::DoNotOptimize(screen.pixels[0]);
    }
    screen.Destroy();
}
BENCHMARK(BM_BreakoutDraw)->Unit(benchmark::kMicrosecond);

// What a recording adds to each frame: the pacer's two counter readings, the Update's state and
// the frame's hash, and the file's writes.
void BM_RecordingPerFrame(benchmark::State& state) {
    BreakoutScreen();
    const std::string path = Temp("record.qvr");
    sys.StartRecording(path.c_str());
    DrawBreakout(0);
    int i = 0;
    for (auto _ : state) {
        sys.mouseX = i++ & 255;  // an Update that changed something
        replay.ReadCounter();
        replay.TakeCounter(replay.LastReading() + 1000, replay.LastReading());
        replay.RecordUpdate();
        replay.Frame(screen.pixels, screen.width, screen.height);
    }
    sys.StopRecording();
    std::remove(path.c_str());
    screen.Destroy();
}
BENCHMARK(BM_RecordingPerFrame)->Unit(benchmark::kMicrosecond);

// A replayed frame of breakout's picture, drawing and Present included: no sleeps, the inputs
// and readings from the file, each frame's hash compared.
void BM_ReplayFrame(benchmark::State& state) {
    const std::string path = Temp("replay.qvr");
    BreakoutScreen();
    sys.StartRecording(path.c_str());
    for (int i = 0; i < kFrames; ++i) {
        DrawBreakout(i);
        screen.Present();
        sys.GetElapsedMs();
        sys.Update();
    }
    sys.StopRecording();
    screen.Destroy();
    setenv("QUORVEL_REPLAY", path.c_str(), 1);
    BreakoutScreen();
    unsetenv("QUORVEL_REPLAY");
    int i = 0;
    for (auto _ : state) {
        DrawBreakout(i++);
        screen.Present();
        sys.GetElapsedMs();
        sys.Update();
    }
    while (i < kFrames) {  // the rest of the recording, so that the replay ends where it did
        DrawBreakout(i++);
        screen.Present();
        sys.GetElapsedMs();
        sys.Update();
    }
    screen.Destroy();
    std::remove(path.c_str());
}
BENCHMARK(BM_ReplayFrame)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

// The same frame's replay work alone, without drawing or Present: the state applied, the
// readings and the hash.
void BM_ReplayPerFrame(benchmark::State& state) {
    const std::string path = Temp("replay2.qvr");
    BreakoutScreen();
    DrawBreakout(0);
    sys.StartRecording(path.c_str());
    for (int i = 0; i < kFrames; ++i) {
        sys.mouseX = i & 255;
        replay.ReadCounter();
        replay.RecordUpdate();
        replay.Frame(screen.pixels, screen.width, screen.height);
    }
    sys.StopRecording();
    screen.Destroy();
    setenv("QUORVEL_REPLAY", path.c_str(), 1);
    BreakoutScreen();
    unsetenv("QUORVEL_REPLAY");
    DrawBreakout(0);
    int i = 0;
    for (auto _ : state) {
        replay.ReadCounter();
        replay.ReplayUpdate();
        replay.Frame(screen.pixels, screen.width, screen.height);
        ++i;
    }
    screen.Destroy();
    std::remove(path.c_str());
}
BENCHMARK(BM_ReplayPerFrame)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

// A 640 x 480 frame of breakout's picture at twice the size: a game's change from frame to frame.
void DrawLarge(int i) {
    screen.Clear(CColor(12, 12, 28, 255));
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 10; ++column) {
            const int x = 20 + column * 60;
            const int y = 56 + row * 20;
            FillRect(x + 2, y + 2, x + 58, y + 18, CColor(230, 70 + 20 * row, 70, 255));
        }
    }
    FillRect(200 + i % 240, 440, 280 + i % 240, 452, CColor(240, 240, 240, 255));
    FillRect(i * 6 % 632, 200 + i % 200, i * 6 % 632 + 8, 208 + i % 200,
             CColor(240, 240, 240, 255));
}

// A picture that changes everywhere in every frame: stripes that move.
void DrawMoving(int i) {
    for (int y = 0; y < screen.height; ++y) {
        for (int x = 0; x < screen.width; ++x) {
            const int v = (x + y + i * 3) & 63;
            screen.pixels[y * screen.width + x] =
                CColor(static_cast<Uint8>(v * 4), static_cast<Uint8>(255 - v), 90, 255);
        }
    }
}

// The game thread's cost of a captured 640 x 480 frame: Present's copy of the buffer for the
// encoder, which compresses and writes on its own thread meanwhile.
void BM_CaptureGameThread(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    screen.Init("bench", 640, 480);
    screen.CreateBuffer();
    const std::string path = Temp("capture.png");
    screen.StartCapture(path.c_str());
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        DrawLarge(i++);
        state.ResumeTiming();
        capture.Frame(screen.pixels, screen.width, screen.height);
    }
    screen.StopCapture();
    std::remove(path.c_str());
    screen.Destroy();
}
BENCHMARK(BM_CaptureGameThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The encoder alone, one core, 640 x 480: frames of a game's changes, and frames that change
// everywhere.
template <void (*Draw)(int)>
void BM_Encoder(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    screen.Init("bench", 640, 480);
    screen.CreateBuffer();
    const std::string path = Temp("encoder.png");
    CApngWriter writer;
    std::string reason;
    writer.Open(path.c_str(), 640, 480, &reason);
    std::vector<CColor> previous(640 * 480);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(screen.pixels, screen.pixels + 640 * 480, previous.begin());
        Draw(i);
        state.ResumeTiming();
        writer.Add(screen.pixels, i == 0 ? nullptr : previous.data(), 17, &reason);
        ++i;
    }
    writer.Close(&reason);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    std::remove(path.c_str());
    screen.Destroy();
}
BENCHMARK_TEMPLATE(BM_Encoder, DrawLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Encoder, DrawMoving)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
