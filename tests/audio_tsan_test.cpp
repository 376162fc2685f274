// The mixer under ThreadSanitizer: this test, audio.cpp and music.cpp are built with
// -fsanitize=thread, and the game thread plays, loops, stops, pauses, changes live and frees
// sounds, changes the master volume, and plays, seeks, fades, pauses, closes and reopens music,
// as fast as it can while SDL's audio thread mixes on the disk driver without pause. A data race
// between the two ends the test with ThreadSanitizer's report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio.h"
#include "audio_reference.h"
#include "music.h"
#if defined(QUORVEL_HAS_VORBIS)
#include "ogg_reference.h"
#endif

namespace {

TEST(AudioThreadsTest, TheGameThreadAndTheDeviceNeverRace) {
    SDL_setenv("SDL_AUDIODRIVER", "disk", 1);
    SDL_setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    SDL_setenv("SDL_DISKAUDIODELAY", "0", 1);  // the device asks for buffer after buffer
    std::string reason;
    ASSERT_TRUE(audio.Init(48000, 2, 256, &reason)) << reason;

    std::vector<CSound> sounds(6);
    const auto make = [](CSound& sound, int i) {
        ASSERT_TRUE(sound.CreateTone(static_cast<CSound::Wave>(i % 4), 200.0 + 50 * i,
                                     0.002 + 0.001 * i, 0.5));
    };
    for (int i = 0; i < 6; ++i) {
        make(sounds[static_cast<size_t>(i)], i);
    }
    // Music: a WAV file and, where the build has it, an Ogg Vorbis file, both in memory.
    const qvtest::Bytes wav =
        qvtest::Wav(qvtest::Fmt(1, 2, 44100, 16), qvtest::LE16(qvtest::Noise(2 * 20000, 61)));
    std::vector<qvtest::Bytes> files{wav};
#if defined(QUORVEL_HAS_VORBIS)
    files.push_back(qvtest::MakeOgg(0.5, 2, 48000).bytes);
#endif
    CMusic music[2];
    for (int m = 0; m < 2; ++m) {
        const qvtest::Bytes& file = files[static_cast<size_t>(m) % files.size()];
        ASSERT_TRUE(music[m].OpenFromMemory(file.data(), file.size()));
    }
    std::vector<int> voices;
    Uint64 mixed = audio.GetMixedFrames();
    for (int i = 0; i < 3000; ++i) {
        CSound& sound = sounds[static_cast<size_t>(i % 6)];
        const float pan = static_cast<float>(i % 21 - 10) / 10.0f;
        voices.push_back(i % 7 == 0 ? audio.Loop(sound, 0.8f, pan) : audio.Play(sound, 1.0f, pan));
        if (i % 3 == 0 && voices.size() > 4) {
            audio.Stop(voices[voices.size() - 4]);
        }
        if (i % 50 == 0) {
            audio.SetMasterVolume(static_cast<float>(i % 11) / 10.0f);
            (void)audio.CountPlaying();
        }
        if (i % 97 == 0) {
            make(sound, i % 6);  // frees samples that may be playing
        }
        if (i % 131 == 0) {
            sounds[static_cast<size_t>((i + 1) % 6)] =
                std::move(sounds[static_cast<size_t>((i + 2) % 6)]);
            make(sounds[static_cast<size_t>((i + 2) % 6)], i % 6);
        }
        if (i % 211 == 0) {
            audio.Pause();
            audio.Play(sound);
            audio.Resume();
        }
        if (i % 400 == 0) {
            audio.StopAll();
        }
        const int live = voices[voices.size() / 2];
        audio.SetVolume(live, static_cast<float>(i % 5) / 4.0f);
        audio.SetPan(live, pan);
        audio.SetPitch(live, 0.5 + (i % 7) * 0.25);
        if (i % 13 == 0) {
            audio.FadeOut(voices.back(), 3);
        }
        CMusic& song = music[i % 2];
        switch (i % 37) {
            case 0:
                audio.PlayMusic(song, 0.7f, i % 2 == 0);
                break;
            case 5:
                audio.FadeMusicOut(20);
                audio.PlayMusic(music[(i + 1) % 2]);
                audio.FadeMusicIn(20);
                break;
            case 11:
                (void)song.Seek((i % 10) * 0.03);
                break;
            case 17:
                audio.PauseMusic();
                (void)song.GetPositionSeconds();
                audio.ResumeMusic();
                break;
            case 23:
                audio.SetMusicVolume(0.3f);
                (void)audio.IsMusicPlaying();
                break;
            case 29:
                if (i % 3 == 0) {  // closed while it may play, and opened again
                    const qvtest::Bytes& file = files[static_cast<size_t>(i % 2) % files.size()];
                    song.Close();
                    ASSERT_TRUE(song.OpenFromMemory(file.data(), file.size()));
                }
                break;
            case 31:
                audio.StopMusic();
                break;
        }
        (void)audio.IsPlaying(voices.back());
        if (i % 100 == 0) {  // let the device mix between the changes, every so often
            const Uint64 target = mixed + 256;
            while ((mixed = audio.GetMixedFrames()) < target) {
                SDL_Delay(0);
            }
        }
    }
    audio.Destroy();
    EXPECT_GE(mixed, 30u * 256u);
}

}  // namespace
