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
// and flags) report nothing. The calls of the subsystems a program starts on request (audio and
// game controllers) are unchecked too: they hand SDL's result back, since a missing device is
// no programming error.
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
    // with status 1, whatever standard output is: closed, full, or a pipe whose reader is gone
    // (the line is then lost, and the status is still 1).
    [[noreturn]] void Error(const char* label);
    // The same line for a failure of the framework's own (a bad argument, memory that cannot be
    // had): "Error in <label> : <reason>", then exit status 1. SDL's error text is left alone.
    // On Windows, a program without standard output (a GUI program started from Explorer) shows
    // the line in a message box instead, and exits with status 1 when it is closed; Error too.
    [[noreturn]] void Fatal(const char* label, const char* reason);
    // Unchecked. Returns 0 once the box is closed, negative when it cannot be shown.
    int ShowSimpleMessageBox(Uint32 flags, const char* title, const char* message,
                             SDL_Window* window);
    // Unchecked. Sets the text the next Error reports; `text` is used as it is, never as a format.
    void SetError(const char* text);

    // Set-up and shutdown ----------------------------------------------------------------------
    // SDL is shared by the screen, audio and gamepads, which start and stop in any order. The
    // layer counts who holds SDL: Init holds it (for the screen) until Quit, and each successful
    // InitSubSystem holds it until a QuitSubSystem of the same subsystems. SDL itself is shut down
    // (SDL_Quit) only when its last holder lets go; while others still hold it, a release stops
    // only its own subsystems (SDL_QuitSubSystem). After that last release SDL starts afresh on
    // the next Init or InitSubSystem. The counts describe SDL, which is one per process: they
    // live beside SDL's own state in csdl.cpp, and the layer itself stays without data.

    // Checked: a non-zero status is fatal. Holds SDL with `flags` started until Quit.
    void Init(Uint32 flags);
    // Unchecked. Ends what every Init since the previous Quit holds: SDL_Quit when nothing else
    // holds SDL (also when nothing held it at all), otherwise SDL_QuitSubSystem of each Init's
    // flags.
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

    // The window and the desktop ----------------------------------------------------------------

    // Unchecked.
    void SetWindowTitle(SDL_Window* window, const char* title);
    // Checked: a null surface is fatal. A surface over the caller's pixels, which stay theirs.
    SDL_Surface* CreateRGBSurfaceWithFormatFrom(void* pixels, int width, int height, int depth,
                                                int pitch, Uint32 format);
    // Unchecked.
    void FreeSurface(SDL_Surface* surface);
    // Unchecked.
    void SetWindowIcon(SDL_Window* window, SDL_Surface* icon);
    // Unchecked. Returns null when the video driver cannot make the cursor.
    SDL_Cursor* CreateColorCursor(SDL_Surface* surface, int hot_x, int hot_y);
    // Unchecked.
    void SetCursor(SDL_Cursor* cursor);
    // Unchecked. Returns the system's own cursor, or null without a mouse.
    SDL_Cursor* GetDefaultCursor();
    // Unchecked.
    void FreeCursor(SDL_Cursor* cursor);
    // Checked: a negative result is fatal. Returns SDL_ENABLE or SDL_DISABLE, the cursor's
    // visibility before the call (`toggle` SDL_ENABLE, SDL_DISABLE or SDL_QUERY).
    int ShowCursor(int toggle);
    // Unchecked. Returns SDL's status: 0 on success, -1 where relative mode is not supported.
    int SetRelativeMouseMode(SDL_bool enabled);
    // Unchecked.
    SDL_bool GetRelativeMouseMode();
    // Unchecked. Returns the clipboard's text in memory the caller frees with `free`, "" when it
    // holds none, or null when SDL has no memory for it.
    char* GetClipboardText();
    // Unchecked. Returns SDL's status: 0 on success, negative on failure.
    int SetClipboardText(const char* text);
    // Unchecked. Frees memory SDL handed out (SDL_free).
    void free(void* mem);
    // Unchecked. Returns the directory for the user's files of the program `app` of `org`
    // (created when missing), ending in the path separator, in memory the caller frees with
    // `free`; null when there is none.
    char* GetPrefPath(const char* org, const char* app);

    // Subsystems started on request ------------------------------------------------------------
    // A machine without sound or controllers is normal, so none of the calls below is checked:
    // each returns SDL's own result, and the caller reports a failure with GetError's text.

    // Unchecked. Returns SDL's status: 0 on success, negative on failure. On success SDL is held
    // with `flags` started until a QuitSubSystem of the same flags.
    int InitSubSystem(Uint32 flags);
    // Unchecked. Ends one hold of InitSubSystem(flags): SDL_Quit when it was the last hold on SDL,
    // otherwise SDL_QuitSubSystem(flags). Flags no InitSubSystem holds go to SDL_QuitSubSystem as
    // they are, and release nothing.
    void QuitSubSystem(Uint32 flags);
    // The holds on SDL that the layer counts: Inits not yet ended by Quit, plus successful
    // InitSubSystem calls not yet ended by QuitSubSystem. 0 when SDL is not held.
    int CountHolds() const;
    // Unchecked. Returns the subsystems among `flags` that are started.
    Uint32 WasInit(Uint32 flags);
    // Unchecked. SDL's text about the latest failure.
    const char* GetError();

    // Audio ------------------------------------------------------------------------------------

    // Unchecked. Returns the device's id, or 0 when it cannot be opened.
    SDL_AudioDeviceID OpenAudioDevice(const char* device, int iscapture,
                                      const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
                                      int allowed_changes);
    // Unchecked.
    void CloseAudioDevice(SDL_AudioDeviceID dev);
    // Unchecked.
    void PauseAudioDevice(SDL_AudioDeviceID dev, int pause_on);
    // Unchecked.
    void LockAudioDevice(SDL_AudioDeviceID dev);
    // Unchecked.
    void UnlockAudioDevice(SDL_AudioDeviceID dev);
    // Unchecked. Returns null on failure.
    SDL_RWops* RWFromConstMem(const void* mem, int size);
    // Unchecked. Returns `format` on success, null for a file SDL cannot read.
    SDL_AudioSpec* LoadWAV_RW(SDL_RWops* src, int freesrc, SDL_AudioSpec* format, Uint8** audio_buf,
                              Uint32* audio_len);
    // Unchecked.
    void FreeWAV(Uint8* audio_buf);
    // Unchecked. Returns null for a conversion SDL cannot make.
    SDL_AudioStream* NewAudioStream(SDL_AudioFormat src_format, Uint8 src_channels, int src_rate,
                                    SDL_AudioFormat dst_format, Uint8 dst_channels, int dst_rate);
    // Unchecked. Returns SDL's status: 0 on success, negative on failure.
    int AudioStreamPut(SDL_AudioStream* stream, const void* buf, int len);
    // Unchecked. Returns SDL's status: 0 on success, negative on failure.
    int AudioStreamFlush(SDL_AudioStream* stream);
    // Unchecked. Returns the bytes ready to be read.
    int AudioStreamAvailable(SDL_AudioStream* stream);
    // Unchecked. Returns the bytes read, or negative on failure.
    int AudioStreamGet(SDL_AudioStream* stream, void* buf, int len);
    // Unchecked.
    void FreeAudioStream(SDL_AudioStream* stream);

    // Game controllers -------------------------------------------------------------------------

    // Unchecked. Returns the number of joysticks attached.
    int NumJoysticks();
    // Unchecked. Returns SDL_TRUE when the joystick at `joystick_index` has a controller mapping.
    SDL_bool IsGameController(int joystick_index);
    // Unchecked. Returns the joystick's instance id, or -1 for an index with no joystick.
    SDL_JoystickID JoystickGetDeviceInstanceID(int device_index);
    // Unchecked. Returns null when the controller cannot be opened (it may have gone already).
    SDL_GameController* GameControllerOpen(int joystick_index);
    // Unchecked.
    void GameControllerClose(SDL_GameController* gamecontroller);
    // Unchecked. Returns 1 while the button is held, 0 otherwise.
    Uint8 GameControllerGetButton(SDL_GameController* gamecontroller,
                                  SDL_GameControllerButton button);
    // Unchecked. Returns the axis's value, -32768 ... 32767 (triggers 0 ... 32767).
    Sint16 GameControllerGetAxis(SDL_GameController* gamecontroller, SDL_GameControllerAxis axis);
    // Unchecked. Returns the controller's player index, or -1 when it has none.
    int GameControllerGetPlayerIndex(SDL_GameController* gamecontroller);
    // Unchecked.
    void GameControllerSetPlayerIndex(SDL_GameController* gamecontroller, int player_index);
    // Unchecked. Returns 0 on success, -1 where the controller has no rumble.
    int GameControllerRumble(SDL_GameController* gamecontroller, Uint16 low_frequency_rumble,
                             Uint16 high_frequency_rumble, Uint32 duration_ms);
    // Unchecked. Returns 0 on success, -1 where the controller has no trigger rumble.
    int GameControllerRumbleTriggers(SDL_GameController* gamecontroller, Uint16 left_rumble,
                                     Uint16 right_rumble, Uint32 duration_ms);
};

extern CSDL sdl;
