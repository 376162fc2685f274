// Sound: CSound (samples in memory, from a WAV file, from samples a program made, or a retro tone),
// CMixer (voices mixed by one exact integer rule) and the global `audio` (CAudio), which plays a
// mixer on SDL's default output device.
//
//     std::string reason;
//     if (!audio.Init(&reason)) {           // 48 kHz, stereo, signed 16-bit, 1,024-frame buffers
//         std::printf("silent: %s\n", reason.c_str());   // a game simply runs on without sound
//     }
//     CSound hit;
//     if (!hit.LoadWav("hit.wav", &reason)) { ... }   // converted once to the device's format
//     CSound beep;
//     beep.CreateTone(CSound::kSquare, 880, 0.1, 0.5);
//     ... audio.Play(hit, 1.0f, -0.5f); audio.Loop(music, 0.3f); audio.Stop(voice); ...
//     audio.Destroy();                      // before or after screen.Destroy
//
// A machine without sound is normal: when SDL's audio cannot start or no output device opens,
// Init returns false with SDL's reason, and from then on every audio call is a harmless no-op
// (Play gives no voice, IsPlaying is false, the clock stands still), so the game runs silently.
// Sounds load and convert all the same, so a bad file is reported on every machine.
//
// Nothing here starts SDL's audio but Init: a program that never calls it opens no device.
// audio works on its own (without screen.Init, for a command-line player) or beside the screen.
//
// The mixing rule (CMixer::Mix). Every voice has a volume v and a pan p, the mixer a master
// volume m, each clamped on the way in: v and m to 0 ... 1, p to -1 (left) ... 1 (right), NaN to
// 0. Each channel c gets the integer gain
//
//     G_c = floor(65536 * v * m * side_c + 0.5)      side_left  = min(1, 1 - p)
//                                                    side_right = min(1, 1 + p)
//                                                    (a mono device: side = 1)
//
// (computed in double precision), and a voice's sample s adds (s * G_c + 32768) >> 16 to the sum,
// that is s * G_c / 65536 rounded to the nearest integer, halves upwards. The sum of all voices
// is clamped to -32768 ... 32767: loud mixes saturate, they never wrap around. At v = m = 1 and
// centre pan G = 65536, so one voice gives the device exactly the sound's samples.
//
// Threads: the device mixes on SDL's audio thread. Every CAudio call that reads or changes the
// mixer takes SDL's lock of the device, so a change made from the game thread applies from the
// next buffer the device asks for, whole: no buffer ever holds half of a Play, Stop or volume
// change. Call CAudio and CSound from one thread (the game's). In a browser the device is fed
// from the page's own thread between frames, and takes nothing until the page has had a user
// gesture (a click, a key): the browser holds Web Audio suspended until then, and voices started
// before it wait, not lost.
#pragma once

#include <SDL.h>

#include <cstddef>  // Required for: std::size_t
#include <cstdint>  // Required for: std::int64_t
#include <string>   // Required for: std::string, the failure reasons

// CSound ---------------------------------------------------------------------------------------

// Signed 16-bit samples, interleaved by channel, at one rate: what a voice plays. A sound owns
// its samples from a successful load or Create until Destroy or its destructor, like a
// std::unique_ptr: it cannot be copied, a move hands the samples over and leaves the source
// empty, and they are freed exactly once. Freeing a sound first stops its voices on every
// CMixer (`audio`'s and a program's own): no mixer reads its samples afterwards. Voices of a
// sound that was moved play on: the samples now belong to the sound it was moved into.
//
// Every way of making a sound converts to a target format, `audio`'s: the open device's rate and
// channels, or, without a device, those the latest audio.Init asked for (48 kHz stereo before
// any), and the sound keeps that format. A sound played on a mixer of another format (a tone
// made before audio.Init, a sound kept across a re-Init at another rate) is converted for it
// once, at that Play or Loop, by the rule of Create; the sound keeps the copy until it is freed
// or played at yet another format (which frees the older copy, stopping its voices first). The
// samples, frames, channels and rate the queries give stay the sound's own. Each returns true on
// success; on failure it returns false, leaves the sound exactly as it was and, when `reason` is
// not null, stores one line there naming the source and what went wrong, such as
// "jump.wav: cannot open it: No such file or directory" or "jump.wav: truncated: the data chunk
// declares 4000 bytes, 1200 are there".
class CSound {
public:
    // Types and constants ----------------------------------------------------------------------

