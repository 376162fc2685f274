// Music: CMusic, an Ogg Vorbis or WAV file decoded as it plays, in pieces, never whole.
//
//     CMusic theme;
//     std::string reason;
//     if (!theme.Open("theme.ogg", &reason)) { ... }   // reads the headers only
//     audio.PlayMusic(theme, 0.8f, true);                // looped, beside every sound voice
//     ... audio.FadeMusicOut(2000); ...
//
// The mixer pulls the music a buffer at a time (CMixer::Mix, on SDL's audio thread for
// `audio`): each pull decodes what that buffer needs, up to kPieceFrames frames at a time.
// Memory stays bounded however long the file: a CMusic holds libvorbisfile's decoder for one
// stream (its state for one logical bitstream and one Ogg page in reading, some tens of KB)
// and three buffers of kPieceFrames frames: under 256 KB beside the decoder, the same for a
// minute or for a day.
//
// Samples. libvorbisfile's 16-bit samples (ov_read) in this machine's byte order, or a WAV
// file's samples as 16-bit ones (8-bit: (x - 128) * 256; 24- and 32-bit: their top 16 bits;
// float: round(32767 * x), x clamped to -1 ... 1, NaN as 0): at the mixer's rate and channels,
// Ogg Vorbis music reaches the mixer exactly as ov_read gives it, and a 16-bit WAV file
// exactly as it is. Other channel counts are mapped first: one to two, the same sample on both;
// more to two, the front left and right (Vorbis orders three or more channels left, centre,
// right, ...; WAV left, right, ...); two or more to one, floor((left + right) / 2). Another rate
// in -> out is then resampled by linear interpolation in exact ratios: output frame j reads
// source frame i = floor(j * in / out) and the next one, f = floor((j * in mod out) * 65536 /
// out), and gives a + ((b - a) * f >> 16) per channel (floor). Played once, n frames give
// ceil(n * out / in), the next of the last frame being itself; looped, the frame after the last
// is the first, so that a loop has no gap and no seam whatever the rates.
//
// A music has one decoder and one place: it plays on one stream of one mixer at a time (a
// second PlayMusic of it elsewhere shares that place, and each mixer gets part of the frames).
//
// Threads: the audio thread decodes music that plays on `audio`; the methods below that touch
// the decoder (Seek, the position, Close) take the device's lock, so call them from the game's
// thread as any audio call.
#pragma once

#include <SDL.h>

#include <cstddef>  // Required for: std::size_t
#include <string>   // Required for: std::string, the failure reasons

class CMusic {
public:
    // Types and constants ----------------------------------------------------------------------

    // Frames decoded at a time.
    static constexpr int kPieceFrames = 4096;
    // The most channels a music may have.
    static constexpr int kMaxChannels = 8;

    // Construction and set-up ------------------------------------------------------------------

    // No music.
    CMusic() = default;
    CMusic(const CMusic&) = delete;
    CMusic& operator=(const CMusic&) = delete;
    // Takes the other's file and decoder; the other is left closed. A stream playing the other
    // is stopped first.
    CMusic(CMusic&& other) noexcept;
    CMusic& operator=(CMusic&& other) noexcept;
    ~CMusic() { Close(); }

    // Opens the Ogg Vorbis or WAV file at `path` (told apart by their first bytes), reading its
    // headers only; the file stays open and is read as the music plays. Ogg Vorbis: any rate
    // from CSound::kMinSourceRate to kMaxSourceRate, 1 to kMaxChannels channels; a chained file
    // plays its first logical stream and the others while they have its rate and channels. WAV:
    // 8-, 16-, 24- and 32-bit integer and 32-bit float samples (WAVE_FORMAT_EXTENSIBLE too) in
    // the same ranges, framing checked as CSound::LoadWav checks it. Returns true when open
    // (closing what was open first, stopping its streams). On failure returns false, leaves the
    // music as it was, and stores one line in `reason` when not null, naming the path: "x.ogg:
    // not an Ogg Vorbis or WAV file", "x.ogg: not Vorbis data", "x.wav: truncated: ...". Without
    // libvorbisfile in the build an Ogg file is refused: "x.ogg: Ogg Vorbis is not in this
    // build".
    bool Open(const char* path, std::string* reason = nullptr);
    // The same for a file held in memory: the `size` bytes at `data`, which the music reads as
    // it plays, so they must stay unchanged until Close. The reason names the source
    // "music data".
    bool OpenFromMemory(const void* data, std::size_t size, std::string* reason = nullptr);

    // Queries ----------------------------------------------------------------------------------

    bool IsOpen() const { return state != nullptr; }
    // The music's own rate and channels; 0 when closed.
    int GetRate() const;
    int GetChannels() const;
    // Its length in frames at its own rate, and in seconds; 0 when closed.
    Sint64 GetFrames() const;
    double GetDurationSeconds() const;
    // Where it stands, in seconds from its start at its own rate: what the mixer has taken so
    // far (a loop starts again at 0), or where Seek put it. 0 when closed.
    double GetPositionSeconds() const;

    // Operations -------------------------------------------------------------------------------

    // Moves to `seconds` from the start (clamped to 0 ... the duration; NaN gives 0), exactly to
    // the frame round(seconds * rate): a stream playing the music goes on from there at its
    // next buffer. False, and nothing moves, when closed or when the decoder cannot seek.
    bool Seek(double seconds);

    // Release ----------------------------------------------------------------------------------

    // Stops the streams playing this music on every mixer, closes the file and frees the
    // decoder. Nothing for closed music.
    void Close();

private:
    struct CState;
    struct CSource;
    friend class CMixer;
    bool OpenSource(CSource* source, const char* name, std::string* reason);
    // For the mixer, under its lock: the format to give, the next `frames` frames (fewer only
    // where a music played once ends, after which it stands at its start again), and a return
    // to the start.
    void Prepare(int rate, int channels);
    int Read(Sint16* out, int frames, bool loop);
    void Rewind();

    CState* state = nullptr;
};
