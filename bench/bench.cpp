// Quorvel's hot paths, each beside an anchor measured in the same run: clearing and filling
// against memset and SDL_FillRect, narrow fills against straight-line stores of their known
// width, lines against SDL's software renderer, presenting against the bare SDL call sequence.
// After the usual table it prints each ratio (ours / anchor, lower is better) from the medians over
// repetitions, beside its goal. It never fails on a missed goal.
//
//   quorvel_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include <SDL.h>
#include <benchmark/benchmark.h>
#if defined(__SSE2__) || defined(_M_X64)
#define QUORVEL_BENCH_SSE2 1
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "draw.h"
#include "screen.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr CColor kInk(0xFF3366CCu);

struct Line {
    int x1, y1, x2, y2;
};

// SDL's own software path over a surface the size of the screen.
struct SdlSoftware {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    Uint32 ink = 0;
};
SdlSoftware sdlSoftware;

std::vector<Line> RandomLines(std::mt19937& random, int maxLength) {
    std::uniform_int_distribution<int> x(0, kWidth - 1);
    std::uniform_int_distribution<int> y(0, kHeight - 1);
    std::uniform_int_distribution<int> d(-(maxLength - 1), maxLength - 1);
    std::vector<Line> lines;
    while (lines.size() < 4096) {
        Line l{x(random), y(random), 0, 0};
        if (maxLength > 0) {
            l.x2 = std::clamp(l.x1 + d(random), 0, kWidth - 1);
            l.y2 = std::clamp(l.y1 + d(random), 0, kHeight - 1);
        } else {
            l.x2 = x(random);
            l.y2 = y(random);
        }
        lines.push_back(l);
    }
    return lines;
}

std::vector<Line> AxisLines(std::mt19937& random) {
    std::uniform_int_distribution<int> x(0, kWidth - 1);
    std::uniform_int_distribution<int> y(0, kHeight - 1);
    std::vector<Line> lines;
    for (int i = 0; i < 2048; ++i) {
        const int row = y(random);
        lines.push_back({x(random), row, x(random), row});
        const int column = x(random);
        lines.push_back({column, y(random), column, y(random)});
    }
    return lines;
}

// The far-off line, and the visible part of it drawn alone: from its first to its last pixel
// inside the buffer.
const Line kFarLine{-1000000000, -999999760, 1000000000, 1000000240};

Line VisiblePart(const Line& far) {
    screen.Clear(CColor(0u));
    DrawLine(far.x1, far.y1, far.x2, far.y2, kInk);
    Line part{kWidth, 0, -1, 0};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (screen.GetPixel(x, y) == kInk) {
                if (x < part.x1)
                    part = {x, y, part.x2, part.y2};
                if (x > part.x2)
                    part = {part.x1, part.y1, x, y};
            }
        }
    }
    return part;
}

void Touch() {
    benchmark::DoNotOptimize(screen.pixels);
    benchmark::ClobberMemory();
}

void DrawAll(const std::vector<Line>& lines) {
    for (const Line& l : lines) {
        DrawLine(l.x1, l.y1, l.x2, l.y2, kInk);
    }
    Touch();
}

void SdlDrawAll(const std::vector<Line>& lines) {
    for (const Line& l : lines) {
        SDL_RenderDrawLine(sdlSoftware.renderer, l.x1, l.y1, l.x2, l.y2);
    }
    SDL_RenderFlush(sdlSoftware.renderer);
    benchmark::DoNotOptimize(sdlSoftware.surface->pixels);
    benchmark::ClobberMemory();
}

// Loops the anchors unroll completely; other compilers are left to unroll them on their own.
#if defined(__GNUC__)
#define QUORVEL_PRAGMA(text) _Pragma(#text)
#define QUORVEL_UNROLL(n) QUORVEL_PRAGMA(GCC unroll n)
#else
#define QUORVEL_UNROLL(n)
#endif

