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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "draw.h"
#include "gamepad.h"
#include "pacer.h"
#include "pngfile.h"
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

    // Every second frame saved as a PNG file, each the frame the recording holds.
    const std::string dir = TempPath("every");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const Exit saved = RunSmall(
        {{"QUORVEL_REPLAY", path_}, {"QUORVEL_REPLAY_FRAMES", dir}, {"QUORVEL_REPLAY_EVERY", "2"}});
    EXPECT_EQ(saved.status, 0) << saved.err;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"frame-000002.png", "frame-000004.png"}));
    CImage frame;
    std::string why;
    ASSERT_TRUE(LoadPng(frame, (dir + "/frame-000004.png").c_str(), &why)) << why;
    EXPECT_EQ(FrameHash(frame.GetPixels(), 640u * 480u), recording_.records[12].hash)
        << "the fourth frame as recorded";
    std::filesystem::remove_all(dir);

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

// sys.StartRecording from code, right after the set-up, records what QUORVEL_RECORD would: the
// run replays. Before the set-up, twice, or during a replay it refuses, saying why.
TEST(RecordingFromCodeTest, StartAndStopRecordingMakeARecordingThatReplays) {
    const std::string path = TempPath("code.qvr");
    std::remove(path.c_str());
    const Exit made = qvtest::RunInChild([&] {
        std::string reason;
        if (sys.StartRecording(path.c_str(), &reason) ||
            reason != path + ": the screen is not set up") {
            std::_Exit(10);
        }
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        screen.Init("Quorvel", 640, 480);
        screen.CreateBuffer();
        if (!sys.StartRecording(path.c_str(), &reason) || !sys.IsRecording()) {
            std::_Exit(11);
        }
        if (sys.StartRecording(path.c_str(), &reason) ||
            reason != path + ": a recording runs already (" + path + ")") {
            std::_Exit(12);
        }
        for (int frame = 0; frame < 4; ++frame) {
            const int x = static_cast<int>(sys.Random() % 600);
            screen.Clear(CColor(0, 0, 0, 255));
            FillRect(x, 10, x + 40, 50, CColor(255, 255, 255, 255));
            screen.Present();
            sys.Update();
        }
        sys.StopRecording();
        if (sys.IsRecording()) {
            std::_Exit(13);
        }
        screen.Destroy();
        std::_Exit(0);
    });
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string again = TempPath("again.qvr");
    const Exit replayed = qvtest::RunInChild([&] {
        setenv("QUORVEL_REPLAY", path.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        screen.Init("Quorvel", 640, 480);
        screen.CreateBuffer();
        std::string reason;
        if (sys.StartRecording(again.c_str(), &reason)) {
            std::_Exit(10);
        }
        std::fprintf(stderr, "%s\n", reason.c_str());
        while (!sys.IsQuit()) {
            const int x = static_cast<int>(sys.Random() % 600);
            screen.Clear(CColor(0, 0, 0, 255));
            FillRect(x, 10, x + 40, 50, CColor(255, 255, 255, 255));
            screen.Present();
            sys.Update();
        }
        screen.Destroy();
        std::_Exit(0);
    });
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_EQ(replayed.err, again + ": cannot record while replaying\n");
    std::remove(path.c_str());
}

// Every field sys.Update and the gamepads set, written out by the test's own code: floats in
// hexadecimal, so that a replayed reading must be the very same number.
std::string DumpFields() {
    std::ostringstream out;
    out << "buttons " << int{sys.buttons} << " " << int{sys.pressed} << " " << int{sys.released}
        << " mouse " << sys.mouseX << " " << sys.mouseY << " " << sys.mouseButtons << " "
        << sys.mousePressed << " " << sys.mouseReleased << " wheel " << sys.wheelX << " "
        << sys.wheelY << " buffer " << sys.bufferX << " " << sys.bufferY << " quit " << sys.quit
        << " text " << sys.textLength << " [" << std::string(sys.text, sys.textLength) << "]"
        << " rel " << sys.mouseRelX << " " << sys.mouseRelY << " focus " << sys.focused << " "
        << sys.minimized;
    for (const bool* keys : {sys.keysHeld, sys.keysPressed, sys.keysReleased, sys.keysRepeated}) {
        out << " keys";
        for (int k = 0; k < SDL_NUM_SCANCODES; ++k) {
            if (keys[k]) {
                out << " " << k;
            }
        }
    }
    for (const CGamepad& pad : gamepads.players) {
        char floats[160];
        std::snprintf(floats, sizeof floats, "%a %a %a %a %a %a", pad.leftX, pad.leftY, pad.rightX,
                      pad.rightY, pad.leftTrigger, pad.rightTrigger);
        out << " | pad " << pad.IsConnected() << " " << pad.instance << " " << pad.buttonsHeld
            << " " << pad.buttonsPressed << " " << pad.buttonsReleased;
        for (Sint16 axis : pad.axes) {
            out << " " << axis;
        }
        out << " " << floats;
    }
    return out.str() + "\n";
}

// 40 Updates of every kind of input sys takes, through SDL's real queue and a virtual gamepad,
// recorded; replayed (no events pushed, no pad attached) they leave every field as recorded.
void FieldsProgram(const std::string& dump, bool record) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    screen.InitScaled("Quorvel", 64, 48, 3, 0);  // scaled: the buffer's mouse is not the window's
    gamepads.Init();
    SDL_Joystick* pad = nullptr;
    if (record) {
        const int index =
            SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                      SDL_CONTROLLER_BUTTON_MAX, 0);
        pad = SDL_JoystickOpen(index);
    }
    std::ofstream out(dump);
    for (int step = 0; step < 40; ++step) {
        if (record) {
            SDL_Event e{};
            e.type = step % 3 == 2 ? SDL_KEYUP : SDL_KEYDOWN;
            e.key.repeat = step % 3 == 1;
            e.key.keysym.scancode = static_cast<SDL_Scancode>(4 + step / 3);
            SDL_PushEvent(&e);
            e = SDL_Event{};
            e.type = SDL_TEXTINPUT;
            std::snprintf(e.text.text, sizeof e.text.text, "\xC3\xA9%d", step);
            SDL_PushEvent(&e);
            e = SDL_Event{};
            e.type = SDL_MOUSEMOTION;
            e.motion.x = step * 5;
            e.motion.y = step * 3;
            e.motion.xrel = step - 20;
            e.motion.yrel = 7 - step;
            SDL_PushEvent(&e);
            e = SDL_Event{};
            e.type = SDL_WINDOWEVENT;
            e.window.event = step % 4 == 0   ? SDL_WINDOWEVENT_FOCUS_GAINED
                             : step % 4 == 1 ? SDL_WINDOWEVENT_MINIMIZED
                             : step % 4 == 2 ? SDL_WINDOWEVENT_RESTORED
                                             : SDL_WINDOWEVENT_FOCUS_LOST;
            SDL_PushEvent(&e);
            e = SDL_Event{};
            e.type = step % 2 == 0 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.button = static_cast<Uint8>(step / 2 % 5 + 1);
            e.button.x = step * 5 + 1;
            e.button.y = step * 3 + 1;
            SDL_PushEvent(&e);
            e = SDL_Event{};
            e.type = SDL_MOUSEWHEEL;
            e.wheel.x = step;
            e.wheel.y = -step;
            e.wheel.direction = step % 2 != 0 ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
            SDL_PushEvent(&e);
            if (step == 39) {
                e = SDL_Event{};
                e.type = SDL_QUIT;
                SDL_PushEvent(&e);
            }
            if (pad != nullptr) {
                SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX,
                                           static_cast<Sint16>(step * 800 - 16000));
                SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
                                           static_cast<Sint16>(step * 1500 - 30000));
                SDL_JoystickSetVirtualButton(pad, step / 4 % SDL_CONTROLLER_BUTTON_MAX,
                                             step % 2 == 0 ? 1 : 0);
            }
        }
        screen.Present();
        sys.Update();
        out << DumpFields();
    }
    out.close();
    gamepads.Destroy();
    screen.Destroy();
}

