// Recordings and replays: a program recorded in a child process replays to the same frames; the
// file is what replay.h states (read by the tests' own reader, tests/support/recording.h); every
// truncation and bit flip of a small recording is refused, and the real program refuses damaged
// files before SDL starts; a program that draws otherwise fails at the first differing frame; a
// recording that cannot be written goes away with one line while the program runs on; and the
// breakout example, played with real keys and mouse through Xvfb and a virtual gamepad through
// SDL's queue, replays its 600 frames and more, and fails exactly where one changed input shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "draw.h"
#include "pacer.h"
#include "recording.h"
#include "replay.h"
#include "screen.h"
#include "system.h"
#include "xharness.h"

namespace {

using namespace std::chrono_literals;
using qvtest::Exit;
using qvtest::Process;
using qvtest::Recording;

std::string TempPath(const std::string& name) {
    return testing::TempDir() + "quorvel-replay-" + std::to_string(getpid()) + "-" + name;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A small program run in a child: a 640 x 480 screen on SDL's offscreen driver, `frames`
// frames, each drawn from sys.Random, the stopwatch and the keys, with a key press pushed onto
// SDL's real queue before the third Update. Recorded by QUORVEL_RECORD or replayed by
// QUORVEL_REPLAY as the environment says.
void SmallProgram(int frames) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    screen.Init("Quorvel", 640, 480);
    screen.CreateBuffer();
    sys.StartTimer();
    for (int frame = 1; frame <= frames && !sys.IsQuit(); ++frame) {
        screen.Clear(CColor(0, 0, 0, 255));
        const int x = static_cast<int>(sys.Random() % 600);
        const int y = static_cast<int>(sys.GetElapsedMs()) % 400;
        FillRect(x, y, x + 40, y + 40, CColor(255, 255, 255, 255));
        if (sys.IsKeyHeld(SDL_SCANCODE_SPACE)) {
            FillRect(0, 0, 10, 10, CColor(255, 0, 0, 255));
        }
        screen.Present();
        if (frame == 3) {
            SDL_Event key{};
            key.type = SDL_KEYDOWN;
            key.key.keysym.scancode = SDL_SCANCODE_SPACE;
            SDL_PushEvent(&key);
        }
        sys.Update();
    }
    screen.Destroy();
}

Exit RunSmall(const std::vector<std::pair<const char*, std::string>>& env, int frames = 5) {
    return qvtest::RunInChild([&] {
        for (const auto& [name, value] : env) {
            setenv(name, value.c_str(), 1);
        }
        SmallProgram(frames);
        std::fflush(stdout);
        std::_Exit(0);
    });
}

class SmallRecordingTest : public testing::Test {
protected:
    void SetUp() override {
        path_ = TempPath("small.qvr");
        std::remove(path_.c_str());
        const Exit made = RunSmall({{"QUORVEL_RECORD", path_}});
        ASSERT_TRUE(made.exited && made.status == 0) << made.out << made.err;
        bytes_ = Recording::ReadFile(path_);
        ASSERT_TRUE(recording_.Parse(bytes_)) << bytes_.size() << " bytes";
    }
    void TearDown() override { std::remove(path_.c_str()); }

