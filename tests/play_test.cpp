// The play example end to end: the real binary on SDL's disk audio driver, which writes what the
// device plays to a file. A good WAV or Ogg Vorbis file plays to its end, exactly, with status 0;
// a bad file gives its reason on one line and status 1, before any device is opened; so does a
// machine without a device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio_reference.h"
#include "ogg_reference.h"
#include "xharness.h"

namespace {

using namespace std::chrono_literals;
using qvtest::Bytes;
using qvtest::Samples;

// Runs the player binary in a child process and judges it by its exit status, its output and the
// raw samples SDL's disk driver recorded. A test writes a WAV to wav_, calls Play, then reads
// played_ back through Played or PlayedAnything. Both paths contain the process id, so test
// processes running side by side do not share files. SetUp must clear the recording first, because
// its mere existence counts as evidence that a device was opened.
class PlayTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string stem = testing::TempDir() + "quorvel-play-" + std::to_string(getpid());
        wav_ = stem + ".wav";
        played_ = stem + ".raw";
        std::remove(played_.c_str());
    }
    void TearDown() override {
        std::remove(wav_.c_str());
        std::remove(played_.c_str());
    }
    void Write(const Bytes& file) {
        std::ofstream out(wav_, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
    }
    // The child gets its audio settings through the environment, so passing another `driver` is
    // enough to make opening a device fail. Callers check `exited` before `status`, since a child
    // that did not exit normally has no exit status to compare.
    qvtest::Exit Play(const std::vector<std::string>& args, const std::string& driver = "disk") {
        std::vector<std::string> argv{QUORVEL_PLAY_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        qvtest::Process play(argv, {"SDL_AUDIODRIVER=" + driver, "SDL_DISKAUDIOFILE=" + played_,
                                    "SDL_DISKAUDIODELAY=2"});
        return play.Wait(60s);
    }
    Samples Played() const {
        std::ifstream in(played_, std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Two bytes make one sample; an odd byte at the end is dropped.
        Samples out(bytes.size() / 2);
        for (size_t i = 0; i < out.size(); ++i) {
            // Low byte first: 0x34, 0x12 gives 0x1234, and 0xFF, 0xFF becomes -1 through the cast.
            out[i] = static_cast<Sint16>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        }
        return out;
    }
    bool PlayedAnything() const { return std::ifstream(played_).good(); }

    // The device got silence, then exactly `want` from a buffer's first frame, then silence.
    void ExpectPlayedExactly(const Samples& want) {
        const Samples played = Played();
        const long first = qvtest::FirstSound(want, 2);
        const long start = qvtest::FirstSound(played, 2);
        ASSERT_GE(first, 0);
        ASSERT_GE(start, first) << "nothing was played";
        // `want` may itself open with silence, so its own offset is subtracted. If it first sounds
        // at frame 3 and the recording at frame 2051, it was queued at frame 2048, a multiple of
        // 1024.
        const long at = start - first;
        EXPECT_EQ(at % 1024, 0) << "the sound starts inside a buffer, at frame " << at;
        ASSERT_GE(played.size(), static_cast<size_t>(at * 2) + want.size())
            << "the device stopped before the end";
        // Zeros over the whole recorded length make stray sound before or after `want` a mismatch
        // too. Offsets count frames, hence the doubling for interleaved stereo.
        Samples expected(played.size(), 0);
        std::copy(want.begin(), want.end(), expected.begin() + at * 2);
        EXPECT_TRUE(qvtest::SameSamples(played, expected, 2));
    }

    std::string wav_;
    std::string played_;
};

TEST_F(PlayTest, PlaysTheFileToItsEndExactly) {
    // 30000 frames are 29 buffers of 1024 and 304 frames more, so a player that drops the last
    // partial buffer fails.
    const Samples samples = qvtest::Noise(2 * 30000, 21);  // 0.625 s of 48 kHz stereo
    Write(qvtest::Wav(qvtest::Fmt(1, 2, 48000, 16), qvtest::LE16(samples)));
    const qvtest::Exit exit = Play({wav_});
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 0) << exit.out << exit.err;
    EXPECT_EQ(exit.out, "");
    ExpectPlayedExactly(samples);
}

// An Ogg Vorbis file is streamed to its end: the device gets exactly ov_read's samples.
TEST_F(PlayTest, PlaysAnOggVorbisFileToItsEndExactly) {
    const qvtest::OggFile song = qvtest::MakeOgg(1.5, 2, 48000);
    Write(song.bytes);
    const qvtest::Exit exit = Play({wav_});
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 0) << exit.out << exit.err;
    EXPECT_EQ(exit.out, "");
    ExpectPlayedExactly(song.decoded);
}

