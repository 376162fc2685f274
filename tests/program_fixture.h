// A run of the real quorvel binary on its own Xvfb server, with the SDL boundary traced by
// sdlprobe, and the picture the program promises. Shared by the end-to-end test binaries.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "xharness.h"

namespace qvtest {

using namespace std::chrono_literals;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;
// The same two colours as the program writes them into its buffer, alpha included (0xAARRGGBB).
constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFF;
constexpr std::uint32_t kOpaqueBlack = 0xFF000000;

// The picture the program promises: on black, for every column x of the octant from 0 to the
// diagonal, the highest point (x, y) with x^2 + y^2 <= 150^2, mirrored eight ways about
// (320, 240).
inline std::vector<std::uint32_t> ExpectedPicture() {
    std::vector<std::uint32_t> picture(kWidth * kHeight, kBlack);
    auto plot = [&](int x, int y) { picture[static_cast<size_t>(x + y * kWidth)] = kWhite; };
    for (int x = 0;; ++x) {
        int y = 150;
        while (x * x + y * y > 150 * 150) {
            --y;
        }
        if (x > y) {
            break;
        }
        for (auto [dx, dy] : {std::pair{x, y}, {y, x}}) {
            plot(320 + dx, 240 + dy);
            plot(320 + dx, 240 - dy);
            plot(320 - dx, 240 + dy);
            plot(320 - dx, 240 - dy);
        }
    }
    return picture;
}

// The picture as the program hands it to SDL: the same, every pixel opaque.
inline std::vector<std::uint32_t> ExpectedUpload() {
    auto picture = ExpectedPicture();
    for (auto& p : picture) {
        p = p == kWhite ? kOpaqueWhite : kOpaqueBlack;
    }
    return picture;
}

inline std::string FirstDifference(const std::vector<std::uint32_t>& got,
                                   const std::vector<std::uint32_t>& want) {
    if (got.size() != want.size()) {
        return "got " + std::to_string(got.size()) + " pixels, expected " +
               std::to_string(want.size());
    }
    size_t differing = 0;
    std::ostringstream first;
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i] && differing++ == 0) {
            first << std::hex << " first at (" << std::dec << i % kWidth << ", " << i / kWidth
                  << "): got 0x" << std::hex << got[i] << " expected 0x" << want[i];
        }
    }
    return std::to_string(differing) + " pixels differ;" + first.str();
}

// The SDL error text this machine's SDL gives for the first failing step of a set-up with the
// video driver `videoDriver`: SDL_Init, then (with `wantRenderer`) an accelerated renderer for a
// window; empty when nothing fails. Found by doing the same thing here directly.
inline std::string SdlErrorFor(const char* videoDriver, bool wantRenderer) {
    SDL_setenv("SDL_VIDEODRIVER", videoDriver, 1);
    std::string text;
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) != 0) {
        text = SDL_GetError();
    } else if (wantRenderer) {
        SDL_Window* w = SDL_CreateWindow("probe", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                         kWidth, kHeight, 0);
        if (w != nullptr && SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED) == nullptr) {
            text = SDL_GetError();
        }
    }
    SDL_Quit();
    SDL_setenv("SDL_VIDEODRIVER", "", 1);
    return text;
}

inline std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line.substr(line.find(' ') + 1));  // drop the time stamp
    }
    return lines;
}

// One run of the program on its own X server, with the SDL boundary traced.
class ProgramTest : public testing::Test {
protected:
    void SetUp() override {
        trace_ = testing::TempDir() + "quorvel-trace-" + std::to_string(getpid()) + ".log";
        uploads_ = testing::TempDir() + "quorvel-uploads-" + std::to_string(getpid()) + ".raw";
        traceRead_ = 0;
        frames_ = 0;
        std::remove(trace_.c_str());
        std::remove(uploads_.c_str());
    }
    void TearDown() override {
        std::remove(trace_.c_str());
        std::remove(uploads_.c_str());
    }

    // Starts the program with extra arguments and environment; `launcher` goes before it on
    // the command line (a memory checker, say).
    void Start(std::vector<std::string> extraArgs = {}, std::vector<std::string> env = {},
               std::vector<std::string> launcher = {}) {
        server_ = std::make_unique<XServer>();
        client_ = std::make_unique<XClient>(server_->Display());
        std::vector<std::string> argv = launcher;
        argv.push_back(QUORVEL_BINARY);
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        auto fullEnv = X11Environment(server_->Display());
        fullEnv.push_back(std::string("LD_PRELOAD=") + SDLPROBE_LIBRARY);
        fullEnv.push_back("QVPROBE_TRACE=" + trace_);
        fullEnv.insert(fullEnv.end(), env.begin(), env.end());
        program_ = std::make_unique<Process>(argv, fullEnv);
    }

    // Frames presented so far, counted in the trace as it grows: its lines naming frameMarker_.
    size_t Frames() {
        frames_ += CountNewLines(trace_, traceRead_, frameMarker_);
        return frames_;
    }

