// The smooth shapes beside their anchors, each measured in the same run: FillPath against cairo's
// image surface with its default anti-aliasing and against Anti-Grain Geometry's
// rasterizer_scanline_aa with renderer_scanline_aa_solid; strokes against cairo_stroke; the
// rotated blit against SDL_RenderCopyEx on SDL's software renderer (nearest) and SDL2_gfx's
// rotozoomSurface with smoothing plus its blit (bilinear); a blended FillRect on an Over() canvas
// against the same on a Blended() one; FillPolygon against SDL2_gfx's filledPolygonRGBA. The
// anchors are used here only. After the usual table it prints each ratio (ours / anchor, lower
// is better) from the medians over repetitions, beside its goal. It never fails on a missed goal.
//
//   quorvel_smooth_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include <SDL.h>
#include <SDL2_gfxPrimitives.h>
#include <SDL2_rotozoom.h>
#include <agg_ellipse.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <quorvel/draw.h>
#include <quorvel/image.h>
#include <quorvel/path.h>
#include <quorvel/polygon.h>
#include <quorvel/screen.h>
#include "ratio_reporter.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr CColor kInk(0xFF3366CCu);
constexpr double kPi = 3.14159265358979323846;

struct Pair {
    std::string name;
    double goal;
    std::string anchorName;
    std::function<void()> ours;
    std::function<void()> anchor;
};

void Touch() {
    benchmark::DoNotOptimize(screen.pixels);
    benchmark::ClobberMemory();
}

// The anchors' pictures: each its own 640 x 480 ARGB buffer.
std::vector<unsigned char> cairoPixels(kWidth*kHeight * 4), aggPixels(kWidth*kHeight * 4);
cairo_surface_t* cairoSurface = nullptr;
cairo_t* cairo = nullptr;

using AggFormat = agg::pixfmt_bgra32;
agg::rendering_buffer aggBuffer;
AggFormat* aggFormat = nullptr;
agg::renderer_base<AggFormat>* aggBase = nullptr;
agg::renderer_scanline_aa_solid<agg::renderer_base<AggFormat>>* aggSolid = nullptr;
agg::rasterizer_scanline_aa<> aggRasterizer;
agg::scanline_u8 aggScanline;

SDL_Surface* sdlSurface = nullptr;  // SDL's software renderer's target
SDL_Renderer* sdlRenderer = nullptr;

void CairoTouch() {
    cairo_surface_flush(cairoSurface);
    benchmark::DoNotOptimize(cairoPixels.data());
    benchmark::ClobberMemory();
}

template <typename Path>
void AggFill(Path& path) {
    aggRasterizer.reset();
    aggRasterizer.add_path(path);
    aggSolid->color(agg::rgba8(kInk.r, kInk.g, kInk.b, kInk.a));
    agg::render_scanlines(aggRasterizer, aggScanline, *aggSolid);
    benchmark::DoNotOptimize(aggPixels.data());
    benchmark::ClobberMemory();
}

void CairoSource() {
    cairo_set_source_rgba(cairo, kInk.r / 255.0, kInk.g / 255.0, kInk.b / 255.0, kInk.a / 255.0);
}

std::vector<CPointF> Star(int points, float cx, float cy, float outer, float inner) {
    std::vector<CPointF> out;
    for (int i = 0; i < 2 * points; ++i) {
        const double a = kPi * i / points;
        const float r = i % 2 == 0 ? outer : inner;
        out.push_back(
            {cx + r * static_cast<float>(std::cos(a)), cy + r * static_cast<float>(std::sin(a))});
    }
    return out;
}

std::vector<CPointF> RandomPolygon(std::mt19937& random, int n) {
    std::uniform_real_distribution<float> x(120, 520), y(40, 440);
    std::vector<CPointF> out;
    for (int i = 0; i < n; ++i) {
        out.push_back({x(random), y(random)});
    }
    return out;
}

// A pair for a polygon filled by FillPath, by cairo and by AGG.
void PolygonPairs(std::vector<Pair>& pairs, const std::string& name,
                  const std::vector<CPointF>& points) {
    auto path = std::make_shared<CPath>();
    path->AddPolygon(points.data(), static_cast<int>(points.size()));
    auto ours = [path] { FillPath(screen.Canvas(), *path, kInk), Touch(); };
    pairs.push_back({name + "/cairo", 0.5, "cairo_fill", ours, [points] {
                         CairoSource();
                         cairo_move_to(cairo, points[0].x, points[0].y);
                         for (size_t i = 1; i < points.size(); ++i) {
                             cairo_line_to(cairo, points[i].x, points[i].y);
                         }
                         cairo_close_path(cairo);
                         cairo_fill(cairo);
                         CairoTouch();
                     }});
    pairs.push_back({name + "/agg", 0.8, "agg scanline_aa", ours, [points] {
                         agg::path_storage p;
                         p.move_to(points[0].x, points[0].y);
                         for (size_t i = 1; i < points.size(); ++i) {
                             p.line_to(points[i].x, points[i].y);
                         }
                         p.close_polygon();
                         AggFill(p);
                     }});
}

