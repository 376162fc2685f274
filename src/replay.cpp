#include "replay.h"

#include <cerrno>   // Required for: errno
#include <chrono>   // Required for: the clocks a seed is taken from
#include <cstdlib>  // Required for: getenv(), exit(), strtoull()
#include <cstring>  // Required for: memcpy(), strerror()

#include <sys/stat.h>  // Required for: stat(), the kind of file a failed recording removes

#include "csdl.h"
#include "gamepad.h"
#include "system.h"
#if QUORVEL_HAS_PNG
#include "pngfile.h"  // Required for: SaveScreenshot(), the replayed frames
#endif

#ifndef QUORVEL_VERSION_NUMBER
#define QUORVEL_VERSION_NUMBER 0
#endif

CReplay replay;

namespace {

constexpr char kMagic[8] = {'Q', 'V', 'R', 'E', 'C', 'O', 'R', 'D'};
constexpr int kClock = 0;
constexpr int kUpdate = 1;
constexpr int kFrame = 2;
constexpr int kEnd = 3;
constexpr std::size_t kFlushBytes = 1 << 16;

void Store(Uint8* at, Uint64 value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        at[i] = static_cast<Uint8>(value >> (8 * i));
    }
}

Uint64 Load(const Uint8* at, int bytes) {
    Uint64 value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= Uint64{at[i]} << (8 * i);
    }
    return value;
}

std::uint32_t FloatBits(float f) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

