// Quorvel's hot paths, each beside an anchor measured in the same run: clearing and filling
// against memset and SDL_FillRect, lines against SDL's software renderer, presenting against the
// bare SDL call sequence, blits against SDL_BlitSurface, text against the same glyph pixels
// drawn by SDL's software renderer and against a glyph sheet blitted by SDL_BlitSurface. After the
// usual table it prints each ratio (ours / anchor, lower is better) from the medians over
// repetitions, beside its goal. It never fails on a missed goal.
//
//   quorvel_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "draw.h"
#include "image.h"
#include "screen.h"
#include "text.h"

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

void SdlFill(const SDL_Rect& r) {
    SDL_FillRect(sdlSoftware.surface, &r, sdlSoftware.ink);
    benchmark::DoNotOptimize(sdlSoftware.surface->pixels);
    benchmark::ClobberMemory();
}

// Blits: images and the SDL surfaces over the same pixels ------------------------------------

struct Sprite {
    CImage image;
    SDL_Surface* surface = nullptr;  // the image's pixels, for SDL_BlitSurface
};

// Opaque noise; or, with `blended`, noise whose alpha takes every value.
Sprite MakeSprite(std::mt19937& random, int w, int h, bool blended) {
    Sprite s;
    s.image.Create(w, h);
    for (int i = 0; i < w * h; ++i) {
        const Uint32 rgb = static_cast<Uint32>(random()) & 0x00FFFFFFu;
        s.image.pixels[i] =
            CColor(rgb | (blended ? static_cast<Uint32>(random()) << 24 : 0xFF000000u));
    }
    s.surface = SDL_CreateRGBSurfaceWithFormatFrom(s.image.pixels, w, h, 32, w * 4,
                                                   SDL_PIXELFORMAT_ARGB8888);
    SDL_SetSurfaceBlendMode(s.surface, blended ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    return s;
}

// A disc on transparency with a soft edge: alpha 0 outside, 255 inside, a ring in between, as
// sprites are.
Sprite MakeDiscSprite(int side) {
    Sprite s;
    s.image.Create(side, side);
    const double r = side / 2.0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double d = std::hypot(x + 0.5 - r, y + 0.5 - r);
            const double a = std::clamp((r - d) / 2.0, 0.0, 1.0);
            s.image.SetPixel(
                x, y,
                CColor(200, static_cast<Uint8>(x * 4), 90, static_cast<Uint8>(a * 255.0 + 0.5)));
        }
    }
    s.surface = SDL_CreateRGBSurfaceWithFormatFrom(s.image.pixels, side, side, 32, side * 4,
                                                   SDL_PIXELFORMAT_ARGB8888);
    SDL_SetSurfaceBlendMode(s.surface, SDL_BLENDMODE_BLEND);
    return s;
}

void SdlBlit(SDL_Surface* from, int x, int y) {
    SDL_Rect to{x, y, 0, 0};
    SDL_BlitSurface(from, nullptr, sdlSoftware.surface, &to);
    benchmark::DoNotOptimize(sdlSoftware.surface->pixels);
    benchmark::ClobberMemory();
}

// Text: the same glyph pixels as points for SDL's renderer, and a glyph sheet for SDL_BlitSurface

// Thirty lines of eighty printable characters, a screen of text.
std::string ScreenOfText(std::mt19937& random) {
    std::uniform_int_distribution<int> printable(0x21, 0x7E);
    std::string text;
    for (int line = 0; line < 30; ++line) {
        for (int i = 0; i < 80; ++i) {
            text += static_cast<char>(printable(random));
        }
        text += '\n';
    }
    return text;
}

std::vector<SDL_Point> GlyphPoints(const std::string& text) {
    std::vector<SDL_Point> points;
    int column = 0;
    int line = 0;
    for (unsigned char ch : text) {
        if (ch == '\n') {
            ++line;
            column = 0;
            continue;
        }
        const Uint8* glyph = GetGlyph(ch);
        for (int r = 0; r < kGlyphHeight; ++r) {
            for (int c = 0; c < kGlyphWidth; ++c) {
                if (glyph[r] >> c & 1) {
                    points.push_back({column * kGlyphWidth + c, line * kGlyphHeight + r});
                }
            }
        }
        ++column;
    }
    return points;
}