    // The waves of CreateTone.
    enum Wave { kSquare, kTriangle, kSaw, kNoise };

    // The longest sound, in frames (about 23 minutes at 48 kHz), and the largest WAV file read.
    static constexpr int kMaxFrames = 1 << 26;
    static constexpr long long kMaxFileBytes = 1LL << 30;
    // The rates a source may have, in frames a second: others are refused before conversion.
    static constexpr long long kMinSourceRate = 1000;
    static constexpr long long kMaxSourceRate = 384000;

    // The longest tone, in seconds, and each end's fade.
    static constexpr double kMaxToneSeconds = 60.0;
    static constexpr double kFadeSeconds = 0.005;

    // Construction and set-up ------------------------------------------------------------------

    // An empty sound: no samples.
    CSound() = default;
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;
    // Takes the other sound's samples; the other is left empty.
    CSound(CSound&& other) noexcept;
    // Frees this sound's samples (stopping its voices), then takes the other's.
    CSound& operator=(CSound&& other) noexcept;
    ~CSound() { Destroy(); }

    // Loads the WAV file at `path`: every format SDL_LoadWAV reads (8-, 16-, 24- and 32-bit
    // integer, 32-bit float, A-law, mu-law and ADPCM; any number of channels SDL converts, at
    // any rate from kMinSourceRate to kMaxSourceRate), converted once to the target format by
    // SDL_AudioStream as Create converts. The file is read in pieces, each checked as it
    // arrives: a file that is no RIFF WAVE file, whose RIFF size is beyond kMaxFileBytes, whose
    // rate is out of range or whose data chunk of sample frames declares more than kMaxFrames
    // after conversion is refused before its data is read. A RIFF size of 0 means "to the end of
    // the file", with every chunk checked all the same. Refused, beside what SDL itself refuses:
    // anything but a RIFF WAVE file; a file that ends inside any chunk, or whose RIFF size runs
    // past its end (every truncation); a PCM, float or companded data chunk that ends inside a
    // sample frame, or whose block size is not channels x bytes per sample; no samples at all;
    // more than kMaxFrames after conversion; a file larger than kMaxFileBytes.
    bool LoadWav(const char* path, std::string* reason = nullptr);

    // The same for a WAV file held in memory: the `size` bytes at `data`. The reason names the
    // source "WAV data".
    bool LoadWavFromMemory(const void* data, std::size_t size, std::string* reason = nullptr);

    // A sound from samples in memory: `bytes` bytes at `data` in SDL's audio format `format`
    // (AUDIO_S16SYS, AUDIO_F32SYS, AUDIO_U8, ...), `channels` interleaved (1 to 8), at `rate`
    // frames a second (kMinSourceRate ... kMaxSourceRate), converted to the target format by
    // SDL_AudioStream. A sound of n frames at rate r becomes exactly ceil(n * R / r) frames at
    // the target rate R: SDL's own samples first, then the end that SDL 2.26's stream keeps back
    // at its flush, pushed out with silence after the sound. Samples already in the target
    // format are kept exactly. Refused: an unknown format, channels SDL does not convert, a
    // rate out of range, a size that is not a whole number of frames, no frames, too many.
    // The reason names the source "samples".
    bool Create(const void* data, std::size_t bytes, SDL_AudioFormat format, int channels, int rate,
                std::string* reason = nullptr);

    // A retro tone in the target format, the same on every channel: `seconds` long (frames =
    // round(seconds * rate)), at `frequency` Hz, peak `volume` (0 ... 1) of full scale. For
    // frame i of N, with phase f = frac(i * frequency / rate):
    //   square    +1 for f < 0.5, else -1
    //   triangle  4f for f < 0.25, 2 - 4f for f < 0.75, else 4f - 4 (starts at 0, rises first)
    //   saw       2f - 1
    //   noise     +1 or -1 from a 15-bit shift register (x ^= ((x ^ x >> 1) & 1) << 15, x >>= 1,
    //             from x = 1; the output is bit 0), stepped each time floor(i * frequency / rate)
    //             grows: a new value `frequency` times a second, the same noise every time
    // times the fade a(i) = min(1, i / F, (N - 1 - i) / F), F = min(round(kFadeSeconds * rate),
    // N / 2) frames (integer division), which starts and ends every tone at 0 without a click;
    // the sample is round(32767 * volume * a(i) * wave) (half away from 0). Refused: a frequency
    // outside (0, rate / 2], seconds outside (0, kMaxToneSeconds] or too short for one frame, a
    // volume outside 0 ... 1. The reason names the source "tone".
    bool CreateTone(Wave wave, double frequency, double seconds, double volume,
                    std::string* reason = nullptr);

