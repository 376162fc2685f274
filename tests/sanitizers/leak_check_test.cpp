// The sanitized build's leak checker, run as the suite runs it (the test environment's options),
// on memory whose only pointers are in dynamic thread-local storage: tls_program's blocks, one of
// them where the sanitizer runtime's guess at a dynamic TLS block's bounds goes wrong. Kept
// blocks are reachable and the check passes; dropped ones are reported as leaks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xharness.h"

namespace {

using namespace std::chrono_literals;

struct LeakCase {
    const char* name;
    const char* mode;
    int status;                      // the program's exit status after the leak check
    std::vector<std::string> leaks;  // what the report must name; none: no report at all
};

void PrintTo(const LeakCase& c, std::ostream* out) {
    *out << c.name;
}

class LeakCheckTest : public testing::TestWithParam<LeakCase> {};

TEST_P(LeakCheckTest, ScansDynamicThreadLocalStorageAndReportsOnlyRealLeaks) {
    const LeakCase& c = GetParam();
    qvtest::Process program({QUORVEL_TLS_PROGRAM, QUORVEL_TLS_MODULE, c.mode}, {});
    const qvtest::Exit exit = program.Wait(60s);
    ASSERT_TRUE(exit.exited) << "ended by signal " << exit.status << "\n" << exit.out << exit.err;
    ASSERT_NE(exit.out.find("16 bytes into a page"), std::string::npos)
        << "the layout under test was not reached: " << exit.out << exit.err;
    EXPECT_EQ(exit.status, c.status) << exit.out << exit.err;
    EXPECT_EQ(exit.err.find("fatal error"), std::string::npos) << exit.err;
    if (c.leaks.empty()) {
        EXPECT_EQ(exit.err.find("LeakSanitizer"), std::string::npos) << exit.err;
    }
    for (const std::string& leak : c.leaks) {
        EXPECT_NE(exit.err.find(leak), std::string::npos) << "no \"" << leak << "\" in:\n"
                                                          << exit.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    DynamicTls, LeakCheckTest,
    testing::Values(LeakCase{"KeptBlocksAreReachable", "keep", 0, {}},
                    LeakCase{"DroppedBlocksAreLeaks",
                             "drop",
                             86,
                             {"Direct leak of 24 byte(s)", "Direct leak of 40 byte(s)"}}),
    [](const testing::TestParamInfo<LeakCase>& info) { return info.param.name; });

}  // namespace
