#include "capture.h"

#include <zlib.h>

#include <sys/stat.h>  // Required for: stat(), the kind of file a failed capture removes

#include <algorithm>  // Required for: std::min(), std::max()
#include <cerrno>     // Required for: errno
#include <cmath>      // Required for: std::ceil()
#include <cstring>    // Required for: strerror()

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define QUORVEL_CAPTURE_THREAD 0  // no threads in the page: the encoder runs inside Present
#else
#define QUORVEL_CAPTURE_THREAD 1
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

#include "csdl.h"
#include "replay.h"  // Required for: a replay's own clock, which a capture of it keeps

CCapture capture;

namespace {

constexpr int kMaxRate = 60;  // the ring keeps at most this many frames a second

void Put32(std::vector<Uint8>& out, Uint32 v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<Uint8>(v >> shift));
    }
}

void Put16(std::vector<Uint8>& out, unsigned v) {
    out.push_back(static_cast<Uint8>(v >> 8));
    out.push_back(static_cast<Uint8>(v));
}

void RemoveIfRegular(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        std::remove(path.c_str());
    }
}

unsigned DelayMs(Uint64 from, Uint64 to, Uint64 frequency) {
    const Uint64 ticks = to > from ? to - from : 0;
    const Uint64 ms = frequency == 0 ? 0 : (ticks * 1000 + frequency / 2) / frequency;
    return static_cast<unsigned>(std::clamp<Uint64>(ms, 1, 65535));
}

}  // namespace

// The APNG writer ----------------------------------------------------------------------------

CApngWriter::~CApngWriter() {
    if (file != nullptr) {
        Close(nullptr);
    }
}

bool CApngWriter::Failed(const std::string& what, std::string* reason) {
    if (reason != nullptr) {
        *reason = path + ": " + what;
    }
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
        RemoveIfRegular(path);
    }
    return false;
}

bool CApngWriter::Open(const char* where, int w, int h, std::string* reason) {
    path = where;
    file = std::fopen(where, "wb");
    if (file == nullptr) {
        return Failed(std::string("cannot create it: ") + std::strerror(errno), reason);
    }
    width = w;
    height = h;
    frames = 0;
    sequence = 0;
    static const Uint8 kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<Uint8> ihdr;
    Put32(ihdr, static_cast<Uint32>(w));
    Put32(ihdr, static_cast<Uint32>(h));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no filter choice, plain
    std::vector<Uint8> actl;
    Put32(actl, 0);  // the frame count, written at Close
    Put32(actl, 0);  // loop forever
    if (std::fwrite(kSignature, 1, sizeof kSignature, file) != sizeof kSignature ||
        !Chunk("IHDR", ihdr)) {
        return Failed(std::string("cannot write it: ") + std::strerror(errno), reason);
    }
    countAt = std::ftell(file) + 8;
    if (!Chunk("acTL", actl)) {
        return Failed(std::string("cannot write it: ") + std::strerror(errno), reason);
    }
    return true;
}

bool CApngWriter::Chunk(const char type[4], const std::vector<Uint8>& data) {
    std::vector<Uint8> head;
    Put32(head, static_cast<Uint32>(data.size()));
    head.insert(head.end(), type, type + 4);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (!data.empty()) {
        crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    }
    std::vector<Uint8> tail;
    Put32(tail, static_cast<Uint32>(crc));
    return std::fwrite(head.data(), 1, head.size(), file) == head.size() &&
           (data.empty() || std::fwrite(data.data(), 1, data.size(), file) == data.size()) &&
           std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
}

