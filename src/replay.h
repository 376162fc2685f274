// Internal to the framework: recordings of what a program reads from the outside world, and
// their replay. sys, pacer, gamepads and screen call in here; a program uses sys.StartRecording,
// sys.StopRecording and the environment variables below.
//
// What is recorded, frame by frame:
// - the state each sys.Update leaves (sys's mouse, relative motion, wheel, keyboard, text, focus,
//   minimised and quit fields, and every gamepad slot's connection, buttons, axes and readings),
//   as its difference from the state the Update before left; not the files dropped on the
//   window, and not the events themselves (a replay hands the event hook none);
// - every reading of the performance counter the program makes through the framework
//   (sys.StartTimer, sys.GetElapsedMs, pacer.Start, pacer.Wait), and the counter's frequency
//   once;
// - a 32-bit hash of the buffer each screen.Present shows (FrameHash below);
// - the state of sys.Random's generator when the recording starts.
//
// The environment, read when the screen is set up (screen.Init, screen.InitScaled):
// - QUORVEL_RECORD=FILE records from then until screen.Destroy. A file that cannot be created
//   gets one line on standard error and the program runs on unrecorded.
// - QUORVEL_REPLAY=FILE replays: Update, the counter and its frequency come from the file, no
//   real input is read (events are drained and dropped; gamepads.Init opens no controller), and
//   neither sys.Delay nor pacer.Wait sleeps. Each presented frame's hash is compared with the
//   recording's. A file that cannot be read, is truncated or corrupt, is of another format or
//   framework version, or is for another buffer size is refused before SDL starts: one line
//   "replay: FILE: <reason>" on standard error and exit status 1. The first frame that differs,
//   or the first read in another order than recorded (a clock read where an Update was recorded,
//   say), ends the process: "replay: frame N differs from the recording" on standard error and
//   exit status 3, N counting presented frames from 1. After the recording's end every Update
//   reports the quit request, the counter stands at its last recorded reading and frames are
//   not compared; a program that ends (screen.Destroy) before the recording's end differs at the
//   frame it did not present.
// - QUORVEL_REPLAY_FRAMES=DIR, with QUORVEL_REPLAY, saves replayed frames as DIR/frame-NNNNNN.png
//   (N from 1, six digits or more), every one or, with QUORVEL_REPLAY_EVERY=k, every k-th
//   (frames k, 2k, ...). A frame is saved before it is compared, so a differing frame is saved
//   too. A failed save prints one line on standard error, and no further frame is saved. When
//   the frame that differs replaces one saved there before (by a replay that passed, say), the
//   line goes on to name the first pixel that is not the same, in row order:
//   "replay: frame N differs from the recording (first at (x, y): 0xRRGGBB, 0xRRGGBB in the
//   frame-NNNNNN.png saved before)", this replay's colour first. The hash alone cannot tell the
//   pixel.
// - Both QUORVEL_RECORD and QUORVEL_REPLAY set: refused as above, status 1.
//
// A write that fails while recording (a full disk, a removed directory) stops the recording and
// removes the file, when it is a regular file, and prints "record: FILE: <reason>" on standard
// error; the program runs on. So a recording file is either whole or absent, unless the process
// is killed while it records (then a replay refuses it as truncated).
//
// The file format, version 1. All numbers are little-endian.
//
//   offset size  field
//        0    8  "QVRECORD"
//        8    4  format version: 1
//       12    4  framework version: major << 16 | minor << 8 | patch
//       16    4  buffer width, pixels
//       20    4  buffer height, pixels
//       24    8  performance-counter frequency, ticks a second
//       32    8  the counter's reading when the recording started
//       40    8  sys.Random's generator: state
//       48    8  sys.Random's generator: increment (odd)
//       56    4  the size of the Update state in bytes (kStateBytes)
//       60       records, the first an Update record that holds the state at the start
//   last     4  CRC-32 (ISO-HDLC, as zlib's crc32) of every byte before it
//
// Each record starts with a tagged number: a first byte whose bits 7-6 are the record's kind,
// bit 5 says that more bytes follow and bits 4-0 are the number's lowest bits; each further byte
// gives 7 more bits (bit 7: more follow), lowest first, at most 10 bytes in all.
//   kind 0, clock: the number is the zigzag-coded difference (0, -1, 1, -2, ... as 0, 1, 2, 3, ...)
//           of the reading from a prediction: the previous reading, or for the reading that ends
//           a pacer's sleep, the deadline it slept until.
//   kind 1, Update: the number is a count of runs; each run is a skip and a length (LEB128
//           numbers, 7 bits a byte, lowest first) and `length` bytes, XORed into the state from
//           the byte after the previous run plus the skip on. The state's layout is kStateBytes
//           bytes, written by StateBytes in replay.cpp.
//   kind 2, frame: the number is 0; 4 bytes follow, the frame's hash.
//   kind 3, end: the number is 0; only the CRC follows.
// A frame of the breakout example takes about 12 bytes: a 10-minute session at 60 frames a
// second about 440 KB.
#pragma once

