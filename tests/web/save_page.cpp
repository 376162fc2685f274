// The save page: a program that keeps its save in sys.GetPrefPath(). Each visit loads what the
// previous one saved there, a text file and a PNG, says what it found, saves the next, and runs
// frames until the page's Close button. It reports on standard output:
//
//   save: visits <n>, picture <w>x<h> <0xAARRGGBB of its first pixel> | none
//   saved: visits <n + 1>
//   save: no directory                                  (when GetPrefPath gives none)
#include <cstdio>
#include <string>

#include <quorvel/image.h>
#include <quorvel/pngfile.h>
#include <quorvel/screen.h>
#include <quorvel/system.h>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    screen.Init("Quorvel save", 64, 48);
    screen.CreateBuffer();
    const std::string dir = sys.GetPrefPath("Quorvel", "SavePage");
    if (dir.empty()) {
        std::printf("save: no directory\n");
    } else {
        const std::string counter = dir + "visits.txt";
        const std::string picturePath = dir + "picture.png";
        int visits = 0;
        if (std::FILE* file = std::fopen(counter.c_str(), "r")) {
            if (std::fscanf(file, "%d", &visits) != 1) {
                visits = -1;
            }
            std::fclose(file);
        }
        CImage picture;
        if (LoadPng(picture, picturePath.c_str())) {
            std::printf("save: visits %d, picture %dx%d 0x%08x\n", visits, picture.GetWidth(),
                        picture.GetHeight(), picture.GetPixel(0, 0).argb);
        } else {
            std::printf("save: visits %d, picture none\n", visits);
        }
        ++visits;
        std::string reason;
        CImage next;
        bool saved = false;
        if (std::FILE* file = std::fopen(counter.c_str(), "w")) {
            saved = std::fprintf(file, "%d\n", visits) > 0;
            saved = std::fclose(file) == 0 && saved;
        }
        if (saved && next.Create(4 + visits, 3)) {
            next.Clear(CColor(static_cast<Uint8>(10 * visits), 20, 30));
            saved = SavePng(next, picturePath.c_str(), &reason);
        }
        if (saved) {
            std::printf("saved: visits %d\n", visits);
        } else {
            std::printf("save failed: %s\n", reason.c_str());
        }
    }
    std::fflush(stdout);
    for (int frame = 0; !sys.IsQuit(); ++frame) {
        screen.Clear(CColor(static_cast<Uint8>(frame), 0, 0));
        screen.Present();
        sys.Delay(16);
        sys.Update();  // stores what was saved in the browser's IndexedDB
    }
    screen.Destroy();
    return 0;
}