struct Segment {
    float x1, y1, x2, y2;
};

std::vector<Pair> Pairs() {
    std::vector<Pair> pairs;
    std::mt19937 random(42);

    // FillPath ---------------------------------------------------------------------------------
    auto circle = std::make_shared<CPath>();
    circle->AddCircle(320, 240, 100);
    auto fillCircle = [circle] { FillPath(screen.Canvas(), *circle, kInk), Touch(); };
    pairs.push_back({"FillPathCircle100/cairo", 0.5, "cairo_fill", fillCircle, [] {
                         CairoSource();
                         cairo_arc(cairo, 320, 240, 100, 0, 2 * kPi);
                         cairo_fill(cairo);
                         CairoTouch();
                     }});
    pairs.push_back({"FillPathCircle100/agg", 0.8, "agg scanline_aa", fillCircle, [] {
                         agg::ellipse e(320, 240, 100, 100);
                         AggFill(e);
                     }});
    PolygonPairs(pairs, "FillPathStar100", Star(50, 320, 240, 200, 80));
    PolygonPairs(pairs, "FillPathRandom64", RandomPolygon(random, 64));

    // Strokes ----------------------------------------------------------------------------------
    std::uniform_real_distribution<float> x(0, kWidth), y(0, kHeight);
    std::vector<Segment> segments;
    for (int i = 0; i < 100; ++i) {
        segments.push_back({x(random), y(random), x(random), y(random)});
    }
    for (float width : {1.0f, 5.0f}) {
        pairs.push_back({"StrokeLines100w" + std::to_string(static_cast<int>(width)), 0.5,
                         "cairo_stroke",
                         [segments, width] {
                             for (const Segment& s : segments) {
                                 StrokeLine(screen.Canvas(), s.x1, s.y1, s.x2, s.y2, width, kInk);
                             }
                             Touch();
                         },
                         [segments, width] {
                             CairoSource();
                             cairo_set_line_width(cairo, width);
                             cairo_set_line_cap(cairo, CAIRO_LINE_CAP_BUTT);
                             for (const Segment& s : segments) {
                                 cairo_move_to(cairo, s.x1, s.y1);
                                 cairo_line_to(cairo, s.x2, s.y2);
                                 cairo_stroke(cairo);
                             }
                             CairoTouch();
                         }});
    }
    std::vector<CPointF> polyline;
    for (int i = 0; i <= 200; ++i) {
        polyline.push_back({20 + 3.0f * i, 240 + 150 * static_cast<float>(std::sin(i * 0.3))});
    }
    auto wave = std::make_shared<CPath>();
    wave->MoveTo(polyline[0].x, polyline[0].y);
    for (size_t i = 1; i < polyline.size(); ++i) {
        wave->LineTo(polyline[i].x, polyline[i].y);
    }
    pairs.push_back({"StrokePolyline200Round", 0.5, "cairo_stroke",
                     [wave] {
                         StrokePath(screen.Canvas(), *wave, CStroke{4, CJoin::kRound}, kInk);
                         Touch();
                     },
                     [polyline] {
                         CairoSource();
                         cairo_set_line_width(cairo, 4);
                         cairo_set_line_join(cairo, CAIRO_LINE_JOIN_ROUND);
                         cairo_move_to(cairo, polyline[0].x, polyline[0].y);
                         for (size_t i = 1; i < polyline.size(); ++i) {
                             cairo_line_to(cairo, polyline[i].x, polyline[i].y);
                         }
                         cairo_stroke(cairo);
                         CairoTouch();
                     }});

    // Rotation ---------------------------------------------------------------------------------
    auto sprite = std::make_shared<CImage>();
    sprite->Create(64, 64);
    for (int j = 0; j < 64; ++j) {
        for (int i = 0; i < 64; ++i) {
            sprite->SetPixel(i, j,
                             CColor(static_cast<Uint8>(i * 4), static_cast<Uint8>(j * 4), 128,
                                    (i + j) % 7 == 0 ? 0 : 255));
        }
    }
    SDL_Surface* spriteSurface = SDL_CreateRGBSurfaceWithFormatFrom(
        sprite->GetPixels(), 64, 64, 32, 64 * 4, SDL_PIXELFORMAT_ARGB8888);
    SDL_Texture* spriteTexture = SDL_CreateTextureFromSurface(sdlRenderer, spriteSurface);
    pairs.push_back({"Rotate30Nearest", 0.5, "SDL_RenderCopyEx",
                     [sprite] {
                         BlitTransformed(screen.Canvas(), *sprite, 300, 200,
                                         CBlitOptions().Rotated(30).Blended());
                         Touch();
                     },
                     [spriteTexture] {
                         const SDL_Rect to{300, 200, 64, 64};
                         SDL_RenderCopyEx(sdlRenderer, spriteTexture, nullptr, &to, 30, nullptr,
                                          SDL_FLIP_NONE);
                         SDL_RenderFlush(sdlRenderer);
                         benchmark::DoNotOptimize(sdlSurface->pixels);
                         benchmark::ClobberMemory();
                     }});
    pairs.push_back({"Rotate30Bilinear", 0.5, "rotozoomSurface + blit",
                     [sprite] {
                         BlitTransformed(screen.Canvas(), *sprite, 300, 200,
                                         CBlitOptions().Rotated(30).Smooth().Blended());
                         Touch();
                     },
                     [spriteSurface] {
                         SDL_Surface* turned =
                             rotozoomSurface(spriteSurface, -30, 1.0, SMOOTHING_ON);
                         SDL_Rect to{300, 200, 0, 0};
                         SDL_BlitSurface(turned, nullptr, sdlSurface, &to);
                         SDL_FreeSurface(turned);
                         benchmark::DoNotOptimize(sdlSurface->pixels);
                         benchmark::ClobberMemory();
                     }});

    // Over mode and polygons -------------------------------------------------------------------
    static constexpr CColor kGlass(0x80E05020u);
    pairs.push_back(
        {"FillRectOver", 1.5, "FillRect on Blended()",
         [] { FillRect(screen.Canvas().Over(), 100, 100, 400, 300, kGlass), Touch(); },
         [] { FillRect(screen.Canvas().Blended(), 100, 100, 400, 300, kGlass), Touch(); }});
    std::vector<CPoint> polygon;
    std::vector<Sint16> vx, vy;
    for (const CPointF& p : RandomPolygon(random, 64)) {
        polygon.push_back({static_cast<int>(p.x), static_cast<int>(p.y)});
        vx.push_back(static_cast<Sint16>(p.x));
        vy.push_back(static_cast<Sint16>(p.y));
    }
    pairs.push_back({"FillPolygon64", 0.5, "filledPolygonRGBA",
                     [polygon] {
                         FillPolygon(polygon.data(), static_cast<int>(polygon.size()), kInk);
                         Touch();
                     },
                     [vx, vy] {
                         filledPolygonRGBA(sdlRenderer, vx.data(), vy.data(),
                                           static_cast<int>(vx.size()), kInk.r, kInk.g, kInk.b,
                                           kInk.a);
                         SDL_RenderFlush(sdlRenderer);
                         benchmark::DoNotOptimize(sdlSurface->pixels);
                         benchmark::ClobberMemory();
                     }});
    return pairs;
}

}  // namespace

