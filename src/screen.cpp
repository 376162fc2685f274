#include "screen.h"

#include <cstddef>  // Required for: std::size_t
#include <cstdint>  // Required for: std::int64_t
#include <cstdio>   // Required for: snprintf(), fprintf()
#include <cstdlib>  // Required for: getenv(), QUORVEL_CAPTURE
#include <cstring>  // Required for: memset()
#include <new>      // Required for: std::nothrow

#include "csdl.h"
#if QUORVEL_HAS_PNG
#include "capture.h"  // Required for: the animated captures, written through zlib
#endif
#include "fill.h"    // Required for: FillColors(), the buffer's clear
#include "image.h"   // Required for: CImage, the icon's and the cursor's pictures
#include "replay.h"  // Required for: QUORVEL_RECORD and QUORVEL_REPLAY, and the frames' hashes

CScreen screen;

namespace {

std::size_t PixelCount(const CScreen& s) {
    // Converting before multiplying keeps the product out of int: 50000 x 50000 = 2,500,000,000
    // exceeds a 32-bit int.
    return static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height);
}

}  // namespace

void CScreen::Open(const char* title, int w, int h, int windowW, int windowH, Uint32 windowFlags,
                   Uint32 rendererFlags) {
    replay.Begin(w, h);  // before SDL starts: a recording that cannot be replayed is refused
    sdl.Init(SDL_INIT_TIMER | SDL_INIT_VIDEO);
    width = w;
    height = h;
    window = sdl.CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, windowW,
                              windowH, windowFlags);
    renderer = sdl.CreateRenderer(window, -1, rendererFlags);
    const char* path = std::getenv("QUORVEL_CAPTURE");
    std::string reason;
    if (path != nullptr && *path != '\0' && !StartCapture(path, &reason)) {
        std::fprintf(stderr, "capture: %s\n", reason.c_str());
    }
}

void CScreen::Init(const char* title, int w, int h) {
    if (window != nullptr) {
        sdl.Fatal("CScreen::Init", "The screen is open already");
    }
    Open(title, w, h, w, h, SDL_WINDOW_SHOWN, SDL_RENDERER_ACCELERATED);
}

void CScreen::CreateBuffer() {
    if (pixels != nullptr) {
        sdl.Fatal("CScreen::CreateBuffer", "The buffer exists already");
    }
    texture = sdl.CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width,
                                height);
    const std::size_t count = PixelCount(*this);
    pixels = new (std::nothrow) CColor[count];
    if (pixels == nullptr) {
        sdl.Fatal("CScreen::CreateBuffer", "Out of memory");
    }
    std::memset(static_cast<void*>(pixels), 0, count * sizeof(CColor));
}

