/*
 * Defines functions under SDL's own names, so that a program's calls land here first, are written
 * down, and can then be failed, answered without SDL or passed on. A typical wrapper finds the
 * real function through Real, gives its arguments to Record and acts on the Outcome that comes
 * back. Record, the clock and the output scale share one State, filled from the environment at
 * load time and changed by tests through namespace sdlprobe. Objects handed out while forwarding
 * is off are dummy pointers, so they must not reach the real SDL after it is switched on again.
 */
#include "sdlprobe.h"

#include <dlfcn.h>   // Required for: dlsym(RTLD_NEXT)
#include <fcntl.h>   // Required for: open()
#include <unistd.h>  // Required for: write()

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <type_traits>

namespace {

// The settings and the record shared by the wrappers and the sdlprobe functions. The pointers to
// the real functions are not here: a wrapper keeps its own in a local static.
struct State {
    // Not recursive: code that holds it must not call Record or a wrapper that locks, or the
    // thread blocks on itself.
    std::mutex mutex;
    std::vector<std::string> calls;
    std::map<std::string, int> failAfter;  // function -> calls left before the failing one
    bool forward = true;
    bool remember = true;  // keep calls for Calls(); off when they go to a trace file
    bool fixedCounter = false;
    // The next value a fixed counter hands out, in ticks of `frequency` per second.
    Uint64 counter = 0;
    Uint64 frequency = 1;
    Uint64 counterStep = 0;   // added to a fixed counter after each read
    int outputNumerator = 1;  // SDL_GetRendererOutputSize's result is scaled by this ratio
    int outputDenominator = 1;
    // A negative descriptor means that no file is open and nothing is written; the same goes for
    // uploadsFd.
    int traceFd = -1;
    bool traceIdlePolls = false;
    int uploadsFd = -1;
    // Zero point of the time stamps in the trace.
    std::chrono::steady_clock::time_point loaded = std::chrono::steady_clock::now();
};

// The state is built on first use, so it is ready for the load-time function below and for an SDL
// call made from another static initialiser, whichever comes first.
State& TheState() {
    static State* state = new State;  // never destroyed: SDL may be called from atexit handlers
    return *state;
}

// Arms a failure from "NAME" or "NAME@N", N counting from 1. "SDL_Init@3" splits into "SDL_Init"
// and 3 and stores 2, the calls to let through first. Without '@' the first call fails.
void ParseFail(State& s, const char* setting) {
    std::string text(setting);
    int nth = 1;
    const auto at = text.find('@');
    if (at != std::string::npos) {
        nth = std::atoi(text.c_str() + at + 1);
        text.resize(at);
    }
    // atoi gives 0 for text that is no number, so "SDL_Init@x" is dropped here, as are an empty
    // name and a count below 1.
    if (!text.empty() && nth >= 1) {
        s.failAfter[text] = nth - 1;
    }
}

// Runs when the probe is loaded, ahead of main in a program that is linked with it or preloads it,
// so even the program's first SDL call sees these settings.
__attribute__((constructor)) void LoadFromEnvironment() {
    State& s = TheState();
    if (const char* fail = std::getenv("QVPROBE_FAIL")) {
        ParseFail(s, fail);
    }
    if (const char* scale = std::getenv("QVPROBE_OUTPUT_SCALE")) {
        int numerator = 1;
        int denominator = 1;
        // "3/2" fills both numbers; "2" fills one and leaves the denominator at 1. Requiring both
        // to be positive keeps a zero away from the division in SDL_GetRendererOutputSize.
        if (std::sscanf(scale, "%d/%d", &numerator, &denominator) >= 1 && numerator > 0 &&
            denominator > 0) {
            s.outputNumerator = numerator;
            s.outputDenominator = denominator;
        }
    }
    if (const char* trace = std::getenv("QVPROBE_TRACE")) {
        // O_APPEND adds to what an earlier run left in the file, and O_CLOEXEC keeps the
        // descriptor out of programs that this one executes.
        s.traceFd = open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        s.remember = false;  // a long run must not grow by its own record
        s.traceIdlePolls = std::getenv("QVPROBE_TRACE_IDLE_POLLS") != nullptr;
    }
    if (const char* uploads = std::getenv("QVPROBE_UPLOADS")) {
        s.uploadsFd = open(uploads, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
}

// Writes one stamped line, such as "12.345 SDL_Quit()", the stamp being milliseconds since the
// state was built. The caller holds the mutex.
void WriteTrace(State& s, const std::string& line) {
    if (s.traceFd < 0) {
        return;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s.loaded)
            .count();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.3f ", ms);
    // The line is put together first and handed over in a single write, so that stamp, text and
    // newline are not split among the output of others appending to the file.
    const std::string out = stamp + line + "\n";
    (void)!write(s.traceFd, out.data(), out.size());
}

// write may take fewer bytes than it was offered, so this goes on with the rest until all is
// written, and gives up without a report when write returns an error or 0.
void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0) {
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Appends the pixels an SDL_UpdateTexture hands over, rows packed, to the uploads file.
void SaveUpload(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch) {
    // Takes the mutex itself, so it has to be called after Record has returned and let go of it.
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Uint32 format = 0;
    int w = 0;
    int h = 0;
    if (s.uploadsFd < 0 || pixels == nullptr ||
        SDL_QueryTexture(texture, &format, nullptr, &w, &h) != 0) {
        return;
    }
    // A null rect means the whole texture, whose size the query has just given. Otherwise the
    // rect's own size counts; its position is not stored.
    if (rect != nullptr) {
        w = rect->w;
        h = rect->h;
    }
    // Only the pixel bytes of a row are kept, not the padding up to the pitch. A 4 x 2 upload at 4
    // bytes a pixel with a pitch of 32 writes bytes 0 to 15 and 32 to 47, 32 in all. No size or
    // format goes with them, so a reader must know both.
    const size_t row = static_cast<size_t>(w) * SDL_BYTESPERPIXEL(format);
    for (int y = 0; y < h; ++y) {
        WriteAll(s.uploadsFd, static_cast<const char*>(pixels) + static_cast<ptrdiff_t>(y) * pitch,
                 row);
    }
}

// Formats one argument of a recorded call.
std::string Arg(const char* text) {
    // Null has to be tested before std::string is built from it. Text appears in quotes, which
    // tells the string "null" from a null pointer.
    return text == nullptr ? "null" : "\"" + std::string(text) + "\"";
}
// Takes what is not a C string: pointers are written as lower-case hexadecimal addresses and other
// values as decimal numbers. Pointers are not followed, so output parameters may still be unset.
template <typename T>
std::string Arg(T value) {
    if constexpr (std::is_pointer_v<T>) {
        if (value == nullptr) {
            return "null";
        }
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%llx",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(value)));
        return buf;
    } else {
        // The unary plus promotes small integers and SDL's plain enumerations to an ordinary
        // integer type, so a Uint8 of 65 reads "65" and not as a character.
        return std::to_string(+value);
    }
}

// Builds the text that Calls() and the trace show, for example "SDL_SetRenderDrawColor(0x5d1, 0,
// 0, 0, 255)". Tests that compare calls depend on this exact form.
template <typename... Args>
std::string Format(const char* name, Args... args) {
    std::ostringstream out;
    out << name << "(";
    // Empty ahead of the first argument and ", " from then on. The fold below runs left to right,
    // so arguments keep their order; with none, sep is not used at all.
    [[maybe_unused]] const char* sep = "";
    ((out << sep << Arg(args), sep = ", "), ...);
    out << ")";
    return out.str();
}

// What a call does after being recorded.
enum class Outcome { kForward, kFail, kStub };

// Writes the call down, then decides its fate. An armed failure comes before the forwarding
// switch, so failures can be injected into stubbed calls too. The mutex is held throughout and
// released on return, which leaves wrappers free to lock again or to call the real SDL.
template <typename... Args>
Outcome Record(const char* name, Args... args) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    const std::string call = Format(name, args...);
    if (s.remember) {
        s.calls.push_back(call);
    }
    WriteTrace(s, call);
    auto it = s.failAfter.find(name);
    if (it != s.failAfter.end()) {
        // A stored 2 goes to 1 and then to 0 over two calls, and the third call finds 0 and fails.
        // Erasing the entry makes the failure happen once; later calls go through as before.
        if (it->second == 0) {
            s.failAfter.erase(it);
            // Sets SDL's own error text, so a program that reports SDL_GetError shows the injected
            // message.
            SDL_SetError("%s", sdlprobe::InjectedError(name).c_str());
            WriteTrace(s, std::string(name) + " -> injected failure");
            return Outcome::kFail;
        }
        --it->second;
    }
    return s.forward ? Outcome::kForward : Outcome::kStub;
}

// What a call that reports failure by status returns without the real SDL: -1 for an injected
// failure, 0 when stubbed; nothing when the real call is to be made.
std::optional<int> OwnStatus(Outcome outcome) {
    // No default case, so a compiler that warns about unhandled enumerators can point here when an
    // Outcome is added.
    switch (outcome) {
        case Outcome::kFail:
            return -1;
        case Outcome::kStub:
            return 0;
        case Outcome::kForward:
            break;
    }
    return std::nullopt;
}

// Finds the next definition of `name` after this one in the library search order, which is how a
// wrapper reaches the real function without calling itself. F must be the exact pointer type, as
// the cast checks nothing.
template <typename F>
F Real(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    // Wrappers look their function up before they call Record, so a missing symbol ends the
    // program even when the call would have been stubbed.
    if (symbol == nullptr) {
        std::fprintf(stderr, "sdlprobe: no real %s: %s\n", name, dlerror());
        std::abort();
    }
    return reinterpret_cast<F>(symbol);
}

// A non-null pointer handed out for creating calls that are stubbed.
template <typename T>
T* Dummy() {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(0x5D1));
}

}  // namespace

