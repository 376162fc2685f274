// The recording check a replay makes before SDL starts, fed arbitrary files: it never crashes,
// reads nothing past the file, and refuses with a reason or accepts. Each input is tried twice:
// as it is, and with a correct CRC-32 appended, so that the mutations reach the records behind
// the checksum. A file it accepts must also be one the tests' own reader of the stated format
// (tests/support/recording.h) parses to its end record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "recording.h"
#include "replay.h"

namespace {

void Try(const std::vector<Uint8>& file) {
    std::string reason;
    if (!CReplay::Check(file, 0, 0, &reason)) {
        if (reason.empty()) {
            std::abort();  // a refusal always says why
        }
        return;
    }
    qvtest::Recording parsed;
    if (!parsed.Parse(file)) {
        std::abort();  // accepted, but not a file of the stated format
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<Uint8> file(data, data + size);
    Try(file);
    const std::uint32_t crc = Crc32(0, file.data(), file.size());
    for (int i = 0; i < 4; ++i) {
        file.push_back(static_cast<Uint8>(crc >> (8 * i)));
    }
    Try(file);
    return 0;
}
