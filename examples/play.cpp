// play: plays a WAV or an Ogg Vorbis file on the default audio device, to its end.
//
//   play FILE
//
// A WAV file of any format SDL reads, at any rate, mono or stereo, is loaded whole and converted
// to the device's format before it starts. An Ogg Vorbis file is streamed: decoded as it plays,
// a piece at a time, however long it is. Exit status 0 once the whole file has played. A file it
// cannot play (missing, truncated, neither WAV nor Ogg Vorbis) or a machine without an audio
// device: one line on standard output saying why, and exit status 1. A wrong command line: its
// usage, and exit status 2.
#include <quorvel/audio.h>
#include <quorvel/music.h>
#include <quorvel/system.h>

#include <cstdio>   // std::printf, std::fopen
#include <cstring>  // std::memcmp
#include <string>

// Whether the file at `path` starts as an Ogg file does.
static bool IsOgg(const char* path) {
    char magic[4] = {};
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    const bool ogg = std::fread(magic, 1, 4, file) == 4 && std::memcmp(magic, "OggS", 4) == 0;
    std::fclose(file);
    return ogg;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: play FILE (a WAV or an Ogg Vorbis file)\n");
        return 2;
    }

    // The file first: a bad one is reported on any machine, with or without sound.
    std::string reason;
    const bool ogg = IsOgg(argv[1]);
    CMusic music;
    CSound sound;
    if (ogg ? !music.Open(argv[1], &reason) : !sound.LoadWav(argv[1], &reason)) {
        std::printf("play: %s\n", reason.c_str());
        return 1;
    }
    if (!audio.Init(&reason)) {
        std::printf("play: no audio device: %s\n", reason.c_str());
        return 1;
    }

    // The voice (or the music) ends once its last sample has gone to the device; closing the
    // device then lets SDL play out what it still holds.
    if (ogg) {
        audio.PlayMusic(music);
        while (audio.IsMusicPlaying()) {
            sys.Delay(10);
        }
    } else {
        const int voice = audio.Play(sound);
        while (audio.IsPlaying(voice)) {
            sys.Delay(10);
        }
    }
    audio.Destroy();
    return 0;
}
