// play: plays a WAV file on the default audio device, to its end.
//
//   play FILE.wav
//
// Any WAV file SDL reads, at any rate, mono or stereo; it is converted to the device's format
// before it starts. Exit status 0 once the whole file has played. A file it cannot play (missing,
// truncated, not a WAV file) or a machine without an audio device: one line on standard output
// saying why, and exit status 1. A wrong command line: its usage, and exit status 2.
#include <quorvel/audio.h>
#include <quorvel/system.h>

#include <cstdio>  // std::printf
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: play FILE.wav\n");
        return 2;
    }

    // The file first: a bad one is reported on any machine, with or without sound.
    std::string reason;
    CSound sound;
    if (!sound.LoadWav(argv[1], &reason)) {
        std::printf("play: %s\n", reason.c_str());
        return 1;
    }
    if (!audio.Init(&reason)) {
        std::printf("play: no audio device: %s\n", reason.c_str());
        return 1;
    }

    // The voice ends once its last sample has gone to the device; closing the device then lets
    // SDL play out what it still holds.
    const int voice = audio.Play(sound);
    while (audio.IsPlaying(voice)) {
        sys.Delay(10);
    }
    audio.Destroy();
    return 0;
}
