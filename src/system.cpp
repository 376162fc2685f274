#include "system.h"

#include <algorithm>  // Required for: std::clamp()
#include <climits>    // Required for: INT_MAX, INT_MIN
#include <cstdint>    // Required for: std::int64_t
#include <cstring>    // Required for: memset(), memcpy()
#include <utility>    // Required for: std::move()

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>  // Required for: EM_JS, EM_ASYNC_JS, the browser's IndexedDB
#endif

#include "csdl.h"
#include "gamepad.h"  // Required for: the controller events, handed to gamepads
#include "replay.h"   // Required for: recordings of what Update and the clock read
#include "screen.h"   // Required for: the layout that maps the mouse to buffer pixels

CSystem sys;

#if defined(__EMSCRIPTEN__)
// JavaScript below, which the formatter would break.
// clang-format off
// The directory at `path` kept in IndexedDB: mounted once, its stored files loaded (the program
// waits for them, through Asyncify), and stored back when the page is left. 1 when it is.
EM_ASYNC_JS(int, QuorvelKeepDirectory, (const char* path), {
    let dir = UTF8ToString(path);
    while (dir.length > 1 && dir.endsWith("/")) {
        dir = dir.slice(0, -1);
    }
    Module.quorvelKept = Module.quorvelKept || {};
    if (Module.quorvelKept[dir]) {
        return 1;
    }
    try {
        FS.mount(IDBFS, {}, dir);
    } catch (e) {
        return 0;
    }
    const loaded = await new Promise((resolve) => FS.syncfs(true, (error) => resolve(!error)));
    Module.quorvelKept[dir] = true;
    Module.quorvelStores = 0;
    addEventListener("pagehide", () => FS.syncfs(false, () => {}));
    return loaded ? 1 : 0;
});

// Stores the kept directories' changes in IndexedDB, at most every 100 ms and one store at a
// time; Module.quorvelStores counts the stores that completed.
EM_JS(void, QuorvelStoreKept, (), {
    if (!Module.quorvelKept || Module.quorvelStoring ||
        Date.now() - (Module.quorvelStoredAt || 0) < 100) {
        return;
    }
    Module.quorvelStoring = true;
    Module.quorvelStoredAt = Date.now();
    FS.syncfs(false, (error) => {
        Module.quorvelStoring = false;
        if (!error) {
            Module.quorvelStores++;
        }
    });
});
// clang-format on
#endif

namespace {

// The tracked bit of an SDL mouse button, or 0 for buttons that are not tracked.
Uint8 ButtonBit(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return CSystem::kLeftButton;
        case SDL_BUTTON_RIGHT:
            return CSystem::kRightButton;
        default:
            return 0;
    }
}

// The SDL_BUTTON mask of a mouse button, or 0 for buttons outside 1 ... 32.
Uint32 ButtonMask(Uint8 button) {
    return button >= 1 && button <= 32 ? Uint32{1} << (button - 1) : 0;
}

// The scancode of a key event as an index, or 0 (SDL_SCANCODE_UNKNOWN) when it is not one to
// track. The field is read as the plain integer it is stored as: an event pushed by a program
// can hold any value there, and one outside the enumeration's range must not be loaded as one.
int TrackedKey(const SDL_KeyboardEvent& key) {
    static_assert(sizeof key.keysym.scancode == sizeof(Sint32), "SDL_Scancode is 32 bits");
    Sint32 code = 0;
    std::memcpy(&code, &key.keysym.scancode, sizeof code);
    return code > SDL_SCANCODE_UNKNOWN && code < SDL_NUM_SCANCODES ? code : 0;
}

int Saturated(std::int64_t sum) {
    return static_cast<int>(std::clamp<std::int64_t>(sum, INT_MIN, INT_MAX));
}

}  // namespace

