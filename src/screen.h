// CScreen: the window, its renderer, one texture and the CPU-side pixel buffer shown through it.
//
// There is one global instance, `screen`. Its life runs in a fixed order:
//
//     screen.Init("Title", w, h);   // starts SDL (timer and video), opens the window and renderer
//     screen.CreateBuffer();        // optional: texture and w x h buffer, all 0x00000000
//     ... Clear / SetPixel / GetPixel / Index / Present, any number of times ...
//     screen.Destroy();             // releases everything, and SDL unless audio or gamepads hold
//     it
//
// With a buffer, drawing goes into `pixels` and Present uploads the whole buffer and shows it.
// Without one (direct mode), Clear goes to the renderer and Present only presents.
//
// The scaled set-up replaces Init and CreateBuffer:
//
//     screen.InitScaled("Title", 320, 240, 2, 0);  // a 320 x 240 buffer in a resizable window
//     ... Clear / SetPixel / Present, ToggleFullscreen, WindowToBuffer ...
//     screen.Destroy();
//
// Each Present then shows the buffer centred in the window at the largest whole scale that fits
// (or best fit, with kBestFit), nearest-neighbour, with black bars, sized by the renderer's output
// in pixels, so a HiDPI window is filled as well. sys.Update keeps sys.bufferX / bufferY, the
// mouse in buffer pixels, in step with the window's current layout.
// A failing SDL call ends the process with "Error in CSDL::<Method> : <SDL's text>" on standard
// output and exit status 1 (see csdl.h); nothing is released first. Release is explicit: the
// destructor releases nothing.
#pragma once

#include <SDL.h>

#include <cassert>  // Required for: assert() on pixel coordinates in debug builds
#include <string>   // Required for: std::string, a capture's or a cursor's failure reason

#include "canvas.h"
#include "color.h"
#include "viewport.h"

class CImage;  // image.h: the window's icon and cursor

class CScreen {
public:
    // Types and constants ----------------------------------------------------------------------

    // Options of InitScaled, combined with |.
    static constexpr Uint32 kBestFit = 1 << 0;     // fill the window at any scale, not only whole
    static constexpr Uint32 kVsync = 1 << 1;       // Present waits for the display's refresh
    static constexpr Uint32 kFullscreen = 1 << 2;  // start fullscreen at the desktop's resolution

    // The largest window InitScaled opens, in points on each axis (SDL's own limit).
    static constexpr int kMaxWindowSize = 16384;

    // Construction and set-up ------------------------------------------------------------------

    // No buffer, no SDL objects; nothing is acquired until Init.
    constexpr CScreen() = default;

    // Starts SDL's timer and video subsystems, then opens a shown window of w x h pixels titled
    // `title` where the system places it, with the first renderer that offers acceleration.
    // Once more before Destroy (after Init or InitScaled) is a programming error and fatal:
    // "Error in CScreen::Init : The screen is open already", status 1.
    void Init(const char* title, int w, int h);

    // Creates the ARGB8888 texture and the width x height pixel buffer. Every pixel starts as
    // 0x00000000 (transparent black), not the opaque black of CColor(). An allocation failure is
    // fatal like a failing SDL call: "Error in CScreen::CreateBuffer : Out of memory", status 1.
    // A second call while the buffer exists (InitScaled makes one too) is a programming error
    // and fatal: "Error in CScreen::CreateBuffer : The buffer exists already", status 1.
    void CreateBuffer();

    // Instead of Init and CreateBuffer: starts SDL as Init does, opens a shown, resizable window
    // of w * scale x h * scale points titled `title` (HiDPI allowed), with the first accelerated
    // renderer (and vertical sync with kVsync), and creates the w x h buffer as CreateBuffer does,
    // shown with nearest-neighbour sampling. `opts` is 0 or kBestFit, kVsync, kFullscreen
    // combined. Needs w, h, scale >= 1 and the window at most kMaxWindowSize on each axis;
    // otherwise, before anything is started, fatal: "Error in CScreen::InitScaled : Invalid size
    // <w> x <h> at scale <scale>", status 1. Once more before Destroy, as for Init: "Error in
    // CScreen::InitScaled : The screen is open already", status 1.
    void InitScaled(const char* title, int w, int h, int scale, Uint32 opts);

    // Queries ----------------------------------------------------------------------------------

    // True when there is a buffer to draw into: between CreateBuffer (or InitScaled) and Destroy,
    // with a width and height of at least 1. The drawing operations do nothing otherwise.
    bool HasBuffer() const { return pixels != nullptr && width > 0 && height > 0; }

    // True between InitScaled and Destroy.
    bool IsScaled() const { return scaled; }

    // True while the window is fullscreen (either kind); false without a window.
    bool IsFullscreen() const;

    // The buffer pixel under window point (wx, wy), as the latest layout shows it (see
    // CViewport::ToBuffer): off the picture, coordinates outside the buffer on the same grid.
    // Without the scaled set-up, and not fullscreen, the point itself: the window is the buffer.
    void WindowToBuffer(int wx, int wy, int* bx, int* by) const;

    // The whole buffer as a plain canvas to draw into (see canvas.h); empty without a buffer.
    // Every drawing operation's form without a canvas draws into this one.
    CCanvas Canvas() const { return CCanvas(pixels, width, height, width); }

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
    // Scaled, or an Init window made fullscreen: uploads the whole buffer, lays it out afresh
    // (UpdateLayout), clears the window to opaque black and copies the buffer onto `viewport.rect`,
    // then presents.
    void Present();