// Every glyph of the font side by side, inked in kInk on a colour key.
SDL_Surface* GlyphSheet() {
    SDL_Surface* sheet = SDL_CreateRGBSurfaceWithFormat(0, 256 * kGlyphWidth, kGlyphHeight, 32,
                                                        SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(sheet, nullptr, 0);
    for (int code = 0; code < 256; ++code) {
        const Uint8* glyph = GetGlyph(static_cast<unsigned char>(code));
        for (int r = 0; r < kGlyphHeight; ++r) {
            for (int c = 0; c < kGlyphWidth; ++c) {
                if (glyph[r] >> c & 1) {
                    static_cast<Uint32*>(
                        sheet->pixels)[r * sheet->pitch / 4 + code * kGlyphWidth + c] = kInk.argb;
                }
            }
        }
    }
    SDL_SetColorKey(sheet, SDL_TRUE, 0);
    return sheet;
}

void SdlSheetText(SDL_Surface* sheet, const std::string& text) {
    SDL_Rect to{0, 0, 0, 0};
    for (unsigned char ch : text) {
        if (ch == '\n') {
            to.x = 0;
            to.y += kGlyphHeight;
            continue;
        }
        SDL_Rect from{ch * kGlyphWidth, 0, kGlyphWidth, kGlyphHeight};
        SDL_Rect at = to;
        SDL_BlitSurface(sheet, &from, sdlSoftware.surface, &at);
        to.x += kGlyphWidth;
    }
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
    // Made once and kept for the whole run.
    static const Sprite opaque = MakeSprite(random, 256, 256, false);
    static const Sprite small = MakeSprite(random, 32, 32, false);
    static const Sprite translucent = MakeSprite(random, 256, 256, true);
    static const Sprite disc = MakeDiscSprite(64);
    static const std::string text = ScreenOfText(random);
    static const std::vector<SDL_Point> points = GlyphPoints(text);
    static SDL_Surface* const sheet = GlyphSheet();
    const std::vector<Pair> media = {
        {"Blit256", 1.05, "SDL_BlitSurface", [] { Blit(opaque.image, 200, 100), Touch(); },
         [] { SdlBlit(opaque.surface, 200, 100); }},
        {"Blit32", 0.50, "SDL_BlitSurface", [] { Blit(small.image, 300, 200), Touch(); },
         [] { SdlBlit(small.surface, 300, 200); }},
        {"BlitBlended256", 1.0, "SDL blit, blended",
         [] { BlitBlended(translucent.image, 200, 100), Touch(); },
         [] { SdlBlit(translucent.surface, 200, 100); }},
        {"BlitBlendedDisc64", 1.0, "SDL blit, blended",
         [] { BlitBlended(disc.image, 300, 200), Touch(); },
         [] { SdlBlit(disc.surface, 300, 200); }},
        {"BlitClipped256", 1.2, "visible part alone",
         [] { Blit(opaque.image, -200, -150), Touch(); },
         [] { Blit(opaque.image, 200, 150, 56, 106, 0, 0), Touch(); }},
        {"DrawText80x30", 0.25, "SDL_RenderDrawPoints",
         [] { DrawText(0, 0, text.c_str(), kInk), Touch(); },
         [] {
             SDL_RenderDrawPoints(sdlSoftware.renderer, points.data(),
                                  static_cast<int>(points.size()));
             SDL_RenderFlush(sdlSoftware.renderer);
             benchmark::DoNotOptimize(sdlSoftware.surface->pixels);
             benchmark::ClobberMemory();
         }},
        {"DrawTextSheet80x30", 0.50, "SDL blit per glyph",
         [] { DrawText(0, 0, text.c_str(), kInk), Touch(); }, [] { SdlSheetText(sheet, text); }},
    };
    std::vector<Pair> all = {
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
    all.insert(all.end(), media.begin(), media.end());
    return all;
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