// Narrow fills: rows of W pixels, kNarrowRows of them, from (kNarrowX, kNarrowY) on.
constexpr int kNarrowX = 220;
constexpr int kNarrowY = 150;
constexpr int kNarrowRows = 16;

// The same rows written the fastest way a known width allows: every row unrolled into 16-byte
// stores of four pixels (with single-pixel stores for a width that is not a multiple of four),
// no loop, no branch, no clipping.
template <int W>
void StraightStores(CColor c) {
    CColor* const p = screen.pixels + kNarrowY * kWidth + kNarrowX;
#if defined(QUORVEL_BENCH_SSE2)
    const __m128i block = _mm_set1_epi32(static_cast<int>(c.argb));
#endif
    QUORVEL_UNROLL(16)
    for (int y = 0; y < kNarrowRows; ++y) {
        CColor* const row = p + y * kWidth;
        int x = 0;
#if defined(QUORVEL_BENCH_SSE2)
        QUORVEL_UNROLL(8)
        for (; x + 4 <= W; x += 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), block);
        }
#endif
        QUORVEL_UNROLL(4)
        for (; x < W; ++x) {
            row[x] = c;
        }
    }
    Touch();
}

template <int W>
void OursNarrow() {
    FillRect(kNarrowX, kNarrowY, kNarrowX + W, kNarrowY + kNarrowRows, kInk);
    Touch();
}

void SdlFill(const SDL_Rect& r) {
    SDL_FillRect(sdlSoftware.surface, &r, sdlSoftware.ink);
    benchmark::DoNotOptimize(sdlSoftware.surface->pixels);
    benchmark::ClobberMemory();
}

struct Pair {
    std::string name;
    double goal;
    std::string anchorName;
    std::function<void()> ours;
    std::function<void()> anchor;
};

std::vector<Pair> Pairs() {
    std::mt19937 random(20261222);
    const auto longLines = RandomLines(random, 0);
    const auto shortLines = RandomLines(random, 16);
    const auto axisLines = AxisLines(random);
    const Line visible = VisiblePart(kFarLine);
    const size_t bytes = static_cast<size_t>(kWidth) * kHeight * sizeof(CColor);
    return {
        {"Clear", 1.15, "memset", [] { screen.Clear(kInk), Touch(); },
         [bytes] { std::memset(static_cast<void*>(screen.pixels), 0x5C, bytes), Touch(); }},
        {"FillRectWhole", 1.15, "memset", [] { FillRect(0, 0, kWidth, kHeight, kInk), Touch(); },
         [bytes] { std::memset(static_cast<void*>(screen.pixels), 0x5C, bytes), Touch(); }},
        {"FillRect200x100", 0.15, "SDL_FillRect",
         [] { FillRect(220, 150, 420, 250, kInk), Touch(); },
         [] {
             SdlFill({220, 150, 200, 100});
         }},
        {"FillRect16x16", 0.30, "SDL_FillRect", [] { FillRect(220, 150, 236, 166, kInk), Touch(); },
         [] {
             SdlFill({220, 150, 16, 16});
         }},
        {"Narrow1x16", 2.0, "vector stores", OursNarrow<1>, [] { StraightStores<1>(kInk); }},
        {"Narrow4x16", 2.0, "vector stores", OursNarrow<4>, [] { StraightStores<4>(kInk); }},
        {"Narrow8x16", 2.0, "vector stores", OursNarrow<8>, [] { StraightStores<8>(kInk); }},
        {"Narrow13x16", 2.0, "vector stores", OursNarrow<13>, [] { StraightStores<13>(kInk); }},
        {"Narrow16x16", 2.0, "vector stores", OursNarrow<16>, [] { StraightStores<16>(kInk); }},
        {"Narrow24x16", 2.0, "vector stores", OursNarrow<24>, [] { StraightStores<24>(kInk); }},
        {"Narrow32x16", 2.0, "vector stores", OursNarrow<32>, [] { StraightStores<32>(kInk); }},
        {"DrawLineRandom", 0.50, "SDL_RenderDrawLine", [longLines] { DrawAll(longLines); },
         [longLines] { SdlDrawAll(longLines); }},
        {"DrawLineShort", 0.125, "SDL_RenderDrawLine", [shortLines] { DrawAll(shortLines); },
         [shortLines] { SdlDrawAll(shortLines); }},
        {"DrawLineAxis", 0.50, "SDL_RenderDrawLine", [axisLines] { DrawAll(axisLines); },
         [axisLines] { SdlDrawAll(axisLines); }},
        {"DrawLineFarOff", 4.0, "visible part alone",
         [] { DrawLine(kFarLine.x1, kFarLine.y1, kFarLine.x2, kFarLine.y2, kInk), Touch(); },
         [visible] { DrawLine(visible.x1, visible.y1, visible.x2, visible.y2, kInk), Touch(); }},
        {"Present", 1.05, "bare SDL calls", [] { screen.Present(); },
         [] {
             SDL_UpdateTexture(screen.texture, nullptr, screen.pixels, kWidth * 4);
             SDL_RenderCopy(screen.renderer, screen.texture, nullptr, nullptr);
             SDL_RenderPresent(screen.renderer);
         }},
    };
}

