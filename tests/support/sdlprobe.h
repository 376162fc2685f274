// sdlprobe: a shared library that interposes the SDL2 functions Quorvel calls, to observe and
// fault-inject at the SDL boundary without touching Quorvel's own code.
//
// Linked into a test binary ahead of SDL2, or preloaded into a process with LD_PRELOAD, it
// defines the SDL_* functions below; each forwards to the real SDL2 (found with
// dlsym(RTLD_NEXT)) unless told otherwise.
//
// From the environment, read once when the library loads:
//   QVPROBE_FAIL=SDL_Name[@N]  the N-th call (default the first) of SDL_Name fails: creating
//                              functions return null, status functions -1, and SDL's error text
//                              becomes "sdlprobe: injected failure of SDL_Name".
//   QVPROBE_TRACE=path         one line per call appended to path: "<ms since load> <call>", and
//                              "<ms> SDL_PollEvent -> SDL_QUIT" when a poll hands out a quit.
//                              The file is then the only record: Calls() stays empty.
//   QVPROBE_TRACE_IDLE_POLLS=1 with QVPROBE_TRACE, a poll that finds the queue empty is traced
//                              too, as "<ms> SDL_PollEvent -> empty", so that the trace shows
//                              where each drain of the queue ended.
//   QVPROBE_UPLOADS=path       the pixels of every SDL_UpdateTexture that reaches SDL are
//                              appended to path, row after row without padding, each pixel in
//                              the texture's own format as it lies in memory.
//   QVPROBE_KEEP_LIBRARIES=1   dlclose keeps libraries loaded, so that leak reports at exit
//                              can name the libraries that SDL_Quit would have unloaded.
//   QVPROBE_OUTPUT_SCALE=N[/D] SDL_GetRendererOutputSize reports N/D times the real size, as
//                              on a HiDPI screen (the size is multiplied by N, then divided
//                              by D, rounding down).
//
// SDL_GetWindowFlags, a query tests make themselves, and SDL_WasInit, which SDL's own code calls
// by its exported name too, are recorded only while forwarding is off.
//
// The audio and game controller calls follow the same rules. Stubbed, SDL_OpenAudioDevice returns
// device 7, SDL_LoadWAV_RW its format argument and the queries 0, -1 or SDL_FALSE; an injected
// failure of SDL_OpenAudioDevice returns 0, and one of SDL_LoadWAV_RW still closes a source it
// was asked to free.
//
// From a linked test, the functions in namespace sdlprobe.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

namespace sdlprobe {

// The message SDL_GetError returns after an injected failure of `function`.
std::string InjectedError(const std::string& function);

// Makes the nth call of `function` from now on fail (1 = the next one).
void FailCall(const std::string& function, int nth = 1);

// When false, calls are recorded and succeed without reaching SDL: creating functions return a
// non-null dummy, status functions 0, SDL_PollEvent 0. For checking arguments in isolation.
void SetForwarding(bool forward);

// The dummy object that stubbed creating functions return.
void* StubObject();

// Fixes what SDL_GetPerformanceCounter and SDL_GetPerformanceFrequency return. While it is
// fixed, SDL_Delay(ms) moves the counter on by ms * frequency / 1000 ticks (rounded down).
void SetCounter(Uint64 counter, Uint64 frequency);

// With a fixed counter: every read returns the counter and then moves it on by this many ticks,
// so that a loop waiting on the counter ends. 0 (the default) keeps it still.
void SetCounterStep(Uint64 ticksPerRead);

// The fixed counter's current value.
Uint64 Counter();

// As QVPROBE_OUTPUT_SCALE: SDL_GetRendererOutputSize reports numerator / denominator times the
// real size.
void SetOutputScale(int numerator, int denominator);

// Every call since the last Reset, formatted "SDL_Name(arg, arg, ...)"; pointers as 0x%llx,
// strings in double quotes, null as "null".
std::vector<std::string> Calls();

// Forgets recorded calls, pending failures, a fixed counter (and its step), the output scale,
// and turns forwarding back on.
void Reset();

}  // namespace sdlprobe
