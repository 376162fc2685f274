#include "csdl.h"

#include <csignal>  // Required for: signal(), SIGPIPE where the system has it
#include <cstdio>   // Required for: printf()
#include <cstdlib>  // Required for: exit()

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>  // Required for: GetStdHandle(), whether a GUI program has standard output
#endif

CSDL sdl;

// SDL keeps one latest error text per thread, so this has to run straight after the failed call,
// before another SDL call can replace the text.
void CSDL::Error(const char* label) {
    Fatal(label, SDL_GetError());
}

void CSDL::Fatal(const char* label, const char* reason) {
#if defined(SIGPIPE)
    // Standard output may be a pipe no one reads any more; writing to it must not end the
    // process by that signal (status 141 in a shell) before it exits with its own status.
    std::signal(SIGPIPE, SIG_IGN);
#endif
#if defined(_WIN32)
    // A GUI program started from Explorer has no standard output: the line goes to a message box
    // then, so that it is not lost.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) {
        char line[512];
        std::snprintf(line, sizeof line, "Error in %s : %s", label, reason);
        ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Error", line, nullptr);
        std::exit(1);
    }
#endif
    std::printf("Error in %s : %s\n", label, reason);
    std::exit(1);  // flushes standard output on the way out
}

int CSDL::ShowSimpleMessageBox(Uint32 flags, const char* title, const char* message,
                               SDL_Window* window) {
    return SDL_ShowSimpleMessageBox(flags, title, message, window);
}

// The "%s" keeps percent signs literal: the text "50%d" is stored as those four characters instead
// of making SDL read an argument that was not passed.
void CSDL::SetError(const char* text) {
    SDL_SetError("%s", text);
}

namespace {

// Adds `step` to the count of every flag bit set in `flags`.
void CountBits(int (&counts)[32], Uint32 flags, int step) {
    for (int bit = 0; bit < 32; ++bit) {
        if ((flags >> bit & 1u) != 0) {
            counts[bit] += step;
        }
    }
}

// Who holds SDL, one count per process as SDL itself is.
int inits = 0;                // Inits not yet ended by Quit
int initHolds[32] = {};       // of those, the ones that started each of SDL's 32 flag bits
int subsystemHolds[32] = {};  // holds by InitSubSystem, for each flag bit

// Ends every hold: SDL_Quit, and nothing counted any more.
void QuitAll() {
    SDL_Quit();
    inits = 0;
    for (int bit = 0; bit < 32; ++bit) {
        initHolds[bit] = 0;
        subsystemHolds[bit] = 0;
    }
}

}  // namespace

void CSDL::Init(Uint32 flags) {
    if (SDL_Init(flags) != 0) {
        Error("CSDL::Init");
    }
    ++inits;
    CountBits(initHolds, flags, 1);
}

void CSDL::Quit() {
    bool othersHold = false;
    for (int holds : subsystemHolds) {
        othersHold = othersHold || holds > 0;
    }
    if (!othersHold) {
        QuitAll();
        return;
    }
    // SDL counts each subsystem's starts: end as many as the Inits made, and no more.
    for (;;) {
        Uint32 flags = 0;
        for (int bit = 0; bit < 32; ++bit) {
            if (initHolds[bit] > 0) {
                flags |= Uint32{1} << bit;
                --initHolds[bit];
            }
        }
        if (flags == 0) {
            break;
        }
        SDL_QuitSubSystem(flags);
    }
    inits = 0;
}

int CSDL::CountHolds() const {
    int holds = inits;
    for (int bit = 0; bit < 32; ++bit) {
        holds += subsystemHolds[bit];
    }
    return holds;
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

// Fills the whole target with the colour last given to SetRenderDrawColor, so that call comes
// first.
void CSDL::RenderClear(SDL_Renderer* renderer) {
    if (SDL_RenderClear(renderer) != 0) {
        Error("CSDL::RenderClear");
    }
}

// The back buffer's contents are undefined after presenting, so each frame is drawn in full again.
void CSDL::RenderPresent(SDL_Renderer* renderer) {
    SDL_RenderPresent(renderer);
}

// The texture belongs to its renderer: destroying the renderer frees it too, so DestroyTexture has
// to come before DestroyRenderer.
SDL_Texture* CSDL::CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h) {
    SDL_Texture* texture = SDL_CreateTexture(renderer, format, access, w, h);
    if (texture == nullptr) {
        Error("CSDL::CreateTexture");
    }
    return texture;
}

