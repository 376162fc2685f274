#include "screen.h"

#include <cstddef>  // Required for: std::size_t
#include <cstring>  // Required for: memset()
#include <new>      // Required for: std::nothrow

CScreen screen;

namespace {

std::size_t PixelCount(const CScreen& s) {
    return static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height);
}

}  // namespace

void CScreen::Init(const char* title, int w, int h) {
    sdl.Init(SDL_INIT_TIMER | SDL_INIT_VIDEO);
    width = w;
    height = h;
    window = sdl.CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                              SDL_WINDOW_SHOWN);
    renderer = sdl.CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
}

void CScreen::CreateBuffer() {
    texture = sdl.CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width,
                                height);
    const std::size_t count = PixelCount(*this);
    pixels = new (std::nothrow) CColor[count];
    if (pixels == nullptr) {
        sdl.SetError("Out of memory");
        sdl.Error("CScreen::CreateBuffer");
    }
    std::memset(static_cast<void*>(pixels), 0, count * sizeof(CColor));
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
    if (pixels != nullptr) {
        sdl.UpdateTexture(texture, nullptr, pixels, width * static_cast<int>(sizeof(CColor)));
        sdl.RenderCopy(renderer, texture, nullptr, nullptr);
    }
    sdl.RenderPresent(renderer);
}

void CScreen::Destroy() {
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
    sdl.Quit();
}
