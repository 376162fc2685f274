// The SDL call layer: every SDL2 call Quorvel makes goes through the one global `sdl`.
//
// Each method wraps the SDL2 function of the same name (CSDL::CreateWindow wraps SDL_CreateWindow)
// and passes its arguments through unchanged and in the same order. Methods for calls that can
// fail check the result: on failure they print
//
//     Error in CSDL::<Method> : <SDL's error text>
//
// on standard output and end the process with exit status 1, releasing nothing. On success the
// creating methods return the new object and the others return nothing. The remaining methods
// (destroying, quitting, delaying, presenting, polling, reading the counters, the window's size
// and flags) report nothing.
//
// On Windows, <windows.h> defines CreateWindow as a macro (CreateWindowA, or CreateWindowW with
// UNICODE), which would rename CSDL::CreateWindow or break its calls. This header declares the
// method under its own name whatever was included before it, and leaves the macro as it found
// it. Where <windows.h> is included (before or after this header), a call to the method is
// written with the macro set aside around it:
//
//     #pragma push_macro("CreateWindow")
//     #undef CreateWindow
//     SDL_Window* window = sdl.CreateWindow("Title", x, y, w, h, flags);
//     #pragma pop_macro("CreateWindow")
//
// (GCC, Clang and MSVC all take these pragmas), or with #undef CreateWindow alone where Win32's
// own CreateWindow is not used. CScreen::Init makes that call itself, so most programs never do.
#pragma once

#include <SDL.h>

class CSDL {
public:
    // Fatal error ------------------------------------------------------------------------------

    // Prints "Error in <label> : <SDL_GetError()>" and a newline on standard output, then exits
    // with status 1.
    [[noreturn]] void Error(const char* label);
    // Unchecked. Sets the text the next Error reports; `text` is used as it is, never as a format.
    void SetError(const char* text);

    // Set-up and shutdown ----------------------------------------------------------------------

    // Checked: a non-zero status is fatal.
    void Init(Uint32 flags);
    // Unchecked.
    void Quit();

    // Window and renderer ----------------------------------------------------------------------

    // Checked: a null window is fatal.
#pragma push_macro("CreateWindow")
#undef CreateWindow
    SDL_Window* CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags);
#pragma pop_macro("CreateWindow")
    // Unchecked.
    void DestroyWindow(SDL_Window* window);
    // Checked: a null renderer is fatal.
    SDL_Renderer* CreateRenderer(SDL_Window* window, int index, Uint32 flags);
    // Unchecked.
    void DestroyRenderer(SDL_Renderer* renderer);

    // Drawing ----------------------------------------------------------------------------------

    // Checked: a non-zero status is fatal.
    void SetRenderDrawColor(SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a);
    // Checked: a non-zero status is fatal.
    void RenderClear(SDL_Renderer* renderer);
    // Unchecked.
    void RenderPresent(SDL_Renderer* renderer);

    // Textures ---------------------------------------------------------------------------------

    // Checked: a null texture is fatal.
    SDL_Texture* CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h);
    // Checked: a non-zero status is fatal.
    void UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch);
    // Checked: a non-zero status is fatal.
    void RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* src,
                    const SDL_Rect* dst);
    // Unchecked.
    void DestroyTexture(SDL_Texture* texture);

    // Events and time --------------------------------------------------------------------------

    // Unchecked. Returns SDL's result: 1 when an event was stored in *event, 0 when the queue
    // is empty.
    int PollEvent(SDL_Event* event);
    // Unchecked.
    void Delay(Uint32 ms);
    // Unchecked.
    Uint64 GetPerformanceCounter();
    // Unchecked.
    Uint64 GetPerformanceFrequency();

    // Scaled and resizable windows -------------------------------------------------------------

    // Unchecked. Stores the window's size in points, the unit of mouse coordinates.
    void GetWindowSize(SDL_Window* window, int* w, int* h);
    // Unchecked. Returns the window's SDL_WindowFlags.
    Uint32 GetWindowFlags(SDL_Window* window);
    // Checked: a non-zero status is fatal. `flags` is 0 (windowed), SDL_WINDOW_FULLSCREEN or
    // SDL_WINDOW_FULLSCREEN_DESKTOP.
    void SetWindowFullscreen(SDL_Window* window, Uint32 flags);
    // Checked: a non-zero status is fatal. Stores the size in pixels of what the renderer draws
    // on, which differs from the window's size on a HiDPI screen.
    void GetRendererOutputSize(SDL_Renderer* renderer, int* w, int* h);
    // Checked: a non-zero status is fatal.
    void SetTextureScaleMode(SDL_Texture* texture, SDL_ScaleMode scaleMode);
};

extern CSDL sdl;