float BitsFloat(std::uint32_t bits) {
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void StoreFlags(Uint8* at, const bool* flags) {
    std::memset(at, 0, 64);
    for (int i = 0; i < SDL_NUM_SCANCODES; ++i) {
        at[i / 8] = static_cast<Uint8>(at[i / 8] | (flags[i] ? 1 << (i % 8) : 0));
    }
}

void LoadFlags(const Uint8* at, bool* flags) {
    for (int i = 0; i < SDL_NUM_SCANCODES; ++i) {
        flags[i] = (at[i / 8] >> (i % 8) & 1) != 0;
    }
}

static_assert(SDL_NUM_SCANCODES == 512, "the state keeps 512 keys");
static_assert(CSystem::kTextCapacity == 255, "the state keeps 255 bytes of text");
static_assert(CGamepads::kMaxPlayers == 4 && SDL_CONTROLLER_AXIS_MAX == 6, "four pads, six axes");

// The Update state's layout, version 1: the left/right buttons, their presses and releases, the
// quit request (a byte each); mouseX, mouseY, mouseButtons, mousePressed, mouseReleased, wheelX,
// wheelY, bufferX, bufferY, textLength (4 bytes each); the text's 255 bytes (zero after its
// end); the keys held, pressed, released and repeated (64 bytes each, key k at bit k % 8 of byte
// k / 8); then each gamepad slot: connected (1), instance (4), buttons held, pressed, released
// (4 each), the six raw axes (2 each), and leftX, leftY, rightX, rightY, leftTrigger,
// rightTrigger as IEEE single-precision bits (4 each); last mouseRelX, mouseRelY (4 each),
// focused and minimized (a byte each).
void StateBytes(Uint8* s) {
    Uint8* p = s;
    *p++ = sys.buttons;
    *p++ = sys.pressed;
    *p++ = sys.released;
    *p++ = sys.quit ? 1 : 0;
    const int ints[10] = {sys.mouseX,
                          sys.mouseY,
                          static_cast<int>(sys.mouseButtons),
                          static_cast<int>(sys.mousePressed),
                          static_cast<int>(sys.mouseReleased),
                          sys.wheelX,
                          sys.wheelY,
                          sys.bufferX,
                          sys.bufferY,
                          sys.textLength};
    for (int value : ints) {
        Store(p, static_cast<std::uint32_t>(value), 4);
        p += 4;
    }
    std::memset(p, 0, CSystem::kTextCapacity);
    std::memcpy(p, sys.text, static_cast<std::size_t>(sys.textLength));
    p += CSystem::kTextCapacity;
    for (const bool* flags : {sys.keysHeld, sys.keysPressed, sys.keysReleased, sys.keysRepeated}) {
        StoreFlags(p, flags);
        p += 64;
    }
    for (const CGamepad& pad : gamepads.players) {
        *p++ = pad.connected ? 1 : 0;
        Store(p, static_cast<std::uint32_t>(pad.instance), 4);
        p += 4;
        for (Uint32 bits : {pad.buttonsHeld, pad.buttonsPressed, pad.buttonsReleased}) {
            Store(p, bits, 4);
            p += 4;
        }
        for (Sint16 axis : pad.axes) {
            Store(p, static_cast<Uint16>(axis), 2);
            p += 2;
        }
        for (float f :
             {pad.leftX, pad.leftY, pad.rightX, pad.rightY, pad.leftTrigger, pad.rightTrigger}) {
            Store(p, FloatBits(f), 4);
            p += 4;
        }
    }
    Store(p, static_cast<std::uint32_t>(sys.mouseRelX), 4);
    Store(p + 4, static_cast<std::uint32_t>(sys.mouseRelY), 4);
    p[8] = sys.focused ? 1 : 0;
    p[9] = sys.minimized ? 1 : 0;
}

// The inverse of StateBytes, into sys and gamepads. A slot holds no SDL controller.
void ApplyState(const Uint8* s) {
    const Uint8* p = s;
    sys.buttons = *p++;
    sys.pressed = *p++;
    sys.released = *p++;
    sys.quit = *p++ != 0;
    int ints[10];
    for (int& value : ints) {
        value = static_cast<int>(static_cast<std::uint32_t>(Load(p, 4)));
        p += 4;
    }
    sys.mouseX = ints[0];
    sys.mouseY = ints[1];
    sys.mouseButtons = static_cast<Uint32>(ints[2]);
    sys.mousePressed = static_cast<Uint32>(ints[3]);
    sys.mouseReleased = static_cast<Uint32>(ints[4]);
    sys.wheelX = ints[5];
    sys.wheelY = ints[6];
    sys.bufferX = ints[7];
    sys.bufferY = ints[8];
    sys.textLength = ints[9] < 0 || ints[9] > CSystem::kTextCapacity ? 0 : ints[9];
    std::memcpy(sys.text, p, CSystem::kTextCapacity);
    sys.text[sys.textLength] = '\0';
    p += CSystem::kTextCapacity;
    for (bool* flags : {sys.keysHeld, sys.keysPressed, sys.keysReleased, sys.keysRepeated}) {
        LoadFlags(p, flags);
        p += 64;
    }
    for (CGamepad& pad : gamepads.players) {
        pad.connected = *p++ != 0;
        pad.instance = static_cast<SDL_JoystickID>(static_cast<std::uint32_t>(Load(p, 4)));
        p += 4;
        for (Uint32* bits : {&pad.buttonsHeld, &pad.buttonsPressed, &pad.buttonsReleased}) {
            *bits = static_cast<Uint32>(Load(p, 4));
            p += 4;
        }
        for (Sint16& axis : pad.axes) {
            axis = static_cast<Sint16>(static_cast<Uint16>(Load(p, 2)));
            p += 2;
        }
        for (float* f : {&pad.leftX, &pad.leftY, &pad.rightX, &pad.rightY, &pad.leftTrigger,
                         &pad.rightTrigger}) {
            *f = BitsFloat(static_cast<std::uint32_t>(Load(p, 4)));
            p += 4;
        }
        pad.controller = nullptr;
    }
    sys.mouseRelX = static_cast<int>(static_cast<std::uint32_t>(Load(p, 4)));
    sys.mouseRelY = static_cast<int>(static_cast<std::uint32_t>(Load(p + 4, 4)));
    sys.focused = p[8] != 0;
    sys.minimized = p[9] != 0;
}

Uint64 ZigZag(Uint64 live, Uint64 near) {
    const Uint64 d = live - near;  // as a two's complement difference
    return (d << 1) ^ (static_cast<Uint64>(0) - (d >> 63));
}

Uint64 UnZigZag(Uint64 z, Uint64 near) {
    const Uint64 d = (z >> 1) ^ (static_cast<Uint64>(0) - (z & 1));
    return near + d;
}

void PutNumber(std::vector<Uint8>& out, Uint64 n) {
    do {
        const Uint8 low = static_cast<Uint8>(n & 0x7F);
        n >>= 7;
        out.push_back(static_cast<Uint8>(low | (n != 0 ? 0x80 : 0)));
    } while (n != 0);
}

// A LEB128 number at bytes[*at], at most 10 bytes; false when it runs past `end` or is longer.
bool GetNumber(const std::vector<Uint8>& bytes, std::size_t end, std::size_t* at, Uint64* n) {
    *n = 0;
    for (int shift = 0; shift < 70; shift += 7) {
        if (*at >= end) {
            return false;
        }
        const Uint8 b = bytes[(*at)++];
        if (shift == 63 && (b & 0x7E) != 0) {
            return false;
        }
        *n |= Uint64{static_cast<Uint8>(b & 0x7F)} << shift;
        if ((b & 0x80) == 0) {
            return true;
        }
    }
    return false;
}

// A tagged number (see replay.h) at bytes[*at].
bool GetTagged(const std::vector<Uint8>& bytes, std::size_t end, std::size_t* at, int* kind,
               Uint64* n) {
    if (*at >= end) {
        return false;
    }
    const Uint8 first = bytes[(*at)++];
    *kind = first >> 6;
    *n = first & 0x1F;
    if ((first & 0x20) == 0) {
        return true;
    }
    Uint64 rest = 0;
    if (!GetNumber(bytes, end, at, &rest) || rest >> 59 != 0) {
        return false;
    }
    *n |= rest << 5;
    return true;
}

// One Update record's runs at bytes[*at], applied to `s` (which may be null: checked only).
bool GetRuns(const std::vector<Uint8>& bytes, std::size_t end, std::size_t* at, Uint64 runs,
             Uint8* s) {
    Uint64 offset = 0;
    for (Uint64 r = 0; r < runs; ++r) {
        Uint64 skip = 0;
        Uint64 length = 0;
        if (!GetNumber(bytes, end, at, &skip) || !GetNumber(bytes, end, at, &length) ||
            length == 0 || skip > CReplay::kStateBytes - offset) {
            return false;
        }
        offset += skip;
        if (length > CReplay::kStateBytes - offset || length > end - *at) {
            return false;
        }
        for (Uint64 i = 0; i < length; ++i) {
            if (s != nullptr) {
                s[offset + i] ^= bytes[*at + i];
            }
        }
        *at += length;
        offset += length;
    }
    return true;
}

bool ReadWhole(const char* path, std::vector<Uint8>* bytes, std::string* reason) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        *reason = std::string("cannot open it: ") + std::strerror(errno);
        return false;
    }
    Uint8 block[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0) {
        bytes->insert(bytes->end(), block, block + got);
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        *reason = "cannot read it (is it a directory?)";
        return false;
    }
    return true;
}

