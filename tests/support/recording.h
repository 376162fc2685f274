// A recording file (the format replay.h states) read and written by the tests' own code, apart
// from the framework's: each Update's whole state, each clock reading, each frame's hash, in
// order, so that a test can change one thing and write the file again.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qvtest {

struct Recording {
    struct Record {
        int kind = 0;                     // 0 clock, 1 Update, 2 frame
        std::uint64_t number = 0;         // a clock record's coded difference
        std::vector<std::uint8_t> state;  // an Update's whole state after it
        std::uint32_t hash = 0;           // a frame's
    };
    std::vector<std::uint8_t> header;  // the 60 bytes before the records
    std::vector<Record> records;       // the first is the state at the start

    // Offsets into an Update's state (see StateBytes in replay.cpp).
    static constexpr int kBufferX = 4 + 7 * 4;
    static constexpr int kKeysPressed = 4 + 10 * 4 + 255 + 64;
    static constexpr int kPad0 = 4 + 10 * 4 + 255 + 4 * 64;  // connected, then instance, ...
    static constexpr int kPad0Axes = kPad0 + 1 + 4 + 12;
    static constexpr int kPad0LeftX = kPad0Axes + 12;
    static constexpr int kMouseRelX = kPad0 + 4 * 53;  // then mouseRelY, focused, minimized

    static bool Bit(const std::vector<std::uint8_t>& s, int at, int bit) {
        return (s[static_cast<size_t>(at + bit / 8)] >> (bit % 8) & 1) != 0;
    }

    static std::vector<std::uint8_t> ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Parses a whole file; false if it is not one in the stated format.
    bool Parse(const std::vector<std::uint8_t>& bytes) {
        if (bytes.size() < 64) {
            return false;
        }
        header.assign(bytes.begin(), bytes.begin() + 60);
        const size_t stateBytes = Load(60 - 4, 4);
        std::vector<std::uint8_t> state(stateBytes, 0);
        size_t at = 60;
        const size_t end = bytes.size() - 4;
        const auto number = [&](std::uint64_t* n) {
            *n = 0;
            for (int shift = 0; at < end && shift < 64; shift += 7) {
                const std::uint8_t b = bytes[at++];
                *n |= std::uint64_t{static_cast<std::uint8_t>(b & 0x7F)} << shift;
                if ((b & 0x80) == 0) {
                    return true;
                }
            }
            return false;
        };
        while (at < end) {
            const std::uint8_t first = bytes[at++];
            Record r;
            r.kind = first >> 6;
            r.number = first & 0x1F;
            if ((first & 0x20) != 0) {
                std::uint64_t rest = 0;
                if (!number(&rest)) {
                    return false;
                }
                r.number |= rest << 5;
            }
            if (r.kind == 3) {
                return at == end;
            }
            if (r.kind == 1) {
                size_t offset = 0;
                for (std::uint64_t run = 0; run < r.number; ++run) {
                    std::uint64_t skip = 0;
                    std::uint64_t length = 0;
                    if (!number(&skip) || !number(&length) || offset + skip + length > stateBytes ||
                        at + length > end) {
                        return false;
                    }
                    offset += skip;
                    for (std::uint64_t i = 0; i < length; ++i) {
                        state[offset++] ^= bytes[at++];
                    }
                }
                r.state = state;
            } else if (r.kind == 2) {
                if (at + 4 > end) {
                    return false;
                }
                for (int i = 0; i < 4; ++i) {
                    r.hash |= std::uint32_t{bytes[at++]} << (8 * i);
                }
            }
            records.push_back(r);
        }
        return false;
    }

    // The file again: each Update as one run per changed byte.
    std::vector<std::uint8_t> Write() const {
        std::vector<std::uint8_t> out = header;
        const auto number = [&](std::uint64_t n) {
            do {
                const std::uint8_t low = n & 0x7F;
                n >>= 7;
                out.push_back(static_cast<std::uint8_t>(low | (n != 0 ? 0x80 : 0)));
            } while (n != 0);
        };
        const auto tagged = [&](int kind, std::uint64_t n) {
            out.push_back(static_cast<std::uint8_t>(kind << 6 | (n & 0x1F) | (n >> 5 ? 0x20 : 0)));
            if (n >> 5) {
                number(n >> 5);
            }
        };
        std::vector<std::uint8_t> state(Load(60 - 4, 4), 0);
        for (const Record& r : records) {
            if (r.kind == 1) {
                std::vector<size_t> changed;
                for (size_t i = 0; i < state.size(); ++i) {
                    if (r.state[i] != state[i]) {
                        changed.push_back(i);
                    }
                }
                tagged(1, changed.size());
                size_t offset = 0;
                for (size_t i : changed) {
                    number(i - offset);
                    number(1);
                    out.push_back(static_cast<std::uint8_t>(r.state[i] ^ state[i]));
                    offset = i + 1;
                }
                state = r.state;
            } else {
                tagged(r.kind, r.number);
                if (r.kind == 2) {
                    for (int i = 0; i < 4; ++i) {
                        out.push_back(static_cast<std::uint8_t>(r.hash >> (8 * i)));
                    }
                }
            }
        }
        tagged(3, 0);
        const std::uint32_t crc = Crc(out);
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
        }
        return out;
    }

    // The frames presented before record `index`.
    int FramesBefore(size_t index) const {
        int frames = 0;
        for (size_t i = 0; i < index; ++i) {
            frames += records[i].kind == 2;
        }
        return frames;
    }

    static std::uint32_t Crc(const std::vector<std::uint8_t>& bytes) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (std::uint8_t b : bytes) {
            crc ^= b;
            for (int k = 0; k < 8; ++k) {
                crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
            }
        }
        return ~crc;
    }

private:
    size_t Load(size_t at, int bytes) const {
        size_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            v |= size_t{header[at + static_cast<size_t>(i)]} << (8 * i);
        }
        return v;
    }
};

}  // namespace qvtest