    // Waits for `count` frames while the program runs; false if it ended or the bound passed.
    bool WaitForFrames(size_t count, std::chrono::milliseconds bound) {
        return WaitUntil([&] { return Frames() >= count || !program_->Running(); }, bound) &&
               Frames() >= count;
    }

    // Waits until the window titled "Quorvel" shows `want`, or a settled picture that is not
    // `want`; the last read is kept in seen_.
    bool ShowsPicture(const std::vector<std::uint32_t>& want) {
        return SettlesOn(want, [&] {
            int w = 0;
            int h = 0;
            return client_->Pixels(client_->FindWindow("Quorvel"), w, h);
        });
    }

    // Reads the picture with `read` until it is `want`, or a settled picture (lit, and the same
    // in two reads in a row) that is not `want`, or the program has ended; the last read is kept
    // in seen_. True if it is `want`.
    bool SettlesOn(const std::vector<std::uint32_t>& want,
                   const std::function<std::vector<std::uint32_t>()>& read) {
        std::vector<std::uint32_t> previous;
        qvtest::WaitUntil(
            [&] {
                previous = std::move(seen_);
                seen_ = read();
                const bool lit = std::find(seen_.begin(), seen_.end(), kBlack) != seen_.end() &&
                                 std::find_if(seen_.begin(), seen_.end(), [](std::uint32_t p) {
                                     return p != kBlack;
                                 }) != seen_.end();
                return seen_ == want || (lit && seen_ == previous) || !program_->Running();
            },
            60s);
        return seen_ == want;
    }

    void Close() { client_->RequestClose(client_->FindWindow("Quorvel")); }

    // What the program printed, for failure messages; ends it if it still runs.
    std::string ProgramOutput() {
        const Exit exit = program_->Wait(1ms);
        return "\nprogram " + std::string(exit.exited ? "exited " : "ended by signal ") +
               std::to_string(exit.status) + "\nstdout: " + exit.out + "\nstderr: " + exit.err;
    }

    std::vector<std::string> Trace() const { return ReadLines(trace_); }

    // The environment entry that has sdlprobe save every buffer uploaded to the texture.
    std::string SaveUploads() const { return "QVPROBE_UPLOADS=" + uploads_; }

    // The saved uploads as 0xAARRGGBB pixels, one whole picture after another; `bytes` is the
    // size of the file, so that a partial picture shows.
    std::vector<std::vector<std::uint32_t>> Uploads(size_t& bytes) const {
        std::ifstream in(uploads_, std::ios::binary);
        std::vector<std::vector<std::uint32_t>> pictures;
        std::vector<std::uint32_t> picture(kWidth * kHeight);
        const auto size = static_cast<std::streamsize>(picture.size() * sizeof picture[0]);
        bytes = 0;
        while (in.read(reinterpret_cast<char*>(picture.data()), size)) {
            pictures.push_back(picture);
            bytes += static_cast<size_t>(size);
        }
        bytes += static_cast<size_t>(in.gcount());
        return pictures;
    }

    // The trace shows at least one frame, then the quit read from the queue, then no further
    // frame: only the release of the screen in order and SDL's shutdown.
    testing::AssertionResult EndedAfterTheQuitWasRead() const {
        const auto trace = Trace();
        const auto quit = std::find(trace.begin(), trace.end(), "SDL_PollEvent -> SDL_QUIT");
        if (quit == trace.end()) {
            return testing::AssertionFailure() << "the quit was never read";
        }
        size_t presentsBefore = 0;
        std::vector<std::string> after;
        for (auto it = trace.begin(); it != trace.end(); ++it) {
            const bool present = it->rfind("SDL_RenderPresent(", 0) == 0;
            if (it < quit) {
                presentsBefore += present;
            } else if (it->rfind("SDL_PollEvent", 0) != 0) {
                after.push_back(it->substr(0, it->find('(')));
            }
        }
        const std::vector<std::string> release = {"SDL_DestroyTexture", "SDL_DestroyRenderer",
                                                  "SDL_DestroyWindow", "SDL_Quit"};
        if (presentsBefore == 0 || after != release) {
            std::ostringstream out;
            out << presentsBefore << " frames before the quit; after it:";
            for (const auto& call : after) {
                out << " " << call;
            }
            return testing::AssertionFailure() << out.str();
        }
        return testing::AssertionSuccess();
    }

    std::string trace_;
    std::string uploads_;
    std::string frameMarker_ = " SDL_RenderPresent(";  // the call that ends a frame in trace_
    size_t traceRead_ = 0;
    size_t frames_ = 0;
    std::unique_ptr<XServer> server_;
    std::unique_ptr<XClient> client_;
    std::unique_ptr<Process> program_;
    std::vector<std::uint32_t> seen_;
};

}  // namespace qvtest
