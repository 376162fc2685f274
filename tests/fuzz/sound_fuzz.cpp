// Fuzzes the two loaders of sound files in memory with arbitrary bytes and checks their promises
// on each input: CSound::LoadWavFromMemory and CMusic::OpenFromMemory either refuse with a
// one-line reason, leaving the sound or music as it was, or succeed; a sound then has frames
// within the limits, and a music is mixed (by a CMixer of the fuzzer's choosing: rate, channels,
// looped or not) until it ends or for about ten seconds, seeks included. The sanitizers catch any
// bad read or write on the way.
//
// Input: one byte of options, then the file. Bits 0-1: the mixer's format (48 kHz stereo,
// 44.1 kHz stereo, 22.05 kHz mono, 8 kHz mono); bit 2: the music loops; bit 3: a seek to the
// middle after the first buffer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio.h"
#include "music.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "sound_fuzz: %s: %s\n", what, detail.c_str());
    std::abort();
}

void CheckReason(const std::string& reason, const char* source) {
    if (reason.rfind(std::string(source) + ": ", 0) != 0 ||
        reason.find('\n') != std::string::npos || reason.size() <= std::string(source).size() + 2) {
        Fail("a refusal without a one-line reason", reason);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::uint8_t options = data[0];
    const std::uint8_t* file = data + 1;
    const size_t length = size - 1;

    // A sound: refused with its reason and untouched, or within the limits.
    CSound sound;
    std::string reason;
    if (!sound.LoadWavFromMemory(file, length, &reason)) {
        CheckReason(reason, "WAV data");
        if (sound.HasSamples()) {
            Fail("a refused load changed the sound", reason);
        }
    } else if (sound.GetFrames() < 1 || sound.GetFrames() > CSound::kMaxFrames ||
               sound.GetChannels() != audio.GetChannels() || sound.GetRate() != audio.GetRate()) {
        Fail("a loaded sound out of its limits", std::to_string(sound.GetFrames()));
    }

    // Music, mixed as a device would mix it.
    CMusic music;
    if (!music.OpenFromMemory(file, length, &reason)) {
        CheckReason(reason, "music data");
        if (music.IsOpen()) {
            Fail("a refused music is open", reason);
        }
        return 0;
    }
    static const int kRates[] = {48000, 44100, 22050, 8000};
    static const int kChannels[] = {2, 2, 1, 1};
    CMixer mixer;
    mixer.Reset(kRates[options & 3], kChannels[options & 3]);
    mixer.PlayMusic(music, 1.0f, (options & 4) != 0);
    std::vector<Sint16> buffer(1024 * 2);
    const int buffers = 10 * kRates[options & 3] / 1024;
    for (int i = 0; i < buffers && mixer.IsMusicPlaying(); ++i) {
        mixer.Mix(buffer.data(), 1024);
        if (i == 0 && (options & 8) != 0) {
            music.Seek(music.GetDurationSeconds() / 2);
        }
        const double at = music.GetPositionSeconds();
        if (!(at >= 0.0) || at > music.GetDurationSeconds() + 1e-9) {
            Fail("a position outside the music", std::to_string(at));
        }
    }
    return 0;
}
