// One frame of a small game's drawing into a 640 x 480 image: clear, tiles, sprites blended and
// scaled, circles, lines, a triangle and a line of text; the same work whatever the build type.
#include <benchmark/benchmark.h>
#include <quorvel/circle.h>
#include <quorvel/draw.h>
#include <quorvel/image.h>
#include <quorvel/text.h>
#include <quorvel/triangle.h>

namespace {

void BM_Frame(benchmark::State& state) {
    CImage frame;
    CImage sprite;
    if (!frame.Create(640, 480) || !sprite.Create(32, 32)) {
        state.SkipWithError("no memory");
        return;
    }
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            sprite.SetPixel(x, y,
                            CColor(static_cast<Uint8>(x * 8), static_cast<Uint8>(y * 8), 200,
                                   static_cast<Uint8>((x + y) * 4)));
        }
    }
    const CCanvas canvas = frame.Canvas();
    int tick = 0;
    for (auto _ : state) {
        FillRect(canvas, 0, 0, 640, 480, CColor(0, 0, 48));
        for (int i = 0; i < 40; ++i) {
            FillRect(canvas, (i * 37 + tick) % 600, (i * 53) % 440, (i * 37 + tick) % 600 + 40,
                     (i * 53) % 440 + 40, CColor::kGray);
        }
        for (int i = 0; i < 30; ++i) {
            BlitBlended(canvas, sprite, (i * 71 + tick) % 620, (i * 29) % 460);
        }
        BlitScaled(canvas.Blended(), sprite, 100, 100, 128, 128);
        for (int i = 0; i < 10; ++i) {
            FillCircle(canvas.Blended(), 320 + i * 20 - 100, 240, 30, CColor(255, 0, 0, 128));
            DrawLine(canvas, 0, i * 48, 639, 479 - i * 48, CColor::kWhite);
        }
        FillTriangle(canvas, 10, 470, 320, 300, 630, 470, CColor::kGreen);
        DrawFormat(canvas, 8, 8, CColor::kWhite, "Score %d  lives %d", tick * 10, 3);
        benchmark::DoNotOptimize(frame.GetPixels());
        benchmark::ClobberMemory();
        ++tick;
    }
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