// Another format is converted as SDL_AudioStream converts it, and that is what plays.
TEST_F(PlayTest, PlaysAnotherFormatAsSdlConvertsIt) {
    Bytes u8(7000);
    for (size_t i = 0; i < u8.size(); ++i) {
        u8[i] = static_cast<Uint8>(128 + 100 * ((i / 40) % 2 ? 1 : -1));
    }
    Write(qvtest::Wav(qvtest::Fmt(1, 1, 22050, 8), u8));
    const qvtest::Exit exit = Play({wav_});
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 0) << exit.out << exit.err;
    ASSERT_EQ(SDL_Init(0), 0);
    const Samples sdl = qvtest::SdlConverted(u8.data(), u8.size(), AUDIO_U8, 1, 22050, 2, 48000);
    SDL_Quit();
    // SDL's samples, then the tail its flush keeps back: ceil(7000 * 48000 / 22050) frames.
    const Samples played = Played();
    const long start = qvtest::FirstSound(played, 2);
    ASSERT_GE(start, 0);
    EXPECT_EQ(start % 1024, 0);
    ASSERT_GE(played.size(), static_cast<size_t>(start * 2) + sdl.size());
    EXPECT_TRUE(qvtest::SameSamples(
        Samples(played.begin() + start * 2, played.begin() + start * 2 + sdl.size()), sdl, 2));
    const long end = start + (7000L * 48000 + 22049) / 22050;  // the frame after the sound
    ASSERT_GE(played.size(), static_cast<size_t>(end * 2));
    EXPECT_NE(played[static_cast<size_t>(end * 2 - 2)], 0) << "the last frame is played";
    EXPECT_TRUE(std::all_of(played.begin() + end * 2, played.end(), [](Sint16 x) {
        return x == 0;
    })) << "silence after the sound's last frame";
}

struct BadFile {
    const char* name;
    Bytes file;  // empty: no file at all
    // The text expected after "play: <path>: ", without the newline.
    const char* reason;
};

void PrintTo(const BadFile& c, std::ostream* out) {
    *out << c.name;
}

// Joins the fixture's files and helpers with the parameter that TEST_P needs.
class PlayRefusalTest : public PlayTest, public testing::WithParamInterface<BadFile> {};

TEST_P(PlayRefusalTest, ABadFileGivesItsReasonAndStatusOne) {
    const BadFile& c = GetParam();
    if (!c.file.empty()) {
        Write(c.file);
    }
    const qvtest::Exit exit = Play({wav_});
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 1);
    EXPECT_EQ(exit.out, "play: " + wav_ + ": " + c.reason + "\n");
    // The disk driver creates its output file on opening, so no file means no device was opened.
    EXPECT_FALSE(PlayedAnything()) << "a device was opened for a bad file";
}

Bytes Truncated() {
    Bytes file =
        qvtest::Wav(qvtest::Fmt(1, 2, 48000, 16), qvtest::LE16(qvtest::Noise(2 * 100, 22)));
    // The full file is 444 bytes, and its RIFF chunk declares 436, leaving out the 8-byte chunk
    // header. Cutting 3 leaves 441, of which 433 follow that header.
    file.resize(file.size() - 3);
    return file;
}

// An Ogg page whose packet is no Vorbis header.
Bytes BadOgg() {
    Bytes file = qvtest::MakeOgg(0.1, 2, 48000).bytes;
    file.resize(200);
    std::fill(file.begin() + 28, file.end(), Uint8{0x55});
    return file;
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlayRefusalTest,
    testing::Values(BadFile{"Missing", {}, "cannot open it: No such file or directory"},
                    BadFile{"Truncated", Truncated(),
                            "truncated: the RIFF chunk declares 436 bytes, 433 are there"},
                    BadFile{"NotAWavFile", Bytes{'h', 'e', 'l', 'l', 'o'},
                            "not a WAV file (no RIFF WAVE header)"},
                    BadFile{"OggButNotVorbis", BadOgg(), "not Vorbis data"}),
    [](const testing::TestParamInfo<BadFile>& info) { return info.param.name; });

TEST_F(PlayTest, NoDeviceGivesSdlsReasonAndStatusOne) {
    Write(qvtest::Wav(qvtest::Fmt(1, 2, 48000, 16), qvtest::LE16(qvtest::Noise(200, 23))));
    // The WAV is valid, so the driver name is the one thing that can fail.
    const qvtest::Exit exit = Play({wav_}, "quorvel-no-such-driver");
    ASSERT_TRUE(exit.exited) << exit.err;
    EXPECT_EQ(exit.status, 1);
    EXPECT_EQ(exit.out,
              "play: no audio device: Audio target 'quorvel-no-such-driver' not available\n");
}

TEST_F(PlayTest, AWrongCommandLineGivesTheUsageAndStatusTwo) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"a.wav", "b.wav"}}) {
        const qvtest::Exit exit = Play(args);
        ASSERT_TRUE(exit.exited) << exit.err;
        EXPECT_EQ(exit.status, 2);
        EXPECT_EQ(exit.out, "usage: play FILE (a WAV or an Ogg Vorbis file)\n");
    }
}

}  // namespace