[[noreturn]] void Refuse(const char* path, const std::string& reason) {
    std::fprintf(stderr, "replay: %s: %s\n", path, reason.c_str());
    std::fflush(stderr);
    std::exit(1);
}

}  // namespace

Uint64 ClockSeed() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto wall = std::chrono::system_clock::now().time_since_epoch().count();
    return static_cast<Uint64>(now) * 0x9E3779B97F4A7C15ull ^ static_cast<Uint64>(wall);
}

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
    static std::uint32_t table[256];
    static bool made = false;
    if (!made) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            table[i] = c;
        }
        made = true;
    }
    const Uint8* p = static_cast<const Uint8*>(data);
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

std::uint32_t FrameHash(const CColor* pixels, std::size_t count) {
    constexpr Uint64 kMultiplier = 0x9E3779B97F4A7C15ull;
    constexpr int kLanes = 8;
    Uint64 lanes[kLanes];
    for (int l = 0; l < kLanes; ++l) {
        lanes[l] = kMultiplier * static_cast<Uint64>(l + 1);
    }
    const auto step = [](Uint64 h, Uint64 v) {
        h = (h ^ v) * kMultiplier;
        return (h << 29) | (h >> 35);
    };
    const auto pair = [&](std::size_t i) {
        return Uint64{pixels[i].argb} | Uint64{pixels[i + 1].argb} << 32;
    };
    std::size_t i = 0;
    for (; i + 2 * kLanes <= count; i += 2 * kLanes) {
        for (int l = 0; l < kLanes; ++l) {
            lanes[l] = step(lanes[l], pair(i + 2 * static_cast<std::size_t>(l)));
        }
    }
    for (; i < count; ++i) {
        lanes[0] = step(lanes[0], pixels[i].argb);
    }
    Uint64 h = count;
    for (Uint64 lane : lanes) {
        h = step(h, lane);
        h ^= h >> 32;
    }
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

CReplay::~CReplay() {
    if (file != nullptr) {
        StopRecording();
    }
}

bool CReplay::Check(const std::vector<Uint8>& bytes, int w, int h, std::string* reason) {
    if (bytes.size() < static_cast<std::size_t>(kHeaderBytes) + 4 ||
        std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        *reason = bytes.size() >= sizeof kMagic && std::memcmp(bytes.data(), kMagic, 8) == 0
                      ? "truncated: no room for the header"
                      : "not a Quorvel recording";
        return false;
    }
    const Uint8* head = bytes.data();
    const std::size_t body = bytes.size() - 4;
    if (Crc32(0, head, body) != Load(head + body, 4)) {
        *reason = "truncated or corrupt: its checksum does not match";
        return false;
    }
    const Uint64 version = Load(head + 8, 4);
    if (version != kFormatVersion) {
        *reason = "format version " + std::to_string(version) + ", this build reads version " +
                  std::to_string(kFormatVersion);
        return false;
    }
    const Uint64 framework = Load(head + 12, 4);
    if (framework != QUORVEL_VERSION_NUMBER) {
        const auto text = [](Uint64 v) {
            return std::to_string(v >> 16 & 0xFFFF) + "." + std::to_string(v >> 8 & 0xFF) + "." +
                   std::to_string(v & 0xFF);
        };
        *reason =
            "recorded by Quorvel " + text(framework) + ", this is " + text(QUORVEL_VERSION_NUMBER);
        return false;
    }
    const int fileW = static_cast<int>(static_cast<std::uint32_t>(Load(head + 16, 4)));
    const int fileH = static_cast<int>(static_cast<std::uint32_t>(Load(head + 20, 4)));
    if (w != 0 && (fileW != w || fileH != h)) {
        *reason = "recorded for a " + std::to_string(fileW) + " x " + std::to_string(fileH) +
                  " buffer, this one is " + std::to_string(w) + " x " + std::to_string(h);
        return false;
    }
    if (Load(head + 24, 8) == 0 || (Load(head + 48, 8) & 1) == 0 ||
        Load(head + 56, 4) != kStateBytes) {
        *reason = "corrupt: the header's frequency, generator or state size is wrong";
        return false;
    }
    std::size_t at = kHeaderBytes;
    bool first = true;
    for (;;) {
        int kind = 0;
        Uint64 n = 0;
        const std::size_t start = at;
        if (!GetTagged(bytes, body, &at, &kind, &n)) {
            *reason = "corrupt: a record at byte " + std::to_string(start) + " is cut short";
            return false;
        }
        if (first && kind != kUpdate) {
            *reason = "corrupt: it does not start with the state";
            return false;
        }
        first = false;
        bool ok = true;
        switch (kind) {
            case kClock:
                break;
            case kUpdate:
                ok = n <= kStateBytes && GetRuns(bytes, body, &at, n, nullptr);
                break;
            case kFrame:
                ok = n == 0 && body - at >= 4;
                at += ok ? 4 : 0;
                break;
            default:
                if (n != 0 || at != body) {
                    *reason = "corrupt: its end record is not at its end";
                    return false;
                }
                return true;
        }
        if (!ok) {
            *reason = "corrupt: the record at byte " + std::to_string(start) + " is malformed";
            return false;
        }
    }
}

void CReplay::Begin(int w, int h) {
    const char* record = std::getenv("QUORVEL_RECORD");
    const char* play = std::getenv("QUORVEL_REPLAY");
    if (play != nullptr && *play != '\0') {
        if (record != nullptr && *record != '\0') {
            Refuse(play, "QUORVEL_RECORD is set too; record and replay in separate runs");
        }
        std::string reason;
        in.clear();
        if (!ReadWhole(play, &in, &reason) || !Check(in, w, h, &reason)) {
            Refuse(play, reason);
        }
        frequency = Load(in.data() + 24, 8);
        last = Load(in.data() + 32, 8);
        sys.randomState = Load(in.data() + 40, 8);
        sys.randomIncrement = Load(in.data() + 48, 8);
        sys.randomSeeded = true;
        at = kHeaderBytes;
        ended = false;
        frames = 0;
        replaying = true;
        std::memset(state, 0, sizeof state);
        int kind = 0;
        Uint64 n = 0;
        ReadRecord(&kind, &n);  // the state at the start: an Update record, as Check saw
        GetRuns(in, in.size() - 4, &at, n, state);
        ApplyState(state);
        const char* dir = std::getenv("QUORVEL_REPLAY_FRAMES");
        framesDir = dir != nullptr ? dir : "";
        const char* k = std::getenv("QUORVEL_REPLAY_EVERY");
        every = k != nullptr ? std::strtoull(k, nullptr, 10) : 1;
        every = every == 0 ? 1 : every;
        return;
    }
    if (record != nullptr && *record != '\0') {
        std::string reason;
        if (!StartRecording(record, w, h, &reason)) {
            std::fprintf(stderr, "record: %s\n", reason.c_str());
        }
    }
}

bool CReplay::StartRecording(const char* where, int w, int h, std::string* reason) {
    std::string why;
    if (replaying) {
        why = std::string(where) + ": cannot record while replaying";
    } else if (file != nullptr) {
        why = std::string(where) + ": a recording runs already (" + path + ")";
    } else if ((file = std::fopen(where, "wb")) == nullptr) {
        why = std::string(where) + ": cannot create it: " + std::strerror(errno);
    }
    if (!why.empty()) {
        if (reason != nullptr) {
            *reason = why;
        }
        return false;
    }
    path = where;
    out.clear();
    crc = 0;
    if (!sys.randomSeeded) {
        sys.SeedRandom(ClockSeed());
    }
    Uint8 head[kHeaderBytes] = {};
    std::memcpy(head, kMagic, sizeof kMagic);
    Store(head + 8, kFormatVersion, 4);
    Store(head + 12, QUORVEL_VERSION_NUMBER, 4);
    Store(head + 16, static_cast<std::uint32_t>(w), 4);
    Store(head + 20, static_cast<std::uint32_t>(h), 4);
    last = sdl.GetPerformanceCounter();
    Store(head + 24, sdl.GetPerformanceFrequency(), 8);
    Store(head + 32, last, 8);
    Store(head + 40, sys.randomState, 8);
    Store(head + 48, sys.randomIncrement, 8);
    Store(head + 56, kStateBytes, 4);
    Put(head, sizeof head);
    std::memset(state, 0, sizeof state);
    RecordUpdate();  // the state at the start, against all zero
    Flush();
    return file != nullptr;
}

void CReplay::Put(const void* data, std::size_t size) {
    const Uint8* p = static_cast<const Uint8*>(data);
    out.insert(out.end(), p, p + size);
}

void CReplay::Emit(int kind, Uint64 number) {
    Uint8 first = static_cast<Uint8>(kind << 6 | (number & 0x1F));
    number >>= 5;
    if (number != 0) {
        first |= 0x20;
    }
    out.push_back(first);
    if (number != 0) {
        PutNumber(out, number);
    }
}

void CReplay::Flush() {
    if (file == nullptr || out.empty()) {
        return;
    }
    crc = Crc32(crc, out.data(), out.size());
    const std::size_t size = out.size();
    const bool wrote = std::fwrite(out.data(), 1, size, file) == size && std::fflush(file) == 0;
    out.clear();
    if (!wrote) {
        Fail("cannot write it", true);
    }
}

void CReplay::Fail(const char* what, bool close) {
    const int error = errno;
    if (close) {
        std::fclose(file);
    }
    file = nullptr;
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        std::remove(path.c_str());
    }
    std::fprintf(stderr, "record: %s: %s: %s; the recording is stopped and removed\n", path.c_str(),
                 what, std::strerror(error));
    out.clear();
}