#include <SDL.h>

#include <cstddef>  // Required for: std::size_t
#include <cstdint>  // Required for: std::uint32_t
#include <cstdio>   // Required for: FILE
#include <string>   // Required for: std::string, the failure reason
#include <vector>   // Required for: std::vector

#include "color.h"

// The 32-bit hash a recording keeps of `count` pixels in row order. Eight 64-bit lanes start
// at K * 1 ... K * 8 (K = 0x9E3779B97F4A7C15); lane l takes pixels 2l and 2l + 1 of each run of 16
// as one number v (the first pixel's argb in the low half) by h = rotl((h ^ v) * K, 29); pixels
// left over go into lane 0 one by one. Then h = count, and for each lane in turn
// h = rotl((h ^ lane) * K, 29), h ^= h >> 32; the hash is the low half of h ^ (h >> 32). The same
// for the same pixels on every platform.
std::uint32_t FrameHash(const CColor* pixels, std::size_t count);

// A seed for sys.Random taken from the system's clocks (not through SDL).
Uint64 ClockSeed();

// The CRC-32 of `size` bytes, continuing from `crc` (0 to start): the same as zlib's crc32.
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);

class CReplay {
public:
    static constexpr std::uint32_t kFormatVersion = 1;
    static constexpr int kHeaderBytes = 60;
    // The Update state: see StateBytes in replay.cpp.
    static constexpr int kStateBytes = 4 + 10 * 4 + 255 + 4 * 64 + 4 * 53 + 10;

    CReplay() = default;
    ~CReplay();
    CReplay(const CReplay&) = delete;
    CReplay& operator=(const CReplay&) = delete;

    bool IsRecording() const { return file != nullptr; }
    bool IsReplaying() const { return replaying; }

    // The screen calls these: Begin when it is set up (reads the environment), Frame from each
    // Present with its buffer, End from Destroy (stops a recording; checks a replay ended).
    void Begin(int w, int h);
    void Frame(const CColor* pixels, int w, int h);
    void End();

    // Starts recording into the file at `path` for a w x h buffer (replacing a file there), from
    // the state sys and gamepads hold now; false with a reason when the file cannot be created,
    // while replaying, or when a recording runs already.
    bool StartRecording(const char* path, int w, int h, std::string* reason);
    // Writes the end and closes the file; does nothing when not recording.
    void StopRecording();

    // sys.Update calls this after draining the queue: records the state it left.
    void RecordUpdate();
    // Instead of draining the queue while replaying: drops the real events and sets sys's and
    // gamepads' state from the recording.
    void ReplayUpdate();

    // The performance counter through the recording: live (and recorded when recording) or,
    // replaying, the recorded reading.
    Uint64 ReadCounter();
    // A reading the caller made itself (`live`), recorded against the prediction `near`; while
    // replaying the recorded reading instead.
    Uint64 TakeCounter(Uint64 live, Uint64 near);
    // The counter's frequency: live, or replaying, the recorded one.
    Uint64 Frequency();
    // The latest reading recorded or replayed (the recording's first before any).
    Uint64 LastReading() const { return last; }

    // Reads and checks a whole recording in memory; false with the reason when it is not one
    // this build can replay for a w x h buffer (w or h 0: any size). Used before replaying.
    static bool Check(const std::vector<Uint8>& bytes, int w, int h, std::string* reason);

private:
    [[noreturn]] void Differs(const std::string& detail = std::string());
    bool ReadRecord(int* kind, Uint64* number);
    void Emit(int kind, Uint64 number);
    void Flush();
    void Fail(const char* what, bool close);
    void Put(const void* data, std::size_t size);

    // Recording.
    std::FILE* file = nullptr;
    std::string path;
    std::vector<Uint8> out;
    std::uint32_t crc = 0;
    Uint8 state[kStateBytes] = {};
    // Replaying.
    bool replaying = false;
    std::vector<Uint8> in;
    std::size_t at = 0;
    bool ended = false;
    Uint64 frequency = 0;
    Uint64 last = 0;  // the latest counter reading, recorded or replayed
    Uint64 frames = 0;
    std::string framesDir;
    Uint64 every = 1;
};

extern CReplay replay;