    // Queries ----------------------------------------------------------------------------------

    // True from a successful load or Create until Destroy.
    bool HasSamples() const { return samples != nullptr; }
    // The samples, frames x channels interleaved; null when empty.
    const Sint16* GetSamples() const { return samples; }
    // Frames (one sample per channel each), channels and frames a second; 0 when empty.
    int GetFrames() const { return frames; }
    int GetChannels() const { return channels; }
    int GetRate() const { return rate; }

    // Release ----------------------------------------------------------------------------------

    // Stops this sound's voices on `audio`, frees the samples and leaves the sound empty. Does
    // nothing to an empty sound.
    void Destroy();

private:
    // Takes `data` (frames x channels samples from new[]), freeing what the sound had.
    void Adopt(Sint16* data, int frameCount, int channelCount, int frameRate);
    bool LoadWavBytes(const Uint8* bytes, std::size_t size, const char* name, std::string* reason);
    bool Convert(const void* data, std::size_t bytes, SDL_AudioFormat format, int channelCount,
                 int frameRate, const char* name, std::string* reason);
    // The samples in the format (`frameRate`, `channelCount`), converted once and kept; null
    // when they cannot be had. *frameCount gets their frames.
    const Sint16* SamplesFor(int frameRate, int channelCount, int* frameCount) const;
    void FreeCopy() const;
    friend class CMixer;
    friend class CAudio;

    Sint16* samples = nullptr;
    int frames = 0;
    int channels = 0;
    int rate = 0;
    // The copy for another format (SamplesFor).
    mutable Sint16* copy = nullptr;
    mutable int copyFrames = 0;
    mutable int copyChannels = 0;
    mutable int copyRate = 0;
};

class CMusic;

// CMixer ---------------------------------------------------------------------------------------

// Up to kVoices sounds at once, each with its own volume, pan and pitch, played once or
// looped, and kMusicStreams music streams (CMusic, decoded as they play), mixed into signed
// 16-bit buffers by the rule at the top of this file. `audio` runs one on its device; a program
// may run its own to render sound into memory (a CMixer alone takes no lock: use it from one
// thread, the one that frees its sounds and music too).
//
// Pitch. A voice reads its sound at `ratio` frames for every frame it gives (0.5 an octave
// down, 2 an octave up), by linear interpolation in 16.16 fixed point: its position p counts
// 1/65536 frames from the sound's first, and moves on by step = round(65536 * ratio) each frame.
// Frame k gives, for each channel, with i = p >> 16 and f = p & 0xFFFF,
//
//     s = a + ((b - a) * f >> 16)        a = sample i, b = sample i + 1 (an arithmetic shift:
//                                        floor), where the frame after the last is the first
//                                        for a loop and the last itself for a sound played once
//
// and s goes through the mixing rule as any sample. A sound played once ends when i reaches its
// frames; a loop goes on at p - 65536 * frames. At ratio 1 with f = 0 (every voice not pitched,
// and every voice set back to ratio 1, which drops its fraction) s is sample i itself: exactly
// the sound.
//
// Fades. FadeOut over n = round(ms * rate / 1000) frames scales the voice's gains on the k-th
// frame mixed after it (k = 0 ... n - 1) by (n - k) / n: G_c = floor(65536 * v * m * side_c *
// (n - k) / n + 0.5), recomputed each frame; after frame n - 1 the voice ends. A music fade in
// over n frames scales by k / n (k = 0 ... n - 1) and then 1; a music fade out as a voice's,
// after which the stream stops.
class CMixer {
public:
    // Types and constants ----------------------------------------------------------------------