void CReplay::StopRecording() {
    if (file == nullptr) {
        return;
    }
    Emit(kEnd, 0);
    // The CRC covers every byte before it: what was flushed and what is left, the end included.
    crc = Crc32(crc, out.data(), out.size());
    Uint8 tail[4];
    Store(tail, crc, 4);
    Put(tail, sizeof tail);
    const std::size_t size = out.size();
    if (std::fwrite(out.data(), 1, size, file) != size || std::fflush(file) != 0) {
        Fail("cannot write it", true);
        return;
    }
    out.clear();
    if (std::fclose(file) != 0) {
        Fail("cannot close it", false);
        return;
    }
    file = nullptr;
}

void CReplay::RecordUpdate() {
    if (file == nullptr) {
        return;
    }
    Uint8 now[kStateBytes];
    StateBytes(now);
    // Runs of changed bytes; a gap of fewer than 3 unchanged bytes joins two runs.
    struct Run {
        int start, end;
    };
    Run runs[kStateBytes];
    int count = 0;
    for (int i = 0; i < kStateBytes;) {
        if (now[i] == state[i]) {
            ++i;
            continue;
        }
        int end = i + 1;
        for (int j = end; j < kStateBytes && j < end + 3; ++j) {
            if (now[j] != state[j]) {
                end = j + 1;
            }
        }
        if (count > 0 && i - runs[count - 1].end < 3) {
            runs[count - 1].end = end;
        } else {
            runs[count++] = {i, end};
        }
        i = end;
    }
    Emit(kUpdate, static_cast<Uint64>(count));
    int offset = 0;
    for (int r = 0; r < count; ++r) {
        PutNumber(out, static_cast<Uint64>(runs[r].start - offset));
        PutNumber(out, static_cast<Uint64>(runs[r].end - runs[r].start));
        for (int i = runs[r].start; i < runs[r].end; ++i) {
            out.push_back(static_cast<Uint8>(now[i] ^ state[i]));
        }
        offset = runs[r].end;
    }
    std::memcpy(state, now, sizeof state);
}