TEST(RecordingFieldsTest, EveryFieldAnUpdateSetsReplaysExactly) {
    const std::string path = TempPath("fields.qvr");
    const std::string recorded = TempPath("fields-recorded.txt");
    const std::string replayed = TempPath("fields-replayed.txt");
    const Exit made = qvtest::RunInChild([&] {
        setenv("QUORVEL_RECORD", path.c_str(), 1);
        FieldsProgram(recorded, true);
        std::_Exit(0);
    });
    ASSERT_EQ(made.status, 0) << made.err;
    const Exit played = qvtest::RunInChild([&] {
        setenv("QUORVEL_REPLAY", path.c_str(), 1);
        FieldsProgram(replayed, false);
        std::_Exit(0);
    });
    ASSERT_EQ(played.status, 0) << played.err;
    const auto read = [](const std::string& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string want = read(recorded);
    EXPECT_NE(want.find("| pad 1 "), std::string::npos) << "the pad never connected\n" << want;
    EXPECT_NE(want.find("[\xC3\xA9"
                        "7]"),
              std::string::npos)
        << want;
    EXPECT_NE(want.find("quit 1"), std::string::npos) << want;
    EXPECT_NE(want.find("rel -3 -10 focus 1 1"), std::string::npos) << want;
    EXPECT_EQ(read(replayed), want);
    for (const std::string& file : {path, recorded, replayed}) {
        std::remove(file.c_str());
    }
}

// sys.Random is PCG32 as published: seeded as pcg32_srandom_r(42, 54) it gives the reference
// program's first numbers; SeedRandom(seed) is that seeding with the stated sequence.
TEST(RandomTest, IsPcg32AsPublishedAndSeedRandomSeedsAsStated) {
    const auto srandom = [](std::uint64_t seed, std::uint64_t sequence) {
        sys.randomIncrement = sequence << 1 | 1;
        sys.randomState = 0;
        sys.randomSeeded = true;
        sys.Random();
        sys.randomState += seed;
        sys.Random();
    };
    srandom(42, 54);
    const Uint32 reference[6] = {0xa15c02b7, 0x7b47f409, 0xba1d3330,
                                 0x83d2f293, 0xbfa4784b, 0xcbed606e};
    for (Uint32 want : reference) {
        EXPECT_EQ(sys.Random(), want);
    }
    srandom(12345, 0x5851F42D4C957F2Dull);
    std::vector<Uint32> stated;
    for (int i = 0; i < 8; ++i) {
        stated.push_back(sys.Random());
    }
    sys.SeedRandom(12345);
    for (Uint32 want : stated) {
        EXPECT_EQ(sys.Random(), want);
    }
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

#if defined(QUORVEL_BREAKOUT_BINARY)
// Standard error without the lines SDL's disk audio driver prints when it opens.
std::string WithoutDiskDriver(const std::string& err) {
    std::string kept;
    size_t start = 0;
    while (start < err.size()) {
        const size_t end = std::min(err.find('\n', start), err.size() - 1) + 1;
        const std::string line = err.substr(start, end - start);
        if (line.rfind("CRITICAL: ", 0) != 0) {
            kept += line;
        }
        start = end;
    }
    return kept;
}

// breakout played on its own X server: keys and the mouse through XTest, a virtual gamepad
// through padscript, sound on SDL's disk driver; recorded once for the suite.
class BreakoutReplayTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        recordingPath_ = new std::string(TempPath("breakout.qvr"));
        recordedOut_ = new std::string;
        const std::string trace = TempPath("breakout.log");
        const std::string sound = TempPath("breakout.raw");
        std::remove(trace.c_str());
        std::remove(sound.c_str());
        std::remove(recordingPath_->c_str());
        qvtest::XServer server(1024, 768);
        qvtest::XClient client(server.Display());
        auto env = qvtest::X11Environment(server.Display());
        env.push_back(std::string("LD_PRELOAD=") + QUORVEL_PADSCRIPT_LIBRARY + ":" +
                      SDLPROBE_LIBRARY);
        env.push_back("QVPROBE_TRACE=" + trace);
        env.push_back("SDL_AUDIODRIVER=disk");
        env.push_back("SDL_DISKAUDIOFILE=" + sound);
        env.push_back("QUORVEL_RECORD=" + *recordingPath_);
        // The stick right from the pad's 200th frame to its 260th, then A pressed and released.
        env.push_back("QVPAD_SCRIPT=200:a0=30000 260:a0=0 300:b0=1 305:b0=0");
        Process program({QUORVEL_BREAKOUT_BINARY}, env);
        size_t read = 0;
        size_t frames = 0;
        const auto waitFrames = [&](size_t count) {
            return qvtest::WaitUntil(
                [&] {
                    frames += qvtest::CountNewLines(trace, read, " SDL_RenderPresent(");
                    return frames >= count || !program.Running();
                },
                60s);
        };
        unsigned long window = 0;
        ASSERT_TRUE(waitFrames(1));
        ASSERT_TRUE(qvtest::WaitUntil(
            [&] { return (window = client.FindWindow("Quorvel breakout")) != 0; }, 30s));
        client.Focus(window);
        ASSERT_TRUE(waitFrames(frames + 3));
        ASSERT_TRUE(client.Key("Right", true));  // the paddle right for 20 frames
        ASSERT_TRUE(waitFrames(frames + 20));
        ASSERT_TRUE(client.Key("Right", false));
        client.MovePointer(window, 2 * 120, 2 * 200);  // the paddle's middle to x = 120
        ASSERT_TRUE(waitFrames(frames + 10));
        ASSERT_TRUE(client.TypeKey("space"));  // the launch
        ASSERT_TRUE(waitFrames(650));
        ASSERT_TRUE(client.TypeKey("Escape"));
        const Exit exit = program.Wait(30s);
        ASSERT_TRUE(exit.exited && exit.status == 0) << exit.out << exit.err;
        *recordedOut_ = exit.out;
        std::ifstream audio(sound, std::ios::binary);
        size_t loud = 0;
        for (char c; audio.get(c);) {
            loud += c != 0;
        }
        ASSERT_GT(loud, 0u) << "no sound was played";
        std::remove(trace.c_str());
        std::remove(sound.c_str());
    }
    static void TearDownTestSuite() {
        std::remove(recordingPath_->c_str());
        delete recordingPath_;
        delete recordedOut_;
    }

    // breakout replaying `path` headless: SDL's offscreen video and disk audio.
    static Exit Replay(const std::string& path, std::vector<std::string> extra = {}) {
        const std::string sound = TempPath("replay.raw");
        std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=disk",
                                        "SDL_DISKAUDIOFILE=" + sound, "QUORVEL_REPLAY=" + path,
                                        // keeps the libraries SDL_Quit unloads, for the leak check
                                        std::string("LD_PRELOAD=") + SDLPROBE_LIBRARY};
        env.insert(env.end(), extra.begin(), extra.end());
        Process program({QUORVEL_BREAKOUT_BINARY}, env);
        const Exit exit = program.Wait(120s);
        std::remove(sound.c_str());
        return exit;
    }

    static std::string* recordingPath_;
    static std::string* recordedOut_;
};
std::string* BreakoutReplayTest::recordingPath_ = nullptr;
std::string* BreakoutReplayTest::recordedOut_ = nullptr;

