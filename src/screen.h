// CScreen: the window, its renderer, one texture and the CPU-side pixel buffer shown through it.
//
// There is one global instance, `screen`. Its life runs in a fixed order:
//
//     screen.Init("Title", w, h);   // starts SDL (timer and video), opens the window and renderer
//     screen.CreateBuffer();        // optional: texture and w x h buffer, all 0x00000000
//     ... Clear / SetPixel / GetPixel / Index / Present, any number of times ...
//     screen.Destroy();             // releases everything and shuts SDL down
//
// With a buffer, drawing goes into `pixels` and Present uploads the whole buffer and shows it.
// Without one (direct mode), Clear goes to the renderer and Present only presents.
// A failing SDL call ends the process with "Error in CSDL::<Method> : <SDL's text>" on standard
// output and exit status 1 (see csdl.h); nothing is released first. Release is explicit: the
// destructor releases nothing.
#pragma once

#include <SDL.h>

#include <cassert>  // Required for: assert() on pixel coordinates in debug builds

#include "color.h"
#include "csdl.h"

class CScreen {
public:
    // Construction and set-up ------------------------------------------------------------------

    // No buffer, no SDL objects; nothing is acquired until Init.
    constexpr CScreen() = default;

    // Starts SDL's timer and video subsystems, then opens a shown window of w x h pixels titled
    // `title` where the system places it, with the first renderer that offers acceleration.
    void Init(const char* title, int w, int h);

    // Creates the ARGB8888 texture and the width x height pixel buffer. Every pixel starts as
    // 0x00000000 (transparent black), not the opaque black of CColor(). An allocation failure is
    // fatal like a failing SDL call: "Error in CScreen::CreateBuffer : Out of memory", status 1.
    void CreateBuffer();

    // Queries ----------------------------------------------------------------------------------

    // The buffer index of pixel (x, y): x + y * width. Coordinates are not checked.
    int Index(int x, int y) const { return x + y * width; }

    // The pixel at (x, y). Needs a buffer and 0 <= x < width, 0 <= y < height; checked by an
    // assertion in debug builds only.
    CColor GetPixel(int x, int y) const {
        assert(InBuffer(x, y));
        return pixels[Index(x, y)];
    }

    // Operations -------------------------------------------------------------------------------

    // Sets the pixel at (x, y) to c, alpha stored as it is. Same preconditions as GetPixel.
    void SetPixel(int x, int y, CColor c) {
        assert(InBuffer(x, y));
        pixels[Index(x, y)] = c;
    }

    // With a buffer: every pixel becomes c and the renderer is not touched.
    // Without one: the renderer's draw colour becomes c and the render target is cleared.
    void Clear(CColor c);

    // With a buffer: uploads the whole buffer to the texture and copies it onto the whole window.
    // In both modes it then presents the frame.
    void Present();

    // Release ----------------------------------------------------------------------------------

    // Frees the buffer and its texture (if any), destroys renderer and window and shuts SDL down.
    // The screen is not used again afterwards.
    void Destroy();

    // Data -------------------------------------------------------------------------------------
    int width = 0;                     // of window, texture and buffer, in pixels
    int height = 0;                    // in pixels
    SDL_Window* window = nullptr;      // the window
    SDL_Renderer* renderer = nullptr;  // the window's renderer
    SDL_Texture* texture = nullptr;    // the buffer's texture; exists only together with it
    CColor* pixels = nullptr;          // width x height, row-major, (x, y) at x + y * width

private:
    bool InBuffer(int x, int y) const {
        return pixels != nullptr && x >= 0 && x < width && y >= 0 && y < height;
    }
};

extern CScreen screen;
