// The audio page: audio.Init in the browser, whatever comes of it, and the frame loop running on
// regardless until the page's Close button. It reports on standard output:
//
//   audio: open, <rate> Hz, <channels> channels, <frames>-frame buffers
//   audio: unavailable: <SDL's reason>
//   audio: the device took its first buffer after <n> frames    (once the browser pulls samples)
//
// A 0.2 s tone is started right after Init; the picture, a bar that moves every frame, shows that
// frames go on.
#include <SDL.h>

#include <cstdio>
#include <string>

#include <quorvel/audio.h>
#include <quorvel/draw.h>
#include <quorvel/screen.h>
#include <quorvel/system.h>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    screen.Init("Quorvel audio", 320, 240);
    screen.CreateBuffer();
    std::string reason;
    if (audio.Init(&reason)) {
        std::printf("audio: open, %d Hz, %d channels, %d-frame buffers\n", audio.GetRate(),
                    audio.GetChannels(), audio.GetBufferFrames());
    } else {
        std::printf("audio: unavailable: %s\n", reason.c_str());
    }
    CSound tone;
    tone.CreateTone(CSound::kSquare, 440, 0.2, 0.3);
    audio.Play(tone);

    bool taken = false;
    for (int frame = 0; !sys.IsQuit(); ++frame) {
        if (!taken && audio.GetMixedFrames() > 0) {
            std::printf("audio: the device took its first buffer after %d frames\n", frame);
            taken = true;
        }
        screen.Clear(CColor(0, 0, 0, 255));
        FillRect(frame % 320, 100, frame % 320 + 8, 140, CColor(255, 255, 255, 255));
        screen.Present();
        sys.Delay(20);
        sys.Update();
    }
    audio.Destroy();
    screen.Destroy();
    return 0;
}