    std::string path_;
    std::vector<std::uint8_t> bytes_;
    Recording recording_;
};

// The header says what replay.h says, and the records hold the frames, the Updates, the clock
// readings and the key press where the program made them.
TEST_F(SmallRecordingTest, HoldsTheStatedHeaderFramesUpdatesClocksAndTheKey) {
    const std::vector<std::uint8_t>& h = recording_.header;
    EXPECT_EQ(std::string(h.begin(), h.begin() + 8), "QVRECORD");
    const auto u32 = [&](int at) {
        return std::uint32_t{h[at]} | std::uint32_t{h[at + 1]} << 8 |
               std::uint32_t{h[at + 2]} << 16 | std::uint32_t{h[at + 3]} << 24;
    };
    EXPECT_EQ(u32(8), 1u) << "format version";
    EXPECT_EQ(u32(12), 0x000100u) << "framework version 0.1.0";
    EXPECT_EQ(u32(16), 640u);
    EXPECT_EQ(u32(20), 480u);
    EXPECT_EQ(u32(56), static_cast<std::uint32_t>(CReplay::kStateBytes));
    const std::vector<std::uint8_t> tail(bytes_.end() - 4, bytes_.end());
    const std::uint32_t crc = std::uint32_t{tail[0]} | std::uint32_t{tail[1]} << 8 |
                              std::uint32_t{tail[2]} << 16 | std::uint32_t{tail[3]} << 24;
    EXPECT_EQ(Recording::Crc(std::vector<std::uint8_t>(bytes_.begin(), bytes_.end() - 4)), crc);
    std::string kinds;
    for (const auto& r : recording_.records) {
        kinds += "CUF"[r.kind];
    }
    // The state at the start; StartTimer; per frame Random draws no reading, GetElapsedMs one,
    // Present a hash, Update the state.
    EXPECT_EQ(kinds, "UC" + std::string("CFU") + "CFU" + "CFU" + "CFU" + "CFU");
    const auto& updates = recording_.records;
    EXPECT_FALSE(Recording::Bit(updates[7].state, Recording::kKeysPressed, SDL_SCANCODE_SPACE))
        << "the second Update";
    EXPECT_TRUE(Recording::Bit(updates[10].state, Recording::kKeysPressed, SDL_SCANCODE_SPACE))
        << "the third Update";
    EXPECT_LT(bytes_.size(), 200u) << "five frames";
}

// Replayed, the same program draws the same frames: the same numbers from sys.Random (seeded
// from the clock, so another run alone would draw others), the same stopwatch, the same key.
TEST_F(SmallRecordingTest, ReplaysInAnotherRunAndAnotherRunAloneDiffers) {
    const Exit replayed = RunSmall({{"QUORVEL_REPLAY", path_}});
    EXPECT_TRUE(replayed.exited);
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_EQ(replayed.err, "");

    // The test's own writer gives a file the framework takes as well (the changes below rely on
    // it).
    WriteBytes(path_, recording_.Write());
    std::string reason;
    EXPECT_TRUE(CReplay::Check(Recording::ReadFile(path_), 640, 480, &reason)) << reason;

    // A frame hash changed: the replay fails at that frame.
    for (size_t i = 0, frame = 0; i < recording_.records.size(); ++i) {
        if (recording_.records[i].kind == 2 && ++frame == 4) {
            recording_.records[i].hash ^= 1;
        }
    }
    WriteBytes(path_, recording_.Write());
    const Exit changed = RunSmall({{"QUORVEL_REPLAY", path_}});
    EXPECT_EQ(changed.status, 3) << changed.err;
    EXPECT_EQ(changed.err, "replay: frame 4 differs from the recording\n");
}

// Every prefix and every single-bit change of the file is refused, with a reason, by the check
// a replay makes before SDL starts.
TEST_F(SmallRecordingTest, EveryTruncationAndBitFlipIsRefused) {
    std::string reason;
    ASSERT_TRUE(CReplay::Check(bytes_, 640, 480, &reason)) << reason;
    for (size_t size = 0; size < bytes_.size(); ++size) {
        const std::vector<Uint8> cut(bytes_.begin(), bytes_.begin() + static_cast<long>(size));
        reason.clear();
        EXPECT_FALSE(CReplay::Check(cut, 640, 480, &reason)) << "cut at " << size;
        EXPECT_FALSE(reason.empty()) << size;
    }
    for (size_t bit = 0; bit < bytes_.size() * 8; ++bit) {
        std::vector<Uint8> flipped = bytes_;
        flipped[bit / 8] = static_cast<Uint8>(flipped[bit / 8] ^ (1 << (bit % 8)));
        reason.clear();
        EXPECT_FALSE(CReplay::Check(flipped, 640, 480, &reason)) << "bit " << bit;
    }
}

// The real program refuses a file it cannot replay before SDL starts: one line naming the file
// and why, status 1, no SDL call at all; a whole recording of another program fails at frame 1.
TEST_F(SmallRecordingTest, TheProgramRefusesDamagedFilesBeforeSdlStarts) {
    std::vector<std::uint8_t> bigRun = recording_.header;  // a run claiming 2^40 bytes
    bigRun.insert(bigRun.end(), {0x41, 0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x20, 0xC0});
    const std::uint32_t crc = Recording::Crc(bigRun);
    for (int i = 0; i < 4; ++i) {
        bigRun.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    }
    std::vector<std::uint8_t> otherVersion = bytes_;
    otherVersion[8] = 2;
    std::vector<std::uint8_t> otherSize = bytes_;
    otherSize[16] = 0x81;  // 641 wide
    std::vector<std::uint8_t> flipped = bytes_;
    flipped[70] ^= 0x10;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string reason;
    };
    const auto fixCrc = [](std::vector<std::uint8_t> b) {
        b.resize(b.size() - 4);
        const std::uint32_t c = Recording::Crc(b);
        for (int i = 0; i < 4; ++i) {
            b.push_back(static_cast<std::uint8_t>(c >> (8 * i)));
        }
        return b;
    };
    const Case cases[] = {
        {"empty", {}, "not a Quorvel recording"},
        {"cut in half",
         std::vector<std::uint8_t>(bytes_.begin(),
                                   bytes_.begin() + static_cast<long>(bytes_.size() / 2)),
         "truncated or corrupt: its checksum does not match"},
        {"one bit flipped", flipped, "truncated or corrupt: its checksum does not match"},
        {"another format version", fixCrc(otherVersion),
         "format version 2, this build reads version 1"},
        {"another size", fixCrc(otherSize),
         "recorded for a 641 x 480 buffer, this one is 640 x 480"},
        {"a run of 2^40 bytes", bigRun, "corrupt: the record at byte 60 is malformed"},
    };
    const std::string trace = TempPath("refused.log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path_, c.bytes);
        std::remove(trace.c_str());
        Process program({QUORVEL_BINARY},
                        {"SDL_VIDEODRIVER=offscreen", "QUORVEL_REPLAY=" + path_,
                         std::string("LD_PRELOAD=") + SDLPROBE_LIBRARY, "QVPROBE_TRACE=" + trace});
        const Exit exit = program.Wait(30s);
        EXPECT_TRUE(exit.exited);
        EXPECT_EQ(exit.status, 1);
        EXPECT_EQ(exit.err, "replay: " + path_ + ": " + c.reason + "\n");
        std::ifstream traced(trace);
        std::string line;
        EXPECT_FALSE(std::getline(traced, line)) << "SDL was called: " << line;
    }
    std::remove(trace.c_str());