bool CReplay::ReadRecord(int* kind, Uint64* number) {
    if (ended) {
        return false;
    }
    GetTagged(in, in.size() - 4, &at, kind, number);  // checked whole before the first frame
    if (*kind == kEnd) {
        ended = true;
        return false;
    }
    return true;
}

void CReplay::Differs(const std::string& detail) {
    std::fflush(stdout);
    std::fprintf(stderr, "replay: frame %llu differs from the recording%s\n",
                 static_cast<unsigned long long>(frames + 1), detail.c_str());
    std::fflush(stderr);
    std::exit(3);
}

void CReplay::ReplayUpdate() {
    SDL_Event event;
    while (sdl.PollEvent(&event) != 0) {
        // Real input is not read in a replay; SDL's copies of dropped names are still freed.
        if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT ||
            event.type == SDL_DROPBEGIN || event.type == SDL_DROPCOMPLETE) {
            sdl.free(event.drop.file);
        }
    }
    int kind = 0;
    Uint64 n = 0;
    if (!ReadRecord(&kind, &n)) {
        sys.pressed = 0;
        sys.released = 0;
        sys.quit = true;  // the recording's end
        return;
    }
    if (kind != kUpdate) {
        Differs();
    }
    GetRuns(in, in.size() - 4, &at, n, state);
    ApplyState(state);
}