// Calls that report failure by status ---------------------------------------------------------
#define QVPROBE_STATUS(name, params, args)                                 \
    extern "C" int name params {                                           \
        static auto real = Real<int(*) params>(#name);                     \
        if (const auto own = OwnStatus(Record(#name, SDL_UNPAREN args))) { \
            return *own;                                                   \
        }                                                                  \
        return real args;                                                  \
    }

// Calls that report failure by a null object ---------------------------------------------------
#define QVPROBE_CREATE(type, name, params, args)        \
    extern "C" type* name params {                      \
        static auto real = Real<type*(*)params>(#name); \
        switch (Record(#name, SDL_UNPAREN args)) {      \
            case Outcome::kFail:                        \
                return nullptr;                         \
            case Outcome::kStub:                        \
                return Dummy<type>();                   \
            case Outcome::kForward:                     \
                break;                                  \
        }                                               \
        return real args;                               \
    }

// Calls that cannot fail ----------------------------------------------------------------------
#define QVPROBE_VOID(name, params, args)                            \
    extern "C" void name params {                                   \
        static auto real = Real<void(*) params>(#name);             \
        if (Record(#name, SDL_UNPAREN args) == Outcome::kForward) { \
            real args;                                              \
        }                                                           \
    }

// Strips the parentheses from a macro's argument list: (window, flags) becomes two further
// arguments to Record, while `real args` uses the same list with its parentheses as a call. It has
// to be defined before the first use of the wrapper macros below.
#define SDL_UNPAREN(...) __VA_ARGS__

QVPROBE_STATUS(SDL_Init, (Uint32 flags), (flags))
QVPROBE_CREATE(SDL_Window, SDL_CreateWindow,
               (const char* title, int x, int y, int w, int h, Uint32 flags),
               (title, x, y, w, h, flags))
QVPROBE_CREATE(SDL_Renderer, SDL_CreateRenderer, (SDL_Window * window, int index, Uint32 flags),
               (window, index, flags))
QVPROBE_STATUS(SDL_SetRenderDrawColor,
               (SDL_Renderer * renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a),
               (renderer, r, g, b, a))
QVPROBE_STATUS(SDL_RenderClear, (SDL_Renderer * renderer), (renderer))
QVPROBE_CREATE(SDL_Texture, SDL_CreateTexture,
               (SDL_Renderer * renderer, Uint32 format, int access, int w, int h),
               (renderer, format, access, w, h))
QVPROBE_STATUS(SDL_RenderCopy,
               (SDL_Renderer * renderer, SDL_Texture* texture, const SDL_Rect* src,
                const SDL_Rect* dst),
               (renderer, texture, src, dst))
QVPROBE_VOID(SDL_RenderPresent, (SDL_Renderer * renderer), (renderer))
QVPROBE_VOID(SDL_DestroyTexture, (SDL_Texture * texture), (texture))
QVPROBE_VOID(SDL_DestroyRenderer, (SDL_Renderer * renderer), (renderer))
QVPROBE_VOID(SDL_DestroyWindow, (SDL_Window * window), (window))
QVPROBE_VOID(SDL_GetWindowSize, (SDL_Window * window, int* w, int* h), (window, w, h))
QVPROBE_STATUS(SDL_SetWindowFullscreen, (SDL_Window * window, Uint32 flags), (window, flags))
QVPROBE_STATUS(SDL_SetTextureScaleMode, (SDL_Texture * texture, SDL_ScaleMode scaleMode),
               (texture, scaleMode))

// Audio and game controllers -----------------------------------------------------------------

// Calls that return a value of their own: `stubbed` while forwarding is off, `failed` when a
// failure is injected.
#define QVPROBE_VALUE(type, name, params, args, stubbed, failed) \
    extern "C" type name params {                                \
        static auto real = Real<type(*) params>(#name);          \
        switch (Record(#name, SDL_UNPAREN args)) {               \
            case Outcome::kFail:                                 \
                return failed;                                   \
            case Outcome::kStub:                                 \
                return stubbed;                                  \
            case Outcome::kForward:                              \
                break;                                           \
        }                                                        \
        return real args;                                        \
    }

QVPROBE_STATUS(SDL_InitSubSystem, (Uint32 flags), (flags))
QVPROBE_VOID(SDL_QuitSubSystem, (Uint32 flags), (flags))

// A query SDL's own video code makes too, through the exported name: like SDL_GetWindowFlags, it is
// recorded only while forwarding is off (and then answers 0), so that traces stay the program's.
extern "C" Uint32 SDL_WasInit(Uint32 flags) {
    // The real answer is needed while forwarding, and Record is skipped on that path, so SDL's own
    // queries neither fill the list nor use up an armed failure.
    static auto real = Real<Uint32 (*)(Uint32)>("SDL_WasInit");
    if (TheState().forward) {
        return real(flags);
    }
    Record("SDL_WasInit", flags);
    return 0;
}
// SDL reports a failed open with device 0, so the stub answers 7, a non-zero id that a caller
// takes for an opened device.
QVPROBE_VALUE(SDL_AudioDeviceID, SDL_OpenAudioDevice,
              (const char* device, int iscapture, const SDL_AudioSpec* desired,
               SDL_AudioSpec* obtained, int allowed_changes),
              (device, iscapture, desired, obtained, allowed_changes), 7u, 0u)
QVPROBE_VOID(SDL_CloseAudioDevice, (SDL_AudioDeviceID dev), (dev))
QVPROBE_VOID(SDL_PauseAudioDevice, (SDL_AudioDeviceID dev, int pause_on), (dev, pause_on))
QVPROBE_VOID(SDL_LockAudioDevice, (SDL_AudioDeviceID dev), (dev))
QVPROBE_VOID(SDL_UnlockAudioDevice, (SDL_AudioDeviceID dev), (dev))
QVPROBE_CREATE(SDL_RWops, SDL_RWFromConstMem, (const void* mem, int size), (mem, size))
QVPROBE_VOID(SDL_FreeWAV, (Uint8 * audio_buf), (audio_buf))
QVPROBE_CREATE(SDL_AudioStream, SDL_NewAudioStream,
               (SDL_AudioFormat src_format, Uint8 src_channels, int src_rate,
                SDL_AudioFormat dst_format, Uint8 dst_channels, int dst_rate),
               (src_format, src_channels, src_rate, dst_format, dst_channels, dst_rate))
QVPROBE_STATUS(SDL_AudioStreamPut, (SDL_AudioStream * stream, const void* buf, int len),
               (stream, buf, len))
QVPROBE_STATUS(SDL_AudioStreamFlush, (SDL_AudioStream * stream), (stream))
QVPROBE_STATUS(SDL_AudioStreamAvailable, (SDL_AudioStream * stream), (stream))
QVPROBE_STATUS(SDL_AudioStreamGet, (SDL_AudioStream * stream, void* buf, int len),
               (stream, buf, len))
QVPROBE_VOID(SDL_FreeAudioStream, (SDL_AudioStream * stream), (stream))
extern "C" int SDL_NumJoysticks(void) {
    // Written out because the macros put a comma after the name, which an empty argument list
    // would leave dangling. Stubbed, the call answers 0, meaning no joysticks.
    static auto real = Real<int (*)(void)>("SDL_NumJoysticks");
    if (const auto own = OwnStatus(Record("SDL_NumJoysticks"))) {
        return *own;
    }
    return real();
}
// From here on, the value queries give the same answer when stubbed as when failed: no controller,
// id or player index -1, button up, axis centred.
QVPROBE_VALUE(SDL_bool, SDL_IsGameController, (int joystick_index), (joystick_index), SDL_FALSE,
              SDL_FALSE)
QVPROBE_VALUE(SDL_JoystickID, SDL_JoystickGetDeviceInstanceID, (int device_index), (device_index),
              -1, -1)
QVPROBE_CREATE(SDL_GameController, SDL_GameControllerOpen, (int joystick_index), (joystick_index))
QVPROBE_VOID(SDL_GameControllerClose, (SDL_GameController * gamecontroller), (gamecontroller))
QVPROBE_VALUE(Uint8, SDL_GameControllerGetButton,
              (SDL_GameController * gamecontroller, SDL_GameControllerButton button),
              (gamecontroller, button), Uint8{0}, Uint8{0})
QVPROBE_VALUE(Sint16, SDL_GameControllerGetAxis,
              (SDL_GameController * gamecontroller, SDL_GameControllerAxis axis),
              (gamecontroller, axis), Sint16{0}, Sint16{0})
QVPROBE_VALUE(int, SDL_GameControllerGetPlayerIndex, (SDL_GameController * gamecontroller),
              (gamecontroller), -1, -1)
QVPROBE_VOID(SDL_GameControllerSetPlayerIndex,
             (SDL_GameController * gamecontroller, int player_index),
             (gamecontroller, player_index))

// A failed load still closes its source when asked to, as SDL's own failures do.
extern "C" SDL_AudioSpec* SDL_LoadWAV_RW(SDL_RWops* src, int freesrc, SDL_AudioSpec* format,
                                         Uint8** audio_buf, Uint32* audio_len) {
    static auto real = Real<SDL_AudioSpec* (*)(SDL_RWops*, int, SDL_AudioSpec*, Uint8**, Uint32*)>(
        "SDL_LoadWAV_RW");
    switch (Record("SDL_LoadWAV_RW", src, freesrc, format, audio_buf, audio_len)) {
        case Outcome::kFail:
            // A non-zero freesrc passes the source to this call, so the caller will not close it
            // and it would leak here.
            if (freesrc != 0 && src != nullptr) {
                SDL_RWclose(src);
            }
            return nullptr;
        case Outcome::kStub:
            // A successful load returns the format pointer it was given. The stub fills in neither
            // the format, the buffer nor the length, so callers see whatever they had put there.
            return format;
        case Outcome::kForward:
            break;
    }
    return real(src, freesrc, format, audio_buf, audio_len);
}

// A query that cannot fail: no flags at all while forwarding is off.
extern "C" Uint32 SDL_GetWindowFlags(SDL_Window* window) {
    static auto real = Real<Uint32 (*)(SDL_Window*)>("SDL_GetWindowFlags");
    // An injected failure also ends up here, so it looks like a window without flags.
    if (Record("SDL_GetWindowFlags", window) != Outcome::kForward) {
        return 0;
    }
    return real(window);
}

// The output size, scaled by QVPROBE_OUTPUT_SCALE or SetOutputScale: a HiDPI drawable where the
// video driver has none.
extern "C" int SDL_GetRendererOutputSize(SDL_Renderer* renderer, int* w, int* h) {
    static auto real = Real<int (*)(SDL_Renderer*, int*, int*)>("SDL_GetRendererOutputSize");
    // When the call is failed or stubbed, *w and *h stay as the caller left them.
    if (const auto own = OwnStatus(Record("SDL_GetRendererOutputSize", renderer, w, h))) {
        return *own;
    }
    const int status = real(renderer, w, h);
    State& s = TheState();
    // Locked only after the real call, so that wrapped functions which SDL may call on the way can
    // take the mutex themselves.
    std::lock_guard<std::mutex> lock(s.mutex);
    // Multiplying before dividing loses less to rounding: 801 at 3/2 gives 2403 / 2 = 1201, where
    // dividing first would give 1200.
    if (status == 0 && w != nullptr) {
        *w = *w * s.outputNumerator / s.outputDenominator;
    }
    if (status == 0 && h != nullptr) {
        *h = *h * s.outputNumerator / s.outputDenominator;
    }
    return status;
}

// With a fixed counter, a delay moves it on by as many ticks as the delay lasts.
extern "C" void SDL_Delay(Uint32 ms) {
    static auto real = Real<void (*)(Uint32)>("SDL_Delay");
    const Outcome outcome = Record("SDL_Delay", ms);
    {
        State& s = TheState();
        std::lock_guard<std::mutex> lock(s.mutex);
        // This happens even when the delay is stubbed or failed, so a loop that waits for the
        // counter still gets on. At a frequency of 1000000, a delay of 16 ms adds 16000 ticks.
        if (s.fixedCounter) {
            s.counter += Uint64{ms} * s.frequency / 1000;
        }
    }
    // A fixed counter does not cancel the real sleep; turning forwarding off does.
    if (outcome == Outcome::kForward) {
        real(ms);
    }
}

extern "C" int SDL_UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels,
                                 int pitch) {
    static auto real =
        Real<int (*)(SDL_Texture*, const SDL_Rect*, const void*, int)>("SDL_UpdateTexture");
    if (const auto own = OwnStatus(Record("SDL_UpdateTexture", texture, rect, pixels, pitch))) {
        return *own;
    }
    // Reached only when the call is to be forwarded, so failed and stubbed uploads leave nothing
    // in the file.
    SaveUpload(texture, rect, pixels, pitch);
    return real(texture, rect, pixels, pitch);
}

extern "C" void SDL_Quit(void) {
    static auto real = Real<void (*)(void)>("SDL_Quit");
    if (Record("SDL_Quit") == Outcome::kForward) {
        real();
    }
}

// Polling is recorded only when it hands out an event, so an idle queue does not flood the
// record; a quit is marked so that a trace shows what came after it, and with
// QVPROBE_TRACE_IDLE_POLLS the trace also marks the poll that found the queue empty.
extern "C" int SDL_PollEvent(SDL_Event* event) {
    static auto real = Real<int (*)(SDL_Event*)>("SDL_PollEvent");
    State& s = TheState();
    // With forwarding off there are no events: the poll is recorded, the event is left untouched
    // and the queue reads as empty.
    if (!s.forward) {
        Record("SDL_PollEvent", static_cast<const void*>(event));
        return 0;
    }
    const int got = real(event);
    // This line goes to the trace alone and does not appear in Calls().
    if (got == 0 && s.traceIdlePolls) {
        std::lock_guard<std::mutex> lock(s.mutex);
        WriteTrace(s, "SDL_PollEvent -> empty");
    }
    if (got != 0 && event != nullptr) {
        // Recorded after the real poll, since only then is it known that there was an event. The
        // outcome is not used: the event has already left the queue.
        Record("SDL_PollEvent", static_cast<const void*>(event));
        if (event->type == SDL_QUIT) {
            std::lock_guard<std::mutex> lock(s.mutex);
            WriteTrace(s, "SDL_PollEvent -> SDL_QUIT");
        }
    }
    return got;
}

// With QVPROBE_KEEP_LIBRARIES set, libraries stay loaded when SDL_Quit unloads them (the GL
// drivers among them), so that a leak checker run at exit can still name where their memory
// came from. Nothing else changes: a library that is kept is simply not unmapped.
extern "C" int dlclose(void* handle) {
    static const bool keep = std::getenv("QVPROBE_KEEP_LIBRARIES") != nullptr;
    if (keep) {
        // 0 is what dlclose returns on success, so the caller carries on as if the library had
        // been released.
        return 0;
    }
    static auto real = Real<int (*)(void*)>("dlclose");
    return real(handle);
}

// Reads of the counter and its frequency are not recorded. Holding the mutex over the read and the
// step gives each reader of a stepping counter its own value.
extern "C" Uint64 SDL_GetPerformanceCounter(void) {
    static auto real = Real<Uint64 (*)(void)>("SDL_GetPerformanceCounter");
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.fixedCounter) {
        return real();
    }
    // The value from before the step is returned: a counter set to 100 with a step of 5 reads 100,
    // then 105.
    const Uint64 now = s.counter;
    s.counter += s.counterStep;
    return now;
}

// Follows the same switch as the counter, so that ticks and ticks per second come from one clock.
extern "C" Uint64 SDL_GetPerformanceFrequency(void) {
    static auto real = Real<Uint64 (*)(void)>("SDL_GetPerformanceFrequency");
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.fixedCounter ? s.frequency : real();
}

namespace sdlprobe {

// Record calls this with the mutex held, so it must not lock. Tests can compare SDL_GetError with
// the same text.
std::string InjectedError(const std::string& function) {
    return "sdlprobe: injected failure of " + function;
}

// The one address that the stubbed creating calls return, whatever the type, for tests to compare
// with. Nothing lives there, so it must not be dereferenced.
void* StubObject() {
    return Dummy<void>();
}

// Arms the nth call from now, 1 being the next one. Arming a function again replaces its earlier
// count.
void FailCall(const std::string& function, int nth) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.failAfter[function] = nth - 1;
}

void SetForwarding(bool forward) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.forward = forward;
}

// Stops the clock at `counter`. From then on it moves by SDL_Delay and by the step, which this
// call leaves as it was.
void SetCounter(Uint64 counter, Uint64 frequency) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.fixedCounter = true;
    s.counter = counter;
    s.frequency = frequency;
}

// Shows only once SetCounter has fixed the counter; the two may be called in either order.
void SetCounterStep(Uint64 ticksPerRead) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.counterStep = ticksPerRead;
}

// Looks at the fixed counter without moving it, unlike SDL_GetPerformanceCounter, so a test can
// check the time without changing it.
Uint64 Counter() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.counter;
}

// Takes the numbers as they are, without the check made on the environment's ratio, so the
// denominator must not be 0.
void SetOutputScale(int numerator, int denominator) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.outputNumerator = numerator;
    s.outputDenominator = denominator;
}

// Returns a copy made under the mutex, so the caller can go through it while other threads add
// calls. It stays empty when calls go to a trace file.
std::vector<std::string> Calls() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.calls;
}

// Puts a test back to plain forwarding on the real clock. Failures and an output scale set by the
// environment are dropped as well, while the trace and uploads files stay open. The counter's
// value and frequency remain, but are out of use until SetCounter sets both.
void Reset() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls.clear();
    s.failAfter.clear();
    s.forward = true;
    s.fixedCounter = false;
    s.counterStep = 0;
    s.outputNumerator = 1;
    s.outputDenominator = 1;
}

}  // namespace sdlprobe