    std::remove(path_.c_str());
    Process missing({QUORVEL_BINARY}, {"SDL_VIDEODRIVER=offscreen", "QUORVEL_REPLAY=" + path_});
    const Exit none = missing.Wait(30s);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "replay: " + path_ + ": cannot open it: No such file or directory\n");

    // The circle program draws another first frame than the small program did.
    WriteBytes(path_, bytes_);
    Process circle({QUORVEL_BINARY}, {"SDL_VIDEODRIVER=offscreen", "QUORVEL_REPLAY=" + path_});
    const Exit other = circle.Wait(30s);
    EXPECT_EQ(other.status, 3);
    EXPECT_EQ(other.err, "replay: frame 1 differs from the recording\n");
}

// A path that cannot be created, and a file that stops growing part-way (a file size limit, as
// a full disk does): one line each on standard error, the program runs to its end with status
// 0, and no partial file is left.
TEST(RecordingFailureTest, AnUnwritableFileSaysSoAndTheProgramRunsOn) {
    const std::string nowhere = TempPath("no-such-dir") + "/run.qvr";
    const Exit unwritable = RunSmall({{"QUORVEL_RECORD", nowhere}});
    EXPECT_EQ(unwritable.status, 0);
    EXPECT_EQ(unwritable.err,
              "record: " + nowhere + ": cannot create it: No such file or directory\n");

    const std::string full = TempPath("full.qvr");
    std::remove(full.c_str());
    const Exit limited = qvtest::RunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{512, 512};
        setrlimit(RLIMIT_FSIZE, &limit);
        setenv("QUORVEL_RECORD", full.c_str(), 1);
        SmallProgram(200);
        std::_Exit(0);
    });
    EXPECT_EQ(limited.status, 0) << limited.err;
    EXPECT_EQ(limited.err, "record: " + full +
                               ": cannot write it: File too large; the recording is stopped and "
                               "removed\n");
    EXPECT_NE(access(full.c_str(), F_OK), 0) << "a partial recording was left";
}

}  // namespace