    // Voices mixed at once.
    static constexpr int kVoices = 32;
    // The value of no voice: what Play returns when nothing plays.
    static constexpr int kNoVoice = 0;
    // Music streams mixed at once, beside the voices: two for a cross-fade.
    static constexpr int kMusicStreams = 2;
    // The pitch ratios SetPitch takes; others are clamped to them.
    static constexpr double kMinPitch = 1.0 / 16;
    static constexpr double kMaxPitch = 16.0;

    // Construction and set-up ------------------------------------------------------------------

    // No voices, master volume 1, format 48 kHz stereo.
    CMixer();
    // A copy has the other's voices and music streams, and its own place among the mixers that
    // a freed sound stops.
    CMixer(const CMixer& other);
    CMixer& operator=(const CMixer& other);
    ~CMixer();

    // Stops every voice and music stream and mixes `channels` (1 or 2) at `rate` from now on;
    // the master volume and the clock stay. Other channel counts are taken as 2.
    void Reset(int rate, int channels);

    // Queries ----------------------------------------------------------------------------------

    // Whether `voice` (from Play or Loop) is still sounding: true until a sound played once has
    // been mixed to its end or the voice was stopped. False for kNoVoice and unknown voices.
    bool IsPlaying(int voice) const;
    // How many voices are sounding.
    int CountPlaying() const;
    // The master volume, 0 ... 1.
    float GetMasterVolume() const { return masterVolume; }
    // Frames mixed since the mixer was made: a clock that advances one buffer at a time.
    Uint64 GetMixedFrames() const { return mixedFrames; }
    int GetRate() const { return rate; }
    int GetChannels() const { return channels; }

    // Operations -------------------------------------------------------------------------------

    // Starts `sound` from its first frame on a free voice with volume and pan as in the mixing
    // rule and pitch 1, once (Play) or over and over without a gap (Loop: after its last frame
    // comes its first again), and returns the voice: a positive number no other voice has had
    // for the next 2^31 voices, so that a number kept after its voice ended never reaches the
    // voice that took its place. A sound of another format is converted for the mixer first (see
    // CSound). Returns kNoVoice, and plays nothing, when the sound is empty, cannot be
    // converted, or all kVoices voices are sounding.
    int Play(const CSound& sound, float volume = 1.0f, float pan = 0.0f);
    int Loop(const CSound& sound, float volume = 1.0f, float pan = 0.0f);

    // Live control of a sounding voice, from the next Mix on; nothing for a voice that has
    // ended, kNoVoice or an unknown number. Volume and pan are clamped as Play clamps them;
    // the pitch ratio to kMinPitch ... kMaxPitch (NaN gives 1). FadeOut ramps the voice down
    // over `ms` milliseconds by the fade rule, then ends it; ms of less than one frame is Stop.
    void SetVolume(int voice, float volume);
    void SetPan(int voice, float pan);
    void SetPitch(int voice, double ratio);
    void FadeOut(int voice, double ms);

    // Silences `voice` from the next Mix on. Does nothing for a voice that has ended or kNoVoice.
    void Stop(int voice);
    // Silences every voice.
    void StopAll();
    // Silences every voice playing the samples at `samples` (a sound about to be freed).
    void StopSamples(const Sint16* samples);

    // Sets the master volume, clamped to 0 ... 1 (NaN gives 0), for every voice from the next Mix.
    void SetMasterVolume(float volume);

    // Music (see CAudio's methods of the same names, which run these on the device's mixer).
    void PlayMusic(CMusic& music, float volume = 1.0f, bool loop = false);
    void StopMusic();
    void PauseMusic();
    void ResumeMusic();
    void FadeMusicIn(double ms);
    void FadeMusicOut(double ms);
    void SetMusicVolume(float volume);
    bool IsMusicPlaying() const;
    // Stops every stream playing `music` (music about to be closed).
    void StopMusicOf(const CMusic* music);