void CSystem::Update() {
    if (replay.IsReplaying()) {
        replay.ReplayUpdate();
        screen.UpdateLayout();
        return;
    }
    pressed = 0;
    released = 0;
    mousePressed = 0;
    mouseReleased = 0;
    std::memset(keysPressed, 0, sizeof keysPressed);
    std::memset(keysReleased, 0, sizeof keysReleased);
    std::memset(keysRepeated, 0, sizeof keysRepeated);
    textLength = 0;
    droppedFiles.clear();
    gamepads.BeginUpdate();
    bool textFull = false;
    std::int64_t wheelSumX = 0;  // each event adds at most 2^31 in size: no overflow in 2^32
    std::int64_t wheelSumY = 0;  // events, far more than the queue holds
    std::int64_t motionSumX = 0;
    std::int64_t motionSumY = 0;

    SDL_Event event;
    while (sdl.PollEvent(&event) != 0) {
        if (hook) {
            hook(event);
        }
        switch (event.type) {
            case SDL_QUIT:
                quit = true;
                break;
            case SDL_MOUSEBUTTONDOWN: {
                const Uint8 bit = ButtonBit(event.button.button);
                pressed |= bit;
                buttons |= bit;
                mouseX = event.button.x;
                mouseY = event.button.y;
                const Uint32 mask = ButtonMask(event.button.button);
                mousePressed |= mask;
                mouseButtons |= mask;
                break;
            }
            case SDL_MOUSEBUTTONUP: {
                const Uint8 bit = ButtonBit(event.button.button);
                released |= bit;
                buttons &= static_cast<Uint8>(~bit);
                const Uint32 mask = ButtonMask(event.button.button);
                mouseReleased |= mask;
                mouseButtons &= ~mask;
                break;
            }
            case SDL_MOUSEWHEEL: {
                const std::int64_t sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
                wheelSumX += sign * event.wheel.x;
                wheelSumY += sign * event.wheel.y;
                break;
            }
            case SDL_KEYDOWN: {
                const int key = TrackedKey(event.key);
                if (key != 0) {
                    (event.key.repeat != 0 ? keysRepeated : keysPressed)[key] = true;
                    keysHeld[key] = true;
                }
                break;
            }
            case SDL_KEYUP: {
                const int key = TrackedKey(event.key);
                if (key != 0) {
                    keysReleased[key] = true;
                    keysHeld[key] = false;
                }
                break;
            }
            case SDL_TEXTINPUT:
                textFull = textFull || !AppendText(event.text.text);
                break;
            case SDL_MOUSEMOTION:
                if (pressed == 0) {
                    mouseX = event.motion.x;
                    mouseY = event.motion.y;
                }
                motionSumX += event.motion.xrel;
                motionSumY += event.motion.yrel;
                break;
            case SDL_DROPFILE:
                if (event.drop.file != nullptr) {
                    droppedFiles.emplace_back(event.drop.file);
                }
                sdl.free(event.drop.file);
                break;
            case SDL_DROPTEXT:
            case SDL_DROPBEGIN:
            case SDL_DROPCOMPLETE:
                sdl.free(event.drop.file);  // SDL's copy, the receiver's to free; null for some
                break;
            case SDL_WINDOWEVENT:
                switch (event.window.event) {
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                        focused = true;
                        break;
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        focused = false;
                        break;
                    case SDL_WINDOWEVENT_MINIMIZED:
                        minimized = true;
                        break;
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_MAXIMIZED:
                        minimized = false;
                        break;
                    default:
                        break;
                }
                break;
            case SDL_CONTROLLERDEVICEADDED:
            case SDL_CONTROLLERDEVICEREMOVED:
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP:
            case SDL_CONTROLLERAXISMOTION:
                gamepads.HandleEvent(event);  // dropped there until gamepads.Init
                break;
            default:
                break;
        }
    }
    text[textLength] = '\0';
    wheelX = Saturated(wheelSumX);
    wheelY = Saturated(wheelSumY);
    mouseRelX = Saturated(motionSumX);
    mouseRelY = Saturated(motionSumY);
    screen.UpdateLayout();  // does nothing unless the screen is scaled
    screen.WindowToBuffer(mouseX, mouseY, &bufferX, &bufferY);
    replay.RecordUpdate();  // does nothing unless recording
#if defined(__EMSCRIPTEN__)
    QuorvelStoreKept();  // what the program wrote to GetPrefPath's directory, into IndexedDB
#endif
}