    // Scaled (or an Init window made fullscreen): reads the window's size and the renderer's
    // output size and recomputes `viewport`. Otherwise does nothing. Present and sys.Update call
    // it; a caller needs it only to read `viewport` between the two.
    void UpdateLayout();

    // Makes the window fullscreen at the desktop's resolution (true) or windowed again (false);
    // without a window manager (a bare X server) its size may stay as it was. Scaled, the buffer
    // keeps its layout. A window from Init with a buffer is shown while fullscreen as a scaled
    // screen is, at the largest whole scale that fits (at least 1), centred with black bars,
    // nearest-neighbour, and WindowToBuffer and sys.bufferX / bufferY map through that layout;
    // windowed again, it is the buffer pixel for pixel as before. Without a buffer (direct mode)
    // the window only changes its size. Does nothing without a window.
    void SetFullscreen(bool on);

    // SetFullscreen(!IsFullscreen()).
    void ToggleFullscreen();

    // The window's title becomes `title` (UTF-8). Needs a window.
    void SetTitle(const char* title);

    // The window's icon becomes `icon`'s picture, alpha included (the window manager may scale
    // it); an image without pixels leaves the icon as it was. Needs a window. The image may
    // change or go away afterwards.
    void SetIcon(const CImage& icon);

    // The mouse cursor over the window becomes `image`'s picture, alpha included, with the
    // point (hotX, hotY) of the image where the pointer is. Returns false with one line in
    // `reason` (when not null), keeping the cursor as it was, for an image without pixels, a hot
    // spot outside it, or a video driver that cannot make the cursor (SDL's text). The screen
    // keeps the cursor until the next SetCursor, ResetCursor or Destroy; the image may change or
    // go away afterwards. Needs a window.
    bool SetCursor(const CImage& image, int hotX, int hotY, std::string* reason = nullptr);

    // The system's own cursor again; the one SetCursor made is released.
    void ResetCursor();

    // Captures: the presented buffer as an animated PNG file that browsers show, every frame's
    // pixels exact (alpha left out, as the window shows it), each frame shown for the time until
    // the next Present. Encoding runs on a thread of its own (in the browser, inside Present);
    // Present copies the buffer for it. QUORVEL_CAPTURE=FILE in the environment captures a whole
    // run of any program, from Init to Destroy. No key is bound to any of these: a program binds
    // its own.

    // Starts capturing every frame Present shows into the file at `path`, replacing a file
    // there. Needs a buffer. False with one line in `reason` (when not null) if the file cannot
    // be created or a capture runs already. A write that fails later (a full disk) ends the
    // capture, removes the file and says why on standard error; the program runs on.
    bool StartCapture(const char* path, std::string* reason = nullptr);

    // Writes what is left, completes the file and closes it; nothing when no capture runs.
    // Destroy calls it too.
    void StopCapture();

    // True while a capture runs.
    bool IsCapturing() const;

    // Keeps the frames presented during the last `seconds` seconds in memory, at most
    // ceil(seconds x 60) of them (the newest), so that SaveLastSeconds can write them: 4 bytes a
    // pixel a frame, 1.2 MB a frame and 73.7 MB a second at 640 x 480 and 60 frames a second.
    // 0 or less stops keeping and frees them.
    void KeepLastSeconds(double seconds);

    // Writes the kept frames, oldest first, as an animated PNG file at `path`, replacing a file
    // there; the frames stay kept. False with one line in `reason` when none are kept or the file
    // cannot be written (a partial file is removed). Runs on the calling thread.
    bool SaveLastSeconds(const char* path, std::string* reason = nullptr);

    // Release ----------------------------------------------------------------------------------

    // Frees the buffer and its texture (if any), the cursor SetCursor made (if any), destroys
    // renderer and window and ends the
    // screen's hold on SDL (sdl.Quit): SDL shuts down unless `audio` or `gamepads` still hold it,
    // in which case only the timer and video subsystems stop. Init may start the screen again.
    void Destroy();

    // Data -------------------------------------------------------------------------------------
    int width = 0;                     // of the buffer and texture (and window, unless scaled)
    int height = 0;                    // in pixels, the same
    SDL_Window* window = nullptr;      // the window
    SDL_Renderer* renderer = nullptr;  // the window's renderer
    SDL_Texture* texture = nullptr;    // the buffer's texture; exists only together with it
    CColor* pixels = nullptr;          // width x height, row-major, (x, y) at x + y * width
    bool scaled = false;               // set up by InitScaled
    Uint32 options = 0;                // InitScaled's options
    CViewport viewport;                // scaled: where the buffer lies in the window
    SDL_Cursor* cursor = nullptr;      // the cursor SetCursor made, until ResetCursor or Destroy

private:
    bool fitted = false;  // an Init window made fullscreen, laid out as if scaled

    // Init's and InitScaled's common part: starts SDL, records the w x h buffer size, opens the
    // window of windowW x windowH points and its renderer.
    void Open(const char* title, int w, int h, int windowW, int windowH, Uint32 windowFlags,
              Uint32 rendererFlags);

    bool InBuffer(int x, int y) const {
        return pixels != nullptr && x >= 0 && x < width && y >= 0 && y < height;
    }
};

extern CScreen screen;