    // Fills `out` with `frames` frames (frames x channels samples) of every voice and music
    // stream by the mixing rule, moving each on by that many frames: a voice that reaches its
    // end stops there (Play) or goes on from its first frame (Loop). Silence where nothing plays.
    void Mix(Sint16* out, int frames);

private:
    struct Voice {
        const Sint16* samples = nullptr;  // null: the voice is free
        int frames = 0;
        std::int64_t position = 0;  // the next frame to mix, in 1/65536 frames
        std::int64_t step = 65536;  // 1/65536 frames a frame: the pitch
        float volume = 0.0f;
        float pan = 0.0f;
        bool loop = false;
        int fadeFrames = 0;  // a fade out over this many frames; 0: none
        int fadeDone = 0;    // frames of it mixed
        int id = kNoVoice;
    };
    struct Stream {
        CMusic* music = nullptr;  // null: the stream is free
        float volume = 1.0f;
        bool loop = false;
        bool paused = false;
        int fadeFrames = 0;  // a fade over this many frames; 0: none
        int fadeDone = 0;
        bool fadeIn = false;
        Uint64 mixed = 0;  // frames the stream has mixed
    };
    static constexpr int kChunkFrames = 1024;  // frames mixed at a time into `sum`

    int Start(const CSound& sound, float volume, float pan, bool loop);
    int Find(int voice) const;  // the index in `voices` of a sounding voice, or -1
    Stream* Current();          // the music stream started last, or null
    void MixChunk(Sint16* out, int frames);
    void MixVoice(Voice& v, int frames);
    void MixPitched(Voice& v, int frames, Sint32 left, Sint32 right, Sint32 mono);
    void MixStream(Stream& s, int frames);
    int FadeLength(double ms) const;
    void Register();
    // Stops the voices playing `samples` and the streams playing `music` (either may be null)
    // on every mixer alive: `audio`'s under the device's lock.
    static void StopEverywhere(const Sint16* samples, const CMusic* music);
    friend class CSound;
    friend class CMusic;

    Voice voices[kVoices];
    Stream streams[kMusicStreams];
    int currentStream = -1;
    Sint32 sum[kChunkFrames * 2] = {};
    Sint16 musicPiece[kChunkFrames * 2] = {};  // a stream's frames for one chunk
    float masterVolume = 1.0f;
    int rate = 48000;
    int channels = 2;
    int lastId = 0;
    Uint64 mixedFrames = 0;
    bool onDevice = false;  // `audio`'s own, which a freed sound stops under the device's lock
    friend class CAudio;
};

// CAudio ---------------------------------------------------------------------------------------

// SDL's default output device, fed by one CMixer from SDL's audio thread. One global instance,
// `audio`. Explicit Init and Destroy; the destructor releases nothing.
class CAudio {
public:
    // Types and constants ----------------------------------------------------------------------

    static constexpr int kDefaultRate = 48000;   // frames a second
    static constexpr int kDefaultChannels = 2;   // stereo
    static constexpr int kDefaultFrames = 1024;  // a buffer, about 21 ms at 48 kHz
    static constexpr int kMinRate = 8000;
    static constexpr int kMaxRate = 192000;
    static constexpr int kMinFrames = 64;
    static constexpr int kMaxFrames = 4096;

    // Construction and set-up ------------------------------------------------------------------

    // No device; format 48 kHz stereo, 1,024-frame buffers.
    CAudio();

    // Starts SDL's audio subsystem and opens the default output device in signed 16-bit samples
    // of this machine's byte order, at `rate` frames a second, `channels` (1 or 2), buffers of
    // `frames` frames (a power of two), with the mixer empty and running. The device gets
    // exactly this format: where the hardware differs, SDL converts behind it. Returns true when
    // the device is open. Otherwise (SDL's audio cannot start, there is no device) returns false
    // with SDL's own text in `reason` when not null, and every audio call stays a no-op until a
    // later Init succeeds. Closes an open device first. A format outside kMinRate ... kMaxRate,
    // 1 ... 2 channels or kMinFrames ... kMaxFrames (power of two) is a programming error and
    // fatal: "Error in CAudio::Init : Invalid format <rate> Hz, <channels> channels, <frames>
    // frames", status 1. The form without a format opens kDefaultRate, kDefaultChannels,
    // kDefaultFrames: 48 kHz, stereo, 1,024-frame buffers.
    bool Init(std::string* reason = nullptr);
    bool Init(int rate, int channels, int frames, std::string* reason = nullptr);

    // Queries ----------------------------------------------------------------------------------

