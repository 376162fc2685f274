// Reports how its command line arrived, for windows_test: one line per argument after the
// program's name, each the hexadecimal values of its bytes (an empty argument an empty line),
// and exits with the status its first argument names (0 without one). Linked as quorvel is, so
// that it enters main the same way: through SDL2main where SDL2 has one.
#include <SDL.h>  // Required for: SDL's main-entry convention (SDL_main where a platform needs it)

#include <cstdio>   // Required for: std::printf()
#include <cstdlib>  // Required for: std::strtol()

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        for (const char* p = argv[i]; *p != '\0'; ++p) {
            std::printf("%02x", static_cast<unsigned>(static_cast<unsigned char>(*p)));
        }
        std::printf("\n");
    }
    return argc > 1 ? static_cast<int>(std::strtol(argv[1], nullptr, 10)) : 0;
}