// The recording holds 600 frames and more, the keys, the mouse and the pad; replayed without a
// display it gives the same frames and the same score, and it stays small.
TEST_F(BreakoutReplayTest, ReplaysEveryFrameHeadless) {
    const auto bytes = Recording::ReadFile(*recordingPath_);
    Recording r;
    ASSERT_TRUE(r.Parse(bytes));
    int frames = 0;
    bool space = false;
    bool padConnected = false;
    bool stick = false;
    std::set<int> mouseX;
    for (const auto& record : r.records) {
        frames += record.kind == 2;
        if (record.kind == 1) {
            space =
                space || Recording::Bit(record.state, Recording::kKeysPressed, SDL_SCANCODE_SPACE);
            padConnected = padConnected || record.state[Recording::kPad0] == 1;
            stick = stick || record.state[Recording::kPad0Axes] != 0;
            mouseX.insert(record.state[Recording::kBufferX]);
        }
    }
    EXPECT_GE(frames, 600);
    EXPECT_TRUE(space);
    EXPECT_TRUE(padConnected);
    EXPECT_TRUE(stick);
    EXPECT_GE(mouseX.size(), 2u);
    EXPECT_LT(bytes.size(), static_cast<size_t>(frames) * 16) << "16 bytes a frame";

    const Exit replayed = Replay(*recordingPath_);
    EXPECT_TRUE(replayed.exited);
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_EQ(WithoutDiskDriver(replayed.err), "");
    EXPECT_EQ(replayed.out, *recordedOut_);
}