bool CApngWriter::Add(const CColor* pixels, const CColor* previous, unsigned delayMs,
                      std::string* reason) {
    if (file == nullptr) {
        return Failed("it is closed", reason);
    }
    // The rectangle of pixels that changed (the whole picture for the first frame).
    int x0 = 0;
    int y0 = 0;
    int x1 = width;
    int y1 = height;
    if (previous != nullptr) {
        x0 = width;
        y0 = height;
        x1 = 0;
        y1 = 0;
        for (int y = 0; y < height; ++y) {
            const CColor* a = pixels + static_cast<std::size_t>(y) * width;
            const CColor* b = previous + static_cast<std::size_t>(y) * width;
            if (std::memcmp(a, b, static_cast<std::size_t>(width) * sizeof(CColor)) == 0) {
                continue;
            }
            int left = 0;
            while (((a[left].argb ^ b[left].argb) & 0xFFFFFF) == 0 && left < width - 1) {
                ++left;
            }
            int right = width - 1;
            while (((a[right].argb ^ b[right].argb) & 0xFFFFFF) == 0 && right > left) {
                --right;
            }
            if (((a[left].argb ^ b[left].argb) & 0xFFFFFF) == 0) {
                continue;  // only alpha changed, which is not kept
            }
            x0 = std::min(x0, left);
            x1 = std::max(x1, right + 1);
            y0 = std::min(y0, y);
            y1 = y + 1;
        }
        if (x1 <= x0) {  // nothing changed: one pixel as it was
            x0 = 0;
            y0 = 0;
            x1 = 1;
            y1 = 1;
        }
    }
    const int w = x1 - x0;
    const int h = y1 - y0;
    rows.resize(static_cast<std::size_t>(w * 3 + 1) * h);
    Uint8* out = rows.data();
    for (int y = y0; y < y1; ++y) {
        *out++ = 0;  // filter: none
        const CColor* p = pixels + static_cast<std::size_t>(y) * width + x0;
        for (int x = 0; x < w; ++x) {
            *out++ = p[x].r;
            *out++ = p[x].g;
            *out++ = p[x].b;
        }
    }
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    packed.resize(4 + size);
    if (compress2(packed.data() + 4, &size, rows.data(), static_cast<uLong>(rows.size()), 1) !=
        Z_OK) {
        return Failed("cannot compress a frame: out of memory", reason);
    }
    packed.resize(4 + size);
    std::vector<Uint8> fctl;
    Put32(fctl, sequence++);
    Put32(fctl, static_cast<Uint32>(w));
    Put32(fctl, static_cast<Uint32>(h));
    Put32(fctl, static_cast<Uint32>(x0));
    Put32(fctl, static_cast<Uint32>(y0));
    Put16(fctl, delayMs);
    Put16(fctl, 1000);
    fctl.push_back(0);  // dispose: none
    fctl.push_back(0);  // blend: source
    bool ok = Chunk("fcTL", fctl);
    if (frames == 0) {
        ok = ok && Chunk("IDAT", std::vector<Uint8>(packed.begin() + 4, packed.end()));
    } else {
        const Uint32 s = sequence++;
        for (int i = 0; i < 4; ++i) {
            packed[static_cast<std::size_t>(i)] = static_cast<Uint8>(s >> (24 - 8 * i));
        }
        ok = ok && Chunk("fdAT", packed);
    }
    if (!ok) {
        return Failed(std::string("cannot write it: ") + std::strerror(errno), reason);
    }
    ++frames;
    return true;
}

bool CApngWriter::Close(std::string* reason) {
    if (file == nullptr) {
        return Failed("it is closed", reason);
    }
    if (frames == 0) {
        return Failed("no frame was presented", reason);
    }
    std::vector<Uint8> count;
    Put32(count, frames);
    Put32(count, 0);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>("acTL"), 4);
    crc = crc32(crc, count.data(), static_cast<uInt>(count.size()));
    Put32(count, static_cast<Uint32>(crc));
    const bool ok =
        Chunk("IEND", {}) && std::fflush(file) == 0 && std::fseek(file, countAt, SEEK_SET) == 0 &&
        std::fwrite(count.data(), 1, count.size(), file) == count.size() && std::fflush(file) == 0;
    if (!ok) {
        return Failed(std::string("cannot write it: ") + std::strerror(errno), reason);
    }
    if (std::fclose(file) != 0) {
        file = nullptr;
        RemoveIfRegular(path);
        if (reason != nullptr) {
            *reason = path + ": cannot write it: " + std::strerror(errno);
        }
        return false;
    }
    file = nullptr;
    return true;
}

// The encoder ---------------------------------------------------------------------------------

struct CCapture::Encoder {
    CApngWriter writer;
    std::string path;
    Uint64 frequency = 1;
    bool failed = false;  // set by the encoder, read by the game thread under the lock

    // The encoder's own: the frame waiting for its delay, and the one written before it.
    CCapturedFrame held;
    bool holding = false;
    std::vector<CColor> previous;
    unsigned lastDelay = 17;

    std::vector<CCapturedFrame> pool;
#if QUORVEL_CAPTURE_THREAD
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<CCapturedFrame> queue;
    bool stopping = false;
    std::thread thread;
#endif

    void Fail(const std::string& reason) {
        failed = true;
        std::fprintf(stderr, "capture: %s; the capture is stopped and removed\n", reason.c_str());
    }

    // Takes the next frame: writes the one held, whose delay is now known.
    void Encode(CCapturedFrame& frame) {
        if (failed) {
            return;
        }
        if (holding) {
            lastDelay = DelayMs(held.ticks, frame.ticks, frequency);
            std::string reason;
            if (!writer.Add(held.pixels.data(), previous.empty() ? nullptr : previous.data(),
                            lastDelay, &reason)) {
                Fail(reason);
                return;
            }
            previous.swap(held.pixels);
        }
        held.pixels.swap(frame.pixels);
        held.ticks = frame.ticks;
        holding = true;
    }