// `pitch` is the bytes from one row to the next, not pixels: rows of 320 four-byte pixels, packed
// tightly, need 1280. A null `rect` updates the whole texture.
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

// Takes one event per call, so a caller loops until it gets 0 to empty the queue.
int CSDL::PollEvent(SDL_Event* event) {
    return SDL_PollEvent(event);
}

void CSDL::Delay(Uint32 ms) {
    SDL_Delay(ms);
}

// Only differences between two readings mean anything; divided by GetPerformanceFrequency they
// give seconds. At 10000000 ticks per second, a difference of 5000000 is 0.5 s.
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

// The window and the desktop ---------------------------------------------------------------------

void CSDL::SetWindowTitle(SDL_Window* window, const char* title) {
    SDL_SetWindowTitle(window, title);
}

SDL_Surface* CSDL::CreateRGBSurfaceWithFormatFrom(void* pixels, int width, int height, int depth,
                                                  int pitch, Uint32 format) {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels, width, height, depth, pitch, format);
    if (surface == nullptr) {
        Error("CSDL::CreateRGBSurfaceWithFormatFrom");
    }
    return surface;
}

void CSDL::FreeSurface(SDL_Surface* surface) {
    SDL_FreeSurface(surface);
}

void CSDL::SetWindowIcon(SDL_Window* window, SDL_Surface* icon) {
    SDL_SetWindowIcon(window, icon);
}

SDL_Cursor* CSDL::CreateColorCursor(SDL_Surface* surface, int hot_x, int hot_y) {
    return SDL_CreateColorCursor(surface, hot_x, hot_y);
}

void CSDL::SetCursor(SDL_Cursor* cursor) {
    SDL_SetCursor(cursor);
}

SDL_Cursor* CSDL::GetDefaultCursor() {
    return SDL_GetDefaultCursor();
}

void CSDL::FreeCursor(SDL_Cursor* cursor) {
    SDL_FreeCursor(cursor);
}

int CSDL::ShowCursor(int toggle) {
    const int result = SDL_ShowCursor(toggle);
    if (result < 0) {
        Error("CSDL::ShowCursor");
    }
    return result;
}

int CSDL::SetRelativeMouseMode(SDL_bool enabled) {
    return SDL_SetRelativeMouseMode(enabled);
}

SDL_bool CSDL::GetRelativeMouseMode() {
    return SDL_GetRelativeMouseMode();
}

char* CSDL::GetClipboardText() {
    return SDL_GetClipboardText();
}

int CSDL::SetClipboardText(const char* text) {
    return SDL_SetClipboardText(text);
}

void CSDL::free(void* mem) {
    SDL_free(mem);
}

char* CSDL::GetPrefPath(const char* org, const char* app) {
    return SDL_GetPrefPath(org, app);
}

// Subsystems started on request ------------------------------------------------------------------

int CSDL::InitSubSystem(Uint32 flags) {
    const int status = SDL_InitSubSystem(flags);
    if (status == 0) {
        CountBits(subsystemHolds, flags, 1);
    }
    return status;
}

void CSDL::QuitSubSystem(Uint32 flags) {
    Uint32 held = 0;
    for (int bit = 0; bit < 32; ++bit) {
        if ((flags >> bit & 1u) != 0 && subsystemHolds[bit] > 0) {
            held |= Uint32{1} << bit;
        }
    }
    CountBits(subsystemHolds, held, -1);
    if (held != 0 && CountHolds() == 0) {
        QuitAll();
        return;
    }
    SDL_QuitSubSystem(flags);
}

Uint32 CSDL::WasInit(Uint32 flags) {
    return SDL_WasInit(flags);
}

// A success does not clear the text, so it tells something only after a call has reported failure.
const char* CSDL::GetError() {
    return SDL_GetError();
}

// Audio ------------------------------------------------------------------------------------------

SDL_AudioDeviceID CSDL::OpenAudioDevice(const char* device, int iscapture,
                                        const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
                                        int allowed_changes) {
    return SDL_OpenAudioDevice(device, iscapture, desired, obtained, allowed_changes);
}

void CSDL::CloseAudioDevice(SDL_AudioDeviceID dev) {
    SDL_CloseAudioDevice(dev);
}

// A newly opened device is paused; `pause_on` = 0 starts playback.
void CSDL::PauseAudioDevice(SDL_AudioDeviceID dev, int pause_on) {
    SDL_PauseAudioDevice(dev, pause_on);
}

// Holds off the device's audio callback until UnlockAudioDevice, so data shared with it can be
// changed; a long hold can make the sound drop out.
void CSDL::LockAudioDevice(SDL_AudioDeviceID dev) {
    SDL_LockAudioDevice(dev);
}