void CScreen::InitScaled(const char* title, int w, int h, int scale, Uint32 opts) {
    const std::int64_t windowW = std::int64_t{w} * scale;
    const std::int64_t windowH = std::int64_t{h} * scale;
    if (w < 1 || h < 1 || scale < 1 || windowW > kMaxWindowSize || windowH > kMaxWindowSize) {
        char text[96];
        std::snprintf(text, sizeof text, "Invalid size %d x %d at scale %d", w, h, scale);
        sdl.Fatal("CScreen::InitScaled", text);
    }
    if (window != nullptr) {
        sdl.Fatal("CScreen::InitScaled", "The screen is open already");
    }
    Uint32 windowFlags = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if ((opts & kFullscreen) != 0) {
        windowFlags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    Uint32 rendererFlags = SDL_RENDERER_ACCELERATED;
    if ((opts & kVsync) != 0) {
        rendererFlags |= SDL_RENDERER_PRESENTVSYNC;
    }
    Open(title, w, h, static_cast<int>(windowW), static_cast<int>(windowH), windowFlags,
         rendererFlags);
    CreateBuffer();
    sdl.SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    scaled = true;
    options = opts;
    UpdateLayout();
}

bool CScreen::IsFullscreen() const {
    return window != nullptr && (sdl.GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
}

void CScreen::WindowToBuffer(int wx, int wy, int* bx, int* by) const {
    if (!scaled && !fitted) {
        *bx = wx;
        *by = wy;
        return;
    }
    viewport.ToBuffer(wx, wy, bx, by);
}

void CScreen::UpdateLayout() {
    if (!scaled && !fitted) {
        return;
    }
    int windowW = 0;
    int windowH = 0;
    int outputW = 0;
    int outputH = 0;
    sdl.GetWindowSize(window, &windowW, &windowH);
    sdl.GetRendererOutputSize(renderer, &outputW, &outputH);
    const CViewport::Mode mode =
        (options & kBestFit) != 0 ? CViewport::kBestFit : CViewport::kInteger;
    viewport.Fit(width, height, windowW, windowH, outputW, outputH, mode);
}

void CScreen::SetFullscreen(bool on) {
    if (window == nullptr) {
        return;
    }
    sdl.SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if (!scaled) {
        fitted = on && pixels != nullptr;  // laid out as a scaled screen while fullscreen
        if (fitted) {
            sdl.SetTextureScaleMode(texture, SDL_ScaleModeNearest);
        }
        UpdateLayout();
    }
}

void CScreen::ToggleFullscreen() {
    SetFullscreen(!IsFullscreen());
}

namespace {

// A surface over the image's pixels, for SDL calls that only read them (and copy what they
// keep): SDL's surface type has no const form, hence the cast.
SDL_Surface* SurfaceOf(const CImage& image) {
    return sdl.CreateRGBSurfaceWithFormatFrom(
        const_cast<CColor*>(image.GetPixels()), image.GetWidth(), image.GetHeight(), 32,
        image.GetWidth() * static_cast<int>(sizeof(CColor)), SDL_PIXELFORMAT_ARGB8888);
}

}  // namespace

void CScreen::SetTitle(const char* title) {
    sdl.SetWindowTitle(window, title);
}

void CScreen::SetIcon(const CImage& icon) {
    if (!icon.HasPixels()) {
        return;
    }
    SDL_Surface* const surface = SurfaceOf(icon);
    sdl.SetWindowIcon(window, surface);
    sdl.FreeSurface(surface);
}

bool CScreen::SetCursor(const CImage& image, int hotX, int hotY, std::string* reason) {
    const auto fail = [reason](const std::string& why) {
        if (reason != nullptr) {
            *reason = "cursor: " + why;
        }
        return false;
    };
    if (!image.HasPixels()) {
        return fail("the image has no pixels");
    }
    if (hotX < 0 || hotX >= image.GetWidth() || hotY < 0 || hotY >= image.GetHeight()) {
        return fail("hot spot (" + std::to_string(hotX) + ", " + std::to_string(hotY) +
                    ") outside the " + std::to_string(image.GetWidth()) + " x " +
                    std::to_string(image.GetHeight()) + " image");
    }
    SDL_Surface* const surface = SurfaceOf(image);
    SDL_Cursor* const made = sdl.CreateColorCursor(surface, hotX, hotY);
    sdl.FreeSurface(surface);
    if (made == nullptr) {
        return fail(sdl.GetError());
    }
    sdl.SetCursor(made);
    if (cursor != nullptr) {
        sdl.FreeCursor(cursor);
    }
    cursor = made;
    return true;
}

void CScreen::ResetCursor() {
    if (cursor != nullptr) {
        sdl.SetCursor(sdl.GetDefaultCursor());
        sdl.FreeCursor(cursor);
        cursor = nullptr;
    }
}

void CScreen::Clear(CColor c) {
    if (pixels != nullptr) {
        FillColors(pixels, PixelCount(*this), c);
        return;
    }
    sdl.SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
    sdl.RenderClear(renderer);
}

void CScreen::Present() {
    replay.Frame(pixels, width, height);  // does nothing unless recording or replaying
#if QUORVEL_HAS_PNG
    capture.Frame(pixels, width, height);  // nor this unless capturing or keeping frames
#endif
    if (scaled || fitted) {
        sdl.UpdateTexture(texture, nullptr, pixels, width * static_cast<int>(sizeof(CColor)));
        UpdateLayout();
        sdl.SetRenderDrawColor(renderer, 0, 0, 0, 255);
        sdl.RenderClear(renderer);
        sdl.RenderCopy(renderer, texture, nullptr, &viewport.rect);
        sdl.RenderPresent(renderer);
        return;
    }
    if (pixels != nullptr) {
        sdl.UpdateTexture(texture, nullptr, pixels, width * static_cast<int>(sizeof(CColor)));
        sdl.RenderCopy(renderer, texture, nullptr, nullptr);
    }
    sdl.RenderPresent(renderer);
}

void CScreen::Destroy() {
    replay.End();
    StopCapture();
    KeepLastSeconds(0.0);
    ResetCursor();
    if (pixels != nullptr) {
        delete[] pixels;
        pixels = nullptr;
        sdl.DestroyTexture(texture);
        texture = nullptr;
    }
    sdl.DestroyRenderer(renderer);
    renderer = nullptr;
    sdl.DestroyWindow(window);
    window = nullptr;
    scaled = false;
    fitted = false;
    options = 0;
    viewport = CViewport();
    sdl.Quit();
}

bool CScreen::StartCapture(const char* path, std::string* reason) {
#if QUORVEL_HAS_PNG
    return capture.Start(path, width, height, reason);
#else
    if (reason != nullptr) {
        *reason = std::string(path) + ": this build has no zlib, which captures need";
    }
    return false;
#endif
}

void CScreen::StopCapture() {
#if QUORVEL_HAS_PNG
    capture.Stop();
#endif
}

bool CScreen::IsCapturing() const {
#if QUORVEL_HAS_PNG
    return capture.IsCapturing();
#else
    return false;
#endif
}

void CScreen::KeepLastSeconds(double seconds) {
#if QUORVEL_HAS_PNG
    capture.Keep(seconds);
#else
    (void)seconds;
#endif
}

bool CScreen::SaveLastSeconds(const char* path, std::string* reason) {
#if QUORVEL_HAS_PNG
    return capture.SaveKept(path, width, height, reason);
#else
    if (reason != nullptr) {
        *reason = std::string(path) + ": this build has no zlib, which captures need";
    }
    return false;
#endif
}