// Keeps the median real time of every benchmark while the console reporter prints as usual.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                median_[name] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Iteration && run.repetitions <= 1) {
                median_[name] = run.GetAdjustedRealTime();
            }
        }
    }
    const std::map<std::string, double>& Medians() const { return median_; }

private:
    std::map<std::string, double> median_;
};

void PrintRatios(const std::vector<Pair>& pairs, const std::map<std::string, double>& medians) {
    std::printf("\n%-18s %-20s %12s %12s %8s %8s  %s\n", "operation", "anchor", "ours (ns)",
                "anchor (ns)", "ratio", "goal", "");
    for (const Pair& p : pairs) {
        const auto ours = medians.find(p.name + "/ours");
        const auto anchor = medians.find(p.name + "/anchor");
        if (ours == medians.end() || anchor == medians.end()) {
            continue;  // filtered out
        }
        const double ratio = ours->second / anchor->second;
        std::printf("%-18s %-20s %12.1f %12.1f %8.3f %8.3f  %s\n", p.name.c_str(),
                    p.anchorName.c_str(), ours->second, anchor->second, ratio, p.goal,
                    ratio <= p.goal ? "met" : "MISSED");
    }
}

}  // namespace

int main(int argc, char** argv) {
    SDL_setenv("SDL_VIDEODRIVER", "offscreen", 0);  // a display is not needed to measure
    screen.Init("Quorvel benchmark", kWidth, kHeight);
    screen.CreateBuffer();
    sdlSoftware.surface =
        SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
    sdlSoftware.renderer = SDL_CreateSoftwareRenderer(sdlSoftware.surface);
    if (sdlSoftware.surface == nullptr || sdlSoftware.renderer == nullptr) {
        std::fprintf(stderr, "quorvel_bench: SDL's software renderer: %s\n", SDL_GetError());
        return 1;
    }
    sdlSoftware.ink = kInk.argb;
    SDL_SetRenderDrawColor(sdlSoftware.renderer, kInk.r, kInk.g, kInk.b, kInk.a);

    const std::vector<Pair> pairs = Pairs();
    for (const Pair& p : pairs) {
        benchmark::RegisterBenchmark((p.name + "/ours").c_str(), [&p](benchmark::State& state) {
            for (auto _ : state) {
                p.ours();
            }
        });
        benchmark::RegisterBenchmark((p.name + "/anchor").c_str(), [&p](benchmark::State& state) {
            for (auto _ : state) {
                p.anchor();
            }
        });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(pairs, reporter.Medians());
    benchmark::Shutdown();

    SDL_DestroyRenderer(sdlSoftware.renderer);
    SDL_FreeSurface(sdlSoftware.surface);
    screen.Destroy();
    return 0;
}