// One input changed in one Update: the replay fails at the frame after that Update, the first
// the change can show in, with status 3 and the line.
TEST_F(BreakoutReplayTest, OneChangedInputFailsAtTheFrameWhereItShows) {
    struct Change {
        const char* name;
        // Changes the state of the Update it picks and returns true, or returns false.
        bool (*apply)(std::vector<std::uint8_t>& state, const std::vector<std::uint8_t>& before);
    };
    const Change changes[] = {
        {"the launching Space press left out",
         [](std::vector<std::uint8_t>& s, const std::vector<std::uint8_t>&) {
             const int at = Recording::kKeysPressed + SDL_SCANCODE_SPACE / 8;
             const auto bit = static_cast<std::uint8_t>(1 << (SDL_SCANCODE_SPACE % 8));
             if ((s[at] & bit) == 0) {
                 return false;
             }
             s[at] = static_cast<std::uint8_t>(s[at] & ~bit);
             return true;
         }},
        {"the mouse's first move 37 pixels further left",
         [](std::vector<std::uint8_t>& s, const std::vector<std::uint8_t>& before) {
             if (s[Recording::kBufferX] == before[Recording::kBufferX]) {
                 return false;
             }
             s[Recording::kBufferX] = static_cast<std::uint8_t>(s[Recording::kBufferX] - 37);
             return true;
         }},
        {"the stick's first tilt left out",
         [](std::vector<std::uint8_t>& s, const std::vector<std::uint8_t>&) {
             if (s[Recording::kPad0LeftX + 3] == 0) {  // leftX's sign and exponent byte
                 return false;
             }
             for (int i = 0; i < 4; ++i) {
                 s[static_cast<size_t>(Recording::kPad0LeftX + i)] = 0;
             }
             return true;
         }},
    };
    const std::string changedPath = TempPath("changed.qvr");
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        Recording r;
        ASSERT_TRUE(r.Parse(Recording::ReadFile(*recordingPath_)));
        int frame = 0;
        std::vector<std::uint8_t> before = r.records[0].state;
        for (size_t i = 1; i < r.records.size() && frame == 0; ++i) {
            if (r.records[i].kind != 1) {
                continue;
            }
            const std::vector<std::uint8_t> original = r.records[i].state;
            if (change.apply(r.records[i].state, before)) {
                frame = r.FramesBefore(i) + 1;
                // Only this Update changes: the next one holds its recorded state again.
            }
            before = original;
        }
        ASSERT_GT(frame, 1) << "the recording holds no such input";
        WriteBytes(changedPath, r.Write());
        const Exit replayed = Replay(changedPath);
        EXPECT_EQ(replayed.status, 3) << replayed.err;
        EXPECT_EQ(WithoutDiskDriver(replayed.err),
                  "replay: frame " + std::to_string(frame) + " differs from the recording\n");
    }
    std::remove(changedPath.c_str());
}

