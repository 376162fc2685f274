// The real quorvel binary over many frames: its memory stays flat, and under valgrind's memcheck
// it makes no invalid access, uses no uninitialised memory and leaks nothing of its own.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "xharness.h"

namespace {

using namespace std::chrono_literals;
using qvtest::Exit;
using qvtest::ProgramTest;

// Resident memory of a process in KiB, or -1 once it is gone.
long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    // Reached when the status file did not open, since getline then fails at once, and also when
    // it has no VmRSS line, as for a process that has ended but not been waited for.
    return -1;
}

// Decided when the tests are compiled. Both tests ask before Start, so a sanitized build skips
// them without launching the program.
bool Sanitized() {
#if defined(QUORVEL_SANITIZED)
    return true;
#else
    return false;
#endif
}

using EnduranceTest = ProgramTest;

TEST_F(EnduranceTest, ThreeThousandFramesWithFlatResidentMemory) {
    if (Sanitized()) {
        GTEST_SKIP() << "a sanitizer's quarantine grows memory on purpose";
    }
    // The baseline is taken after 500 frames so that start-up allocations do not count as growth.
    // The 256 KiB then cover the other 2500 frames, about 105 bytes a frame, so a small steady
    // leak still shows.
    constexpr size_t kWarmUp = 500;
    constexpr size_t kFrames = 3000;
    constexpr long kAllowedGrowthKiB = 256;
    Start();
    ASSERT_TRUE(WaitForFrames(kWarmUp, 120s)) << Frames() << " frames" << ProgramOutput();
    const long warm = ResidentKiB(program_->Pid());
    // Starting from warm keeps the growth from going negative, and a -1 read from a process that
    // is gone cannot lower the maximum.
    long highest = warm;
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            // Sampled on every poll, so a peak that is given back before the last frame still
            // counts.
            highest = std::max(highest, ResidentKiB(program_->Pid()));
            return Frames() >= kFrames || !program_->Running();
        },
        600s))
        << Frames() << " frames" << ProgramOutput();
    // The wait also succeeds when the program stops early, so the frame count has to be checked on
    // its own.
    ASSERT_GE(Frames(), kFrames) << ProgramOutput();
    const long last = ResidentKiB(program_->Pid());
    EXPECT_LE(highest - warm, kAllowedGrowthKiB)
        << "resident " << warm << " KiB after " << kWarmUp << " frames, up to " << highest
        << " KiB by " << kFrames;
    std::printf("resident memory: %ld KiB after %zu frames, %ld KiB after %zu, highest %ld\n", warm,
                kWarmUp, last, Frames(), highest);
    Close();
    const Exit exit = program_->Wait(20s);
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 0) << exit.err;
    EXPECT_TRUE(EndedAfterTheQuitWasRead());
}

// Memcheck's summary lines, from every log the run wrote (one per process).
struct MemcheckReport {
    std::string text;
    // -1 means the figure was not found in the log, which keeps it apart from a reported 0.
    long definitelyLost = -1;
    long stillReachable = -1;
    long errors = -1;
};

long Figure(const std::string& text, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) {
        return -1;
    }
    // The commas have to go before stol, which would read "1,228,800" as 1.
    std::string digits = m[1];
    digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
    return std::stol(digits);
}

MemcheckReport ReadMemcheck(const std::string& prefix, pid_t pid) {
    MemcheckReport report;
    // The name matches --log-file, where valgrind puts its process id for %p. If the file cannot
    // be opened, the text stays empty and all three figures stay -1.
    std::ifstream in(prefix + "." + std::to_string(pid));
    std::ostringstream text;
    text << in.rdbuf();
    report.text = text.str();
    report.definitelyLost = Figure(report.text, R"(definitely lost: ([\d,]+) bytes)");
    report.stillReachable = Figure(report.text, R"(still reachable: ([\d,]+) bytes)");
    report.errors = Figure(report.text, R"(ERROR SUMMARY: ([\d,]+) errors)");
    return report;
}

struct MemcheckCase {
    const char* name;
    size_t frames;
    std::vector<std::string> env;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MemcheckCase; failures then show the name, not raw bytes.
void PrintTo(const MemcheckCase& c, std::ostream* out) {
    *out << c.name;
}

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class MemcheckTest : public ProgramTest, public testing::WithParamInterface<MemcheckCase> {};

TEST_P(MemcheckTest, NoInvalidAccessNoUninitialisedUseNoLeakOfOurs) {
    if (Sanitized()) {
        GTEST_SKIP() << "valgrind does not run sanitized programs";
    }
    const MemcheckCase& c = GetParam();
    const std::string log = testing::TempDir() + "quorvel-memcheck-" + std::to_string(getpid());
    // Definite leaks count as errors, and any error turns the exit status into 99, so the status
    // check below catches both.
    Start({}, c.env,
          {"valgrind", "--error-exitcode=99", "--leak-check=full", "--show-leak-kinds=definite",
           "--errors-for-leak-kinds=definite", "--track-origins=yes", "--keep-debuginfo=yes",
           std::string("--suppressions=") + QUORVEL_SOURCE_DIR + "/tests/sanitizers/valgrind.supp",
           "--log-file=" + log + ".%p"});
    ASSERT_TRUE(WaitForFrames(c.frames, 300s)) << Frames() << " frames" << ProgramOutput();
    Close();
    const Exit exit = program_->Wait(120s);
    // Read only after the wait, because memcheck writes its leak and error summaries when the
    // program ends.
    const MemcheckReport report = ReadMemcheck(log, program_->Pid());
    ASSERT_TRUE(exit.exited) << exit.err << report.text;
    EXPECT_EQ(exit.status, 0) << report.text;
    EXPECT_EQ(report.errors, 0) << report.text;
    EXPECT_EQ(report.definitelyLost, 0) << report.text;
    // The pixel buffer alone is 1,228,800 bytes: still held at exit, it would be reachable.
    EXPECT_GE(report.stillReachable, 0) << report.text;
    EXPECT_LT(report.stillReachable, 640 * 480 * 4) << "the pixel buffer was not freed\n"
                                                    << report.text;
    EXPECT_TRUE(EndedAfterTheQuitWasRead());
    std::remove((log + "." + std::to_string(program_->Pid())).c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Renderers, MemcheckTest,
    testing::Values(
        // SDL's own software renderer: every frame of ours at a speed memcheck can keep.
        MemcheckCase{"SoftwareRenderer500Frames",
                     500,
                     {"SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0"}},
        // The renderer the program gets by default here, Mesa's GL, about 2 frames a second.
        MemcheckCase{"DefaultRenderer30Frames", 30, {}}),
    [](const testing::TestParamInfo<MemcheckCase>& info) { return info.param.name; });

}  // namespace
