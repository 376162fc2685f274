// Outline text beside SDL_ttf in the same run: 30 lines of 80 characters of DejaVu Sans at 16
// pixels drawn blended into the screen's buffer, against SDL_ttf rendering the same lines with
// TTF_RenderUTF8_Blended and blitting each onto a surface of the same size (SDL_BlitSurface,
// blending), and against the built-in 8 x 8 font drawing as many characters at scale 2;
// MeasureText of the same text against TTF_SizeUTF8 of each line; and, informative, loading
// the font and drawing its first line from nothing against SDL_ttf opening it and rendering
// that line. The buffer is 1,280 x 600, so that every line shows whole in every font. After the
// usual table it prints each ratio (ours / anchor, lower is better) from the medians.
//
//   quorvel_text_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include <SDL.h>
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <quorvel/screen.h>
#include <quorvel/text.h>

#include "ratio_reporter.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 600;
constexpr int kPixelSize = 16;
const char* const kFontPath = QUORVEL_BENCH_FONT;

// 30 lines of 80 characters: words of 1 to 9 lower-case letters with a capital now and then,
// spaces and punctuation, as a page of prose has them.
std::vector<std::string> Lines() {
    std::mt19937 random(23);
    std::uniform_int_distribution<int> length(1, 9);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::uniform_int_distribution<int> odds(0, 9);
    std::vector<std::string> lines;
    for (int n = 0; n < 30; ++n) {
        std::string line;
        while (line.size() < 80) {
            std::string word;
            for (int i = length(random); i > 0; --i) {
                word += static_cast<char>(letter(random));
            }
            if (odds(random) == 0) {
                word[0] = static_cast<char>(word[0] - 'a' + 'A');
            }
            if (odds(random) == 0) {
                word += odds(random) < 5 ? ',' : '.';
            }
            line += word + ' ';
        }
        line.resize(80);
        lines.push_back(line);
    }
    return lines;
}

struct Fixture {
    std::vector<std::string> lines = Lines();
    std::string text;  // the lines joined by newlines
    CFont sans;
    TTF_Font* ttf = nullptr;
    SDL_Surface* target = nullptr;  // SDL_ttf's lines are blitted onto it

    bool Open() {
        for (const std::string& line : lines) {
            text += line + '\n';
        }
        text.pop_back();
        std::string reason;
        if (!sans.Load(kFontPath, kPixelSize, &reason)) {
            std::fprintf(stderr, "quorvel_text_bench: %s\n", reason.c_str());
            return false;
        }
        if (TTF_Init() != 0 || (ttf = TTF_OpenFont(kFontPath, kPixelSize)) == nullptr) {
            std::fprintf(stderr, "quorvel_text_bench: SDL_ttf: %s\n", TTF_GetError());
            return false;
        }
        target = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
        return target != nullptr;
    }
};
Fixture* fixture = nullptr;

const SDL_Color kWhite{255, 255, 255, 255};
const CColor kInk(255, 255, 255, 255);

void Touch() {
    benchmark::DoNotOptimize(screen.pixels);
    benchmark::ClobberMemory();
}

// One line rendered by SDL_ttf and blended onto the target, lineHeight apart.
void SdlTtfLines() {
    Fixture& f = *fixture;
    const int skip = TTF_FontLineSkip(f.ttf);
    for (size_t i = 0; i < f.lines.size(); ++i) {
        SDL_Surface* line = TTF_RenderUTF8_Blended(f.ttf, f.lines[i].c_str(), kWhite);
        SDL_Rect at{0, static_cast<int>(i) * skip, 0, 0};
        SDL_BlitSurface(line, nullptr, f.target, &at);
        SDL_FreeSurface(line);
    }
    benchmark::DoNotOptimize(f.target->pixels);
    benchmark::ClobberMemory();
}

struct Pair {
    std::string name;
    double goal;  // 0: informative, no goal
    std::string anchorName;
    std::function<void()> ours;
    std::function<void()> anchor;
};

std::vector<Pair> Pairs() {
    return {
        {"DejaVu16 80x30", 0.25, "SDL_ttf blended+blit",
         [] {
             DrawString(screen.Canvas().Blended(), fixture->sans, 0, 0, fixture->text.c_str(),
                        kInk),
                 Touch();
         },
         SdlTtfLines},
        {"DejaVu16 vs 8x8 x2", 1.5, "built-in font, 2x",
         [] {
             DrawString(screen.Canvas().Blended(), fixture->sans, 0, 0, fixture->text.c_str(),
                        kInk),
                 Touch();
         },
         [] {
             DrawString(screen.Canvas().Blended(), 0, 0, fixture->text.c_str(), kInk, 2), Touch();
         }},
        {"MeasureText 80x30", 0.25, "TTF_SizeUTF8 x 30",
         [] { benchmark::DoNotOptimize(MeasureText(fixture->sans, fixture->text.c_str())); },
         [] {
             int w = 0, h = 0;
             for (const std::string& line : fixture->lines) {
                 TTF_SizeUTF8(fixture->ttf, line.c_str(), &w, &h);
                 benchmark::DoNotOptimize(w);
             }
         }},
        {"Load+first line", 0, "TTF_OpenFont+render",
         [] {
             CFont font;
             font.Load(kFontPath, kPixelSize);
             DrawString(screen.Canvas().Blended(), font, 0, 0, fixture->lines[0].c_str(), kInk);
             Touch();
         },
         [] {
             TTF_Font* font = TTF_OpenFont(kFontPath, kPixelSize);
             SDL_Surface* line = TTF_RenderUTF8_Blended(font, fixture->lines[0].c_str(), kWhite);
             SDL_BlitSurface(line, nullptr, fixture->target, nullptr);
             SDL_FreeSurface(line);
             TTF_CloseFont(font);
             benchmark::DoNotOptimize(fixture->target->pixels);
         }},
    };
}

}  // namespace

int main(int argc, char** argv) {
    SDL_setenv("SDL_VIDEODRIVER", "offscreen", 0);  // a display is not needed to measure
    screen.Init("Quorvel text benchmark", kWidth, kHeight);
    screen.CreateBuffer();
    Fixture f;
    fixture = &f;
    if (!f.Open()) {
        return 1;
    }
    const std::vector<Pair> pairs = Pairs();
    RegisterPairs(pairs);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(pairs, reporter.Medians(), "text", 20, 22);
    benchmark::Shutdown();
    SDL_FreeSurface(f.target);
    TTF_CloseFont(f.ttf);
    TTF_Quit();
    f.sans.Destroy();
    screen.Destroy();
    return 0;
}