    // True between a successful Init and Destroy.
    bool IsOpen() const { return device != 0; }
    // The device's format, or without one the format the latest Init asked for (the defaults
    // before any): what sounds are converted to.
    int GetRate() const { return mixer.GetRate(); }
    int GetChannels() const { return mixer.GetChannels(); }
    int GetBufferFrames() const { return bufferFrames; }
    // As CMixer's, for the device's mixer; false, 0 and 0 without a device.
    bool IsPlaying(int voice);
    int CountPlaying();
    Uint64 GetMixedFrames();
    // True between Pause and Resume (or the next Init or Destroy).
    bool IsPaused() const { return paused; }
    // The master volume (1 until set), kept with or without a device.
    float GetMasterVolume() const { return mixer.GetMasterVolume(); }

    // Operations -------------------------------------------------------------------------------

    // As CMixer's, on the device: a change takes effect from the next buffer the device asks for.
    // Without a device Play and Loop return CMixer::kNoVoice and the others do nothing. A sound
    // of another format than the device's is converted (once, kept with the sound) before the
    // device's lock is taken.
    int Play(const CSound& sound, float volume = 1.0f, float pan = 0.0f);
    int Loop(const CSound& sound, float volume = 1.0f, float pan = 0.0f);
    void Stop(int voice);
    void StopAll();
    void SetMasterVolume(float volume);
    void SetVolume(int voice, float volume);
    void SetPan(int voice, float pan);
    void SetPitch(int voice, double ratio);
    void FadeOut(int voice, double ms);
    // Silences every voice playing `sound`'s samples; CSound::Destroy calls it.
    void StopSound(const CSound& sound);

    // Music, streamed as it plays (see CMusic), on one of CMixer::kMusicStreams streams beside
    // the voices, by the mixing rule with the music's volume and the centre pan: at volume 1
    // the device gets exactly the music's samples. Without a device each does nothing.
    // PlayMusic starts `music` from where it stands (its start when opened, after it played to
    // its end or faded out; where StopMusic left it; where Seek put it) at `volume` (0 ... 1),
    // once or looped without a gap (after the last frame comes the first), and makes it the
    // current music: any music still playing stops where it is, but one fading out, which
    // fades on beside it. The others act on the current music:
    // StopMusic stops it; PauseMusic holds it where it is, ResumeMusic goes on; FadeMusicIn(ms)
    // ramps its level up from 0 by the fade rule (from its first frame when called before it
    // has mixed any, as with PlayMusic made while the device is paused); FadeMusicOut(ms) ramps
    // it down and stops it, and leaves no music current; SetMusicVolume sets its volume.
    // IsMusicPlaying: whether any stream sounds (paused music counts). A cross-fade:
    // FadeMusicOut(ms); PlayMusic(next); FadeMusicIn(ms); between Pause and Resume.
    void PlayMusic(CMusic& music, float volume = 1.0f, bool loop = false);
    void StopMusic();
    void PauseMusic();
    void ResumeMusic();
    void FadeMusicIn(double ms);
    void FadeMusicOut(double ms);
    void SetMusicVolume(float volume);
    bool IsMusicPlaying();

    // Pause: from the next buffer the device plays silence, the voices keep their places and
    // the clock (GetMixedFrames) stands still; calls go on as usual. Resume: from the next buffer
    // the voices go on where they were. Several changes made while paused start together.
    void Pause();
    void Resume();

    // Release ----------------------------------------------------------------------------------

    // Closes the device (waiting for SDL's audio thread to end) and stops SDL's audio subsystem
    // as Init started it (SDL shuts down when nothing else holds it: see csdl.h); the master
    // volume and the format stay. Before or after screen.Destroy alike. After an SDL_Quit the
    // program made itself the device is already gone, and Destroy then only forgets it. Does
    // nothing without a device.
    void Destroy();

private:
    static void SDLCALL Callback(void* userdata, Uint8* stream, int len);
    // The device's lock, for CMusic's seeks and queries; nothing without a device.
    void Lock();
    void Unlock();
    friend class CSound;
    friend class CMusic;
    friend class CMixer;

    CMixer mixer;
    SDL_AudioDeviceID device = 0;
    bool paused = false;
    int bufferFrames = kDefaultFrames;  // the format's rate and channels are the mixer's
};

extern CAudio audio;