std::string CSystem::GetPrefPath(const char* org, const char* app) const {
    char* const path = sdl.GetPrefPath(org, app);
    std::string copy = path != nullptr ? path : "";
    sdl.free(path);
#if defined(__EMSCRIPTEN__)
    if (!copy.empty() && QuorvelKeepDirectory(copy.c_str()) == 0) {
        return "";
    }
#endif
    return copy;
}

bool CSystem::AppendText(const char (&typed)[SDL_TEXTINPUTEVENT_TEXT_SIZE]) {
    int length = 0;
    while (length < SDL_TEXTINPUTEVENT_TEXT_SIZE && typed[length] != '\0') {
        ++length;
    }
    for (int start = 0; start < length;) {
        int end = start + 1;  // a character: its lead byte and the continuation bytes after it
        while (end < length && (static_cast<unsigned char>(typed[end]) & 0xC0) == 0x80) {
            ++end;
        }
        if (textLength + (end - start) > kTextCapacity) {
            return false;
        }
        std::memcpy(text + textLength, typed + start, static_cast<std::size_t>(end - start));
        textLength += end - start;
        start = end;
    }
    return true;
}

void CSystem::Delay(Uint32 ms) {
    if (!replay.IsReplaying()) {
        sdl.Delay(ms);
    }
}

void CSystem::StartTimer() {
    timerStart = replay.ReadCounter();
}

float CSystem::GetElapsedMs() const {
    const Uint64 ticks = replay.ReadCounter() - timerStart;  // wraps, never negative
    // Deliberately through single precision: callers see the same figure on every platform.
    const double ms = static_cast<double>(static_cast<float>(ticks)) * 1000.0;
    const double frequency = static_cast<double>(replay.Frequency());
    return static_cast<float>(ms / frequency);
}

bool CSystem::StartRecording(const char* path, std::string* reason) {
    if (screen.renderer == nullptr) {
        if (reason != nullptr) {
            *reason = std::string(path) + ": the screen is not set up";
        }
        return false;
    }
    return replay.StartRecording(path, screen.width, screen.height, reason);
}

void CSystem::StopRecording() {
    replay.StopRecording();
}

bool CSystem::IsRecording() const {
    return replay.IsRecording();
}

namespace {

constexpr Uint64 kPcgMultiplier = 6364136223846793005ull;

}  // namespace

Uint32 CSystem::Random() {
    if (!randomSeeded) {
        SeedRandom(ClockSeed());
    }
    const Uint64 old = randomState;
    randomState = old * kPcgMultiplier + randomIncrement;
    const Uint32 shifted = static_cast<Uint32>(((old >> 18) ^ old) >> 27);
    const Uint32 rotation = static_cast<Uint32>(old >> 59);
    return (shifted >> rotation) | (shifted << ((32 - rotation) & 31));
}

void CSystem::SeedRandom(Uint64 seed) {
    randomSeeded = true;
    randomState = 0;
    randomIncrement = (Uint64{0x5851F42D4C957F2Dull} << 1) | 1;
    Random();
    randomState += seed;
    Random();
}

bool CSystem::IsCursorVisible() const {
    return sdl.ShowCursor(SDL_QUERY) == SDL_ENABLE;
}

void CSystem::SetCursorVisible(bool visible) {
    sdl.ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

bool CSystem::IsRelativeMouse() const {
    return sdl.GetRelativeMouseMode() == SDL_TRUE;
}

bool CSystem::SetRelativeMouse(bool on) {
    return sdl.SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0;
}

std::string CSystem::GetClipboardText() const {
    char* const text = sdl.GetClipboardText();
    std::string copy = text != nullptr ? text : "";
    sdl.free(text);
    return copy;
}

bool CSystem::SetClipboardText(const char* text) {
    return sdl.SetClipboardText(text != nullptr ? text : "") == 0;
}

void CSystem::SetEventHook(std::function<void(const SDL_Event&)> eventHook) {
    hook = std::move(eventHook);
}