int main(int argc, char** argv) {
    SDL_setenv("SDL_VIDEODRIVER", "offscreen", 0);
    screen.Init("Quorvel smooth benchmark", kWidth, kHeight);
    screen.CreateBuffer();
    screen.Clear(CColor(0xFF000000u));
    cairoSurface = cairo_image_surface_create_for_data(cairoPixels.data(), CAIRO_FORMAT_ARGB32,
                                                       kWidth, kHeight, kWidth * 4);
    cairo = cairo_create(cairoSurface);
    aggBuffer.attach(aggPixels.data(), kWidth, kHeight, kWidth * 4);
    AggFormat format(aggBuffer);
    agg::renderer_base<AggFormat> base(format);
    agg::renderer_scanline_aa_solid<agg::renderer_base<AggFormat>> solid(base);
    aggFormat = &format;
    aggBase = &base;
    aggSolid = &solid;
    sdlSurface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
    sdlRenderer = SDL_CreateSoftwareRenderer(sdlSurface);
    if (cairo_status(cairo) != CAIRO_STATUS_SUCCESS || sdlRenderer == nullptr) {
        std::fprintf(stderr, "quorvel_smooth_bench: an anchor could not start\n");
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
    PrintRatios(pairs, reporter.Medians(), "operation", 26, 24);
    benchmark::Shutdown();
    cairo_destroy(cairo);
    cairo_surface_destroy(cairoSurface);
    SDL_DestroyRenderer(sdlRenderer);
    SDL_FreeSurface(sdlSurface);
    screen.Destroy();
    return 0;
}