void CSDL::UnlockAudioDevice(SDL_AudioDeviceID dev) {
    SDL_UnlockAudioDevice(dev);
}

// The bytes are not copied, so `mem` has to outlive the returned stream.
SDL_RWops* CSDL::RWFromConstMem(const void* mem, int size) {
    return SDL_RWFromConstMem(mem, size);
}

// A non-zero `freesrc` closes `src` even when loading fails. On success the buffer is SDL's
// allocation and goes back through FreeWAV.
SDL_AudioSpec* CSDL::LoadWAV_RW(SDL_RWops* src, int freesrc, SDL_AudioSpec* format,
                                Uint8** audio_buf, Uint32* audio_len) {
    return SDL_LoadWAV_RW(src, freesrc, format, audio_buf, audio_len);
}

void CSDL::FreeWAV(Uint8* audio_buf) {
    SDL_FreeWAV(audio_buf);
}

SDL_AudioStream* CSDL::NewAudioStream(SDL_AudioFormat src_format, Uint8 src_channels, int src_rate,
                                      SDL_AudioFormat dst_format, Uint8 dst_channels,
                                      int dst_rate) {
    return SDL_NewAudioStream(src_format, src_channels, src_rate, dst_format, dst_channels,
                              dst_rate);
}

int CSDL::AudioStreamPut(SDL_AudioStream* stream, const void* buf, int len) {
    return SDL_AudioStreamPut(stream, buf, len);
}

// Converts what the stream was holding back for more input; without it the end of a sound may
// never become available.
int CSDL::AudioStreamFlush(SDL_AudioStream* stream) {
    return SDL_AudioStreamFlush(stream);
}

int CSDL::AudioStreamAvailable(SDL_AudioStream* stream) {
    return SDL_AudioStreamAvailable(stream);
}

int CSDL::AudioStreamGet(SDL_AudioStream* stream, void* buf, int len) {
    return SDL_AudioStreamGet(stream, buf, len);
}

void CSDL::FreeAudioStream(SDL_AudioStream* stream) {
    SDL_FreeAudioStream(stream);
}

// Game controllers -------------------------------------------------------------------------------

int CSDL::NumJoysticks() {
    return SDL_NumJoysticks();
}

SDL_bool CSDL::IsGameController(int joystick_index) {
    return SDL_IsGameController(joystick_index);
}

// Device indices can shift when a joystick is attached or removed, while the instance id stays
// with it as long as it is connected.
SDL_JoystickID CSDL::JoystickGetDeviceInstanceID(int device_index) {
    return SDL_JoystickGetDeviceInstanceID(device_index);
}

SDL_GameController* CSDL::GameControllerOpen(int joystick_index) {
    return SDL_GameControllerOpen(joystick_index);
}

void CSDL::GameControllerClose(SDL_GameController* gamecontroller) {
    SDL_GameControllerClose(gamecontroller);
}

// Reads the state SDL stored at its last event update, so it stays the same until events are
// pumped, as PollEvent does.
Uint8 CSDL::GameControllerGetButton(SDL_GameController* gamecontroller,
                                    SDL_GameControllerButton button) {
    return SDL_GameControllerGetButton(gamecontroller, button);
}

Sint16 CSDL::GameControllerGetAxis(SDL_GameController* gamecontroller,
                                   SDL_GameControllerAxis axis) {
    return SDL_GameControllerGetAxis(gamecontroller, axis);
}

int CSDL::GameControllerGetPlayerIndex(SDL_GameController* gamecontroller) {
    return SDL_GameControllerGetPlayerIndex(gamecontroller);
}

void CSDL::GameControllerSetPlayerIndex(SDL_GameController* gamecontroller, int player_index) {
    SDL_GameControllerSetPlayerIndex(gamecontroller, player_index);
}

int CSDL::GameControllerRumble(SDL_GameController* gamecontroller, Uint16 low_frequency_rumble,
                               Uint16 high_frequency_rumble, Uint32 duration_ms) {
    return SDL_GameControllerRumble(gamecontroller, low_frequency_rumble, high_frequency_rumble,
                                    duration_ms);
}

int CSDL::GameControllerRumbleTriggers(SDL_GameController* gamecontroller, Uint16 left_rumble,
                                       Uint16 right_rumble, Uint32 duration_ms) {
    return SDL_GameControllerRumbleTriggers(gamecontroller, left_rumble, right_rumble, duration_ms);
}
