// Internal to the framework: animated captures of the presented frames, as animated PNG files
// (APNG), written by this unit's own encoder through zlib. The screen's StartCapture,
// StopCapture, KeepLastSeconds and SaveLastSeconds call in here (screen.h states what a program
// gets); this header states how the files are made.
//
// The file: 8-bit RGB (the buffer's alpha is not shown, so it is not kept), not interlaced,
// looping forever; every frame's pixels exact. The first frame is the whole picture; each later
// one the smallest rectangle holding every pixel that changed since the frame before (dispose
// none, blend source), which a decoder puts over the picture so far. Each frame's delay is the
// time until the next Present, on the performance counter (a replay's recorded one while
// replaying), in milliseconds (at least 1, at most 65535); the last frame gets the delay of the one
// before it (1/60 s when alone). Rows are written unfiltered and compressed with zlib at level 1.
//
// A capture copies each presented buffer on the game thread and hands it to an encoder thread,
// which compresses and writes it; up to kQueuedFrames frames wait, and a Present that finds the
// queue full waits for the encoder, so no frame is lost. The browser build has no threads: there
// the encoder runs inside Present. A write that fails (a full disk) ends the capture: the file is
// removed when it is a regular file, and one line "capture: FILE: <reason>" goes to standard
// error; the program runs on.
//
// The ring (KeepLastSeconds) keeps copies of the presented buffers, 4 bytes a pixel: 1,228,800
// bytes a frame at 640 x 480, 73.7 MB a second at 60 frames a second.
#pragma once

#include <SDL.h>

#include <cstddef>  // Required for: std::size_t
#include <cstdio>   // Required for: FILE
#include <deque>    // Required for: std::deque, the ring
#include <memory>   // Required for: std::unique_ptr
#include <string>   // Required for: std::string, the failure reason
#include <vector>   // Required for: std::vector

#include "color.h"

// Writes one animated PNG file, frame by frame.
class CApngWriter {
public:
    CApngWriter() = default;
    ~CApngWriter();  // closes a file left open, as Close does
    CApngWriter(const CApngWriter&) = delete;
    CApngWriter& operator=(const CApngWriter&) = delete;

    // Creates the file (replacing one there) for w x h frames; false with a reason.
    bool Open(const char* path, int w, int h, std::string* reason);
    // Adds a frame shown for delayMs milliseconds; `previous` is the frame before (null for the
    // first). False with a reason when writing fails; the file is then removed.
    bool Add(const CColor* pixels, const CColor* previous, unsigned delayMs, std::string* reason);
    // Writes the frame count and the end and closes the file; false with a reason, the file
    // then removed. With no frame added the file is removed and Close fails.
    bool Close(std::string* reason);
    bool IsOpen() const { return file != nullptr; }

private:
    bool Chunk(const char type[4], const std::vector<Uint8>& data);
    bool Failed(const std::string& what, std::string* reason);

    std::FILE* file = nullptr;
    std::string path;
    int width = 0;
    int height = 0;
    Uint32 frames = 0;
    Uint32 sequence = 0;
    long countAt = 0;  // the file offset of acTL's frame count
    std::vector<Uint8> rows;
    std::vector<Uint8> packed;
};

// One presented frame: its pixels and when it was presented.
struct CCapturedFrame {
    std::vector<CColor> pixels;
    Uint64 ticks = 0;
};

// The screen's capture and ring; one global instance, `capture`.
class CCapture {
public:
    static constexpr int kQueuedFrames = 8;

    CCapture() = default;
    ~CCapture();
    CCapture(const CCapture&) = delete;
    CCapture& operator=(const CCapture&) = delete;

    bool Start(const char* path, int w, int h, std::string* reason);
    void Stop();
    bool IsCapturing() const { return encoder != nullptr; }
    void Keep(double seconds);
    bool SaveKept(const char* path, int w, int h, std::string* reason);
    // From Present: hands the frame to the capture and the ring, when either runs.
    void Frame(const CColor* pixels, int w, int h);
    // The frames the ring holds now.
    std::size_t KeptFrames() const { return ring.size(); }

private:
    struct Encoder;
    std::unique_ptr<Encoder> encoder;
    double keepSeconds = 0.0;
    std::deque<CCapturedFrame> ring;
    std::vector<CCapturedFrame> spare;  // ring frames dropped, for reuse
};

extern CCapture capture;