// With the frames of a replay that passed in QUORVEL_REPLAY_FRAMES, a replay that differs names
// the first pixel that is not the same, in row order, as the two saved frames show it.
TEST_F(BreakoutReplayTest, SavedFramesNameTheFirstDifferingPixel) {
    const std::string dir = TempPath("frames");
    const std::string changedPath = TempPath("changed-mouse.qvr");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const Exit golden = Replay(*recordingPath_, {"QUORVEL_REPLAY_FRAMES=" + dir});
    ASSERT_EQ(golden.status, 0) << golden.err;

    Recording r;
    ASSERT_TRUE(r.Parse(Recording::ReadFile(*recordingPath_)));
    int frame = 0;
    // The first Update that moved the mouse, moved 37 pixels further left instead.
    std::vector<std::uint8_t> before = r.records[0].state;
    for (size_t i = 1; i < r.records.size() && frame == 0; ++i) {
        if (r.records[i].kind != 1) {
            continue;
        }
        if (r.records[i].state[Recording::kBufferX] != before[Recording::kBufferX]) {
            r.records[i].state[Recording::kBufferX] =
                static_cast<std::uint8_t>(r.records[i].state[Recording::kBufferX] - 37);
            frame = r.FramesBefore(i) + 1;
        }
        before = r.records[i].state;
    }
    ASSERT_GT(frame, 1);
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", frame);
    CImage was;
    std::string reason;
    ASSERT_TRUE(LoadPng(was, (dir + "/" + name).c_str(), &reason)) << reason;
    WriteBytes(changedPath, r.Write());
    const Exit changed = Replay(changedPath, {"QUORVEL_REPLAY_FRAMES=" + dir});
    CImage now;
    ASSERT_TRUE(LoadPng(now, (dir + "/" + name).c_str(), &reason)) << reason;
    int first = -1;
    for (int i = 0; i < was.GetWidth() * was.GetHeight() && first < 0; ++i) {
        first = was.GetPixels()[i].argb != now.GetPixels()[i].argb ? i : -1;
    }
    ASSERT_GE(first, 0) << "the saved frames are the same";
    char line[200];
    std::snprintf(line, sizeof line,
                  "replay: frame %d differs from the recording (first at (%d, %d): 0x%06X, 0x%06X "
                  "in the %s saved before)\n",
                  frame, first % was.GetWidth(), first / was.GetWidth(),
                  now.GetPixels()[first].argb & 0xFFFFFF, was.GetPixels()[first].argb & 0xFFFFFF,
                  name);
    EXPECT_EQ(changed.status, 3);
    EXPECT_EQ(WithoutDiskDriver(changed.err), line);
    std::filesystem::remove_all(dir);
    std::remove(changedPath.c_str());
}
#endif

}  // namespace
