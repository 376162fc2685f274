// Where the test programs find what they run: the program, the source tree, the SDL interposer.
// Each test program gets its own definitions in a source that its build generates (quorvel_test
// in tests/CMakeLists.txt), and every source of it sees this header first (compiled with
// -include), so that no source's compile command names a path of the build: the sources compile
// the same in any directory, and a compiler cache shares them between clones.
#pragma once

namespace qvtest {

extern const char* const kQuorvelBinary;    // the quorvel program
extern const char* const kSourceDir;        // the source tree's root
extern const char* const kSdlprobeLibrary;  // tests/support/sdlprobe, built

}  // namespace qvtest

#define QUORVEL_BINARY (::qvtest::kQuorvelBinary)
#define QUORVEL_SOURCE_DIR (::qvtest::kSourceDir)
#define SDLPROBE_LIBRARY (::qvtest::kSdlprobeLibrary)