Uint64 CReplay::ReadCounter() {
    if (!replaying) {
        return TakeCounter(sdl.GetPerformanceCounter(), last);
    }
    return TakeCounter(0, last);
}

Uint64 CReplay::TakeCounter(Uint64 live, Uint64 near) {
    if (replaying) {
        int kind = 0;
        Uint64 n = 0;
        if (!ReadRecord(&kind, &n)) {
            return last;
        }
        if (kind != kClock) {
            Differs();
        }
        last = UnZigZag(n, near);
        return last;
    }
    if (file != nullptr) {
        Emit(kClock, ZigZag(live, near));
        last = live;
    }
    return live;
}

Uint64 CReplay::Frequency() {
    return replaying ? frequency : sdl.GetPerformanceFrequency();
}

void CReplay::Frame(const CColor* pixels, int w, int h) {
    if (file == nullptr && !replaying) {
        return;
    }
    const std::size_t count = pixels == nullptr ? 0 : static_cast<std::size_t>(w) * h;
    const std::uint32_t hash = FrameHash(pixels, count);
    if (file != nullptr) {
        Emit(kFrame, 0);
        Uint8 bytes[4];
        Store(bytes, hash, 4);
        Put(bytes, sizeof bytes);
        if (out.size() >= kFlushBytes) {
            Flush();
        }
        return;
    }
    int kind = 0;
    Uint64 n = 0;
    const bool compared = ReadRecord(&kind, &n);
    const bool differs = compared && (kind != kFrame || Load(in.data() + at, 4) != hash);
    std::string detail;
#if QUORVEL_HAS_PNG
    const bool save = !framesDir.empty() && (frames + 1) % every == 0;
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06llu.png",
                  static_cast<unsigned long long>(frames + 1));
    const std::string framePath = framesDir + name;
    CImage before;
    if (differs && save && pixels != nullptr && LoadPng(before, framePath.c_str()) &&
        before.GetWidth() == w && before.GetHeight() == h) {
        // The frame an earlier replay saved there: the first pixel that is not the same.
        for (int i = 0; i < w * h && detail.empty(); ++i) {
            const Uint32 was = before.GetPixels()[i].argb & 0xFFFFFF;
            const Uint32 now = pixels[i].argb & 0xFFFFFF;
            if (was != now) {
                char text[160];
                std::snprintf(text, sizeof text,
                              " (first at (%d, %d): 0x%06X, 0x%06X in the %s saved before)", i % w,
                              i / w, static_cast<unsigned>(now), static_cast<unsigned>(was),
                              name + 1);
                detail = text;
            }
        }
    }
    if (save) {
        std::string reason;
        if (!SaveScreenshot(framePath.c_str(), &reason)) {
            std::fprintf(stderr, "replay: %s\n", reason.c_str());
            framesDir.clear();
        }
    }
#endif
    if (differs) {
        Differs(detail);
    }
    if (compared) {
        at += 4;
    }
    ++frames;
}

void CReplay::End() {
    StopRecording();
    if (replaying) {
        int kind = 0;
        Uint64 n = 0;
        if (ReadRecord(&kind, &n)) {
            Differs();
        }
        replaying = false;
        in.clear();
    }
}