    void Finish() {
        if (failed) {
            return;
        }
        std::string reason;
        if (holding && !writer.Add(held.pixels.data(), previous.empty() ? nullptr : previous.data(),
                                   lastDelay, &reason)) {
            Fail(reason);
            return;
        }
        if (!writer.Close(&reason)) {
            Fail(reason);
        }
    }

#if QUORVEL_CAPTURE_THREAD
    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stopping || !queue.empty(); });
            if (queue.empty()) {
                break;
            }
            CCapturedFrame frame = std::move(queue.front());
            queue.pop_front();
            changed.notify_all();
            lock.unlock();
            Encode(frame);
            lock.lock();
            pool.push_back(std::move(frame));
        }
        lock.unlock();
        Finish();
    }
#endif
};

CCapture::~CCapture() {
    Stop();
}

bool CCapture::Start(const char* path, int w, int h, std::string* reason) {
    std::string why;
    if (encoder != nullptr) {
        why = std::string(path) + ": a capture runs already";
    } else if (w < 1 || h < 1) {
        why = std::string(path) + ": the screen has no buffer";
    }
    auto e = std::make_unique<Encoder>();
    if (why.empty() && !e->writer.Open(path, w, h, &why)) {
        // why holds the reason
    } else if (why.empty()) {
        e->path = path;
        e->frequency = replay.Frequency();
#if QUORVEL_CAPTURE_THREAD
        Encoder* raw = e.get();
        e->thread = std::thread([raw] { raw->Run(); });
#endif
        encoder = std::move(e);
        return true;
    }
    if (reason != nullptr) {
        *reason = why;
    }
    return false;
}

void CCapture::Stop() {
    if (encoder == nullptr) {
        return;
    }
#if QUORVEL_CAPTURE_THREAD
    {
        std::lock_guard<std::mutex> lock(encoder->mutex);
        encoder->stopping = true;
    }
    encoder->changed.notify_all();
    encoder->thread.join();
#else
    encoder->Finish();
#endif
    encoder.reset();
}

void CCapture::Keep(double seconds) {
    keepSeconds = seconds > 0.0 ? seconds : 0.0;
    if (keepSeconds == 0.0) {
        ring.clear();
        spare.clear();
    }
}

void CCapture::Frame(const CColor* pixels, int w, int h) {
    if ((encoder == nullptr && keepSeconds == 0.0) || pixels == nullptr) {
        return;
    }
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    // A replay's frames come as fast as they are drawn; they keep the recorded pace.
    const Uint64 now = replay.IsReplaying() ? replay.LastReading() : sdl.GetPerformanceCounter();
    if (encoder != nullptr) {
#if QUORVEL_CAPTURE_THREAD
        std::unique_lock<std::mutex> lock(encoder->mutex);
        encoder->changed.wait(lock, [&] {
            return encoder->failed ||
                   encoder->queue.size() < static_cast<std::size_t>(kQueuedFrames);
        });
        if (!encoder->failed) {
            CCapturedFrame frame;
            if (!encoder->pool.empty()) {
                frame = std::move(encoder->pool.back());
                encoder->pool.pop_back();
            }
            lock.unlock();
            frame.pixels.assign(pixels, pixels + count);
            frame.ticks = now;
            lock.lock();
            encoder->queue.push_back(std::move(frame));
            encoder->changed.notify_all();
        }
#else
        CCapturedFrame frame;
        frame.pixels.assign(pixels, pixels + count);
        frame.ticks = now;
        encoder->Encode(frame);
#endif
    }
    if (keepSeconds > 0.0) {
        const Uint64 frequency = replay.Frequency();
        const auto span = static_cast<Uint64>(keepSeconds * static_cast<double>(frequency));
        const auto most =
            static_cast<std::size_t>(std::max(1.0, std::ceil(keepSeconds * kMaxRate)));
        CCapturedFrame frame;
        if (!spare.empty()) {
            frame = std::move(spare.back());
            spare.pop_back();
        }
        frame.pixels.assign(pixels, pixels + count);
        frame.ticks = now;
        ring.push_back(std::move(frame));
        while (ring.size() > most || (ring.size() > 1 && now - ring.front().ticks >= span)) {
            spare.push_back(std::move(ring.front()));
            ring.pop_front();
        }
        if (spare.size() > 2) {
            spare.resize(2);
        }
    }
}

bool CCapture::SaveKept(const char* path, int w, int h, std::string* reason) {
    if (ring.empty()) {
        if (reason != nullptr) {
            *reason = std::string(path) + ": no frames are kept (see KeepLastSeconds)";
        }
        return false;
    }
    if (ring.front().pixels.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {
        w = 0;  // the kept frames are of another size: never so between Init and Destroy
    }
    CApngWriter writer;
    if (w == 0 || !writer.Open(path, w, h, reason)) {
        return false;
    }
    const Uint64 frequency = replay.Frequency();
    unsigned delay = 17;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        if (i + 1 < ring.size()) {
            delay = DelayMs(ring[i].ticks, ring[i + 1].ticks, frequency);
        }
        if (!writer.Add(ring[i].pixels.data(), i == 0 ? nullptr : ring[i - 1].pixels.data(), delay,
                        reason)) {
            return false;
        }
    }
    return writer.Close(reason);
}
