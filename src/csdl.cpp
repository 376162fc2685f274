#include "csdl.h"

#include <cstdio>   // Required for: printf()
#include <cstdlib>  // Required for: exit()

CSDL sdl;

void CSDL::Error(const char* label) {
    std::printf("Error in %s : %s\n", label, SDL_GetError());
    std::exit(1);  // flushes standard output on the way out
}

void CSDL::SetError(const char* text) {
    SDL_SetError("%s", text);
}

void CSDL::Init(Uint32 flags) {
    if (SDL_Init(flags) != 0) {
        Error("CSDL::Init");
    }
}

void CSDL::Quit() {
    SDL_Quit();
}

// Set apart from <windows.h>'s CreateWindow macro, should a Windows header ever bring it here.
#pragma push_macro("CreateWindow")
#undef CreateWindow
SDL_Window* CSDL::CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
    SDL_Window* window = SDL_CreateWindow(title, x, y, w, h, flags);
    if (window == nullptr) {
        Error("CSDL::CreateWindow");
    }
    return window;
}
#pragma pop_macro("CreateWindow")

void CSDL::DestroyWindow(SDL_Window* window) {
    SDL_DestroyWindow(window);
}

SDL_Renderer* CSDL::CreateRenderer(SDL_Window* window, int index, Uint32 flags) {
    SDL_Renderer* renderer = SDL_CreateRenderer(window, index, flags);
    if (renderer == nullptr) {
        Error("CSDL::CreateRenderer");
    }
    return renderer;
}

void CSDL::DestroyRenderer(SDL_Renderer* renderer) {
    SDL_DestroyRenderer(renderer);
}

void CSDL::SetRenderDrawColor(SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
    if (SDL_SetRenderDrawColor(renderer, r, g, b, a) != 0) {
        Error("CSDL::SetRenderDrawColor");
    }
}

void CSDL::RenderClear(SDL_Renderer* renderer) {
    if (SDL_RenderClear(renderer) != 0) {
        Error("CSDL::RenderClear");
    }
}

void CSDL::RenderPresent(SDL_Renderer* renderer) {
    SDL_RenderPresent(renderer);
}

SDL_Texture* CSDL::CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h) {
    SDL_Texture* texture = SDL_CreateTexture(renderer, format, access, w, h);
    if (texture == nullptr) {
        Error("CSDL::CreateTexture");
    }
    return texture;
}

void CSDL::UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels,
                         int pitch) {
    if (SDL_UpdateTexture(texture, rect, pixels, pitch) != 0) {
        Error("CSDL::UpdateTexture");
    }
}

void CSDL::RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* src,
                      const SDL_Rect* dst) {
    if (SDL_RenderCopy(renderer, texture, src, dst) != 0) {
        Error("CSDL::RenderCopy");
    }
}

void CSDL::DestroyTexture(SDL_Texture* texture) {
    SDL_DestroyTexture(texture);
}

int CSDL::PollEvent(SDL_Event* event) {
    return SDL_PollEvent(event);
}

void CSDL::Delay(Uint32 ms) {
    SDL_Delay(ms);
}

Uint64 CSDL::GetPerformanceCounter() {
    return SDL_GetPerformanceCounter();
}

Uint64 CSDL::GetPerformanceFrequency() {
    return SDL_GetPerformanceFrequency();
}

void CSDL::GetWindowSize(SDL_Window* window, int* w, int* h) {
    SDL_GetWindowSize(window, w, h);
}

Uint32 CSDL::GetWindowFlags(SDL_Window* window) {
    return SDL_GetWindowFlags(window);
}

void CSDL::SetWindowFullscreen(SDL_Window* window, Uint32 flags) {
    if (SDL_SetWindowFullscreen(window, flags) != 0) {
        Error("CSDL::SetWindowFullscreen");
    }
}

void CSDL::GetRendererOutputSize(SDL_Renderer* renderer, int* w, int* h) {
    if (SDL_GetRendererOutputSize(renderer, w, h) != 0) {
        Error("CSDL::GetRendererOutputSize");
    }
}

void CSDL::SetTextureScaleMode(SDL_Texture* texture, SDL_ScaleMode scaleMode) {
    if (SDL_SetTextureScaleMode(texture, scaleMode) != 0) {
        Error("CSDL::SetTextureScaleMode");
    }
}
