// Fuzzes DrawRect, FillRect and DrawLine with arbitrary coordinates, colours and buffer sizes,
// and checks the clipping promise on each call: only pixels inside the buffer are written, they
// are exactly the in-buffer pixels of the unclipped shape, and they get exactly the colour given.
//
// Input: two bytes for the buffer's width and height (1..64 each), then records of 21 bytes:
// the operation, x1, y1, x2, y2 (32-bit little-endian) and the colour.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "draw.h"
#include "screen.h"
#include "shape_reference.h"

namespace {

using qvtest::Canvas;
using qvtest::i64;

constexpr CColor kGuard(0xA5A5A5A5u);

[[noreturn]] void Fail(const char* what, int op, int x1, int y1, int x2, int y2, int px, int py) {
    std::fprintf(stderr, "draw_fuzz: %s: op %d (%d, %d, %d, %d) at pixel (%d, %d)\n", what, op, x1,
                 y1, x2, y2, px, py);
    std::abort();
}

void Draw(int op, int x1, int y1, int x2, int y2, CColor c) {
    switch (op) {
        case 0:
            DrawRect(x1, y1, x2, y2, c);
            break;
        case 1:
            FillRect(x1, y1, x2, y2, c);
            break;
        default:
            DrawLine(x1, y1, x2, y2, c);
            break;
    }
}

// Lines whose walk would take longer than this are checked against the same line drawn into a
// larger buffer, shifted, instead of against the walk.
constexpr i64 kWalkLimit = i64{1} << 16;

void Check(int w, int h, int op, int x1, int y1, int x2, int y2, CColor c, int shiftX, int shiftY) {
    const CColor paper = CColor(~c.argb);  // differs from c in every bit
    Canvas canvas(w, h, paper, kGuard, 1024);
    Draw(op, x1, y1, x2, y2, c);
    if (!canvas.GuardsIntact()) {
        Fail("wrote outside the buffer", op, x1, y1, x2, y2, -1, -1);
    }

    std::vector<bool> expected(static_cast<size_t>(w * h), false);
    bool haveExpected = true;
    if (op != 2) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                expected[static_cast<size_t>(x + y * w)] =
                    op == 0 ? qvtest::InOutline(x, y, x1, y1, x2, y2)
                            : qvtest::InFill(x, y, x1, y1, x2, y2);
            }
        }
    } else {
        const i64 major = std::max(std::llabs(i64{x2} - x1), std::llabs(i64{y2} - y1));
        if (major <= kWalkLimit) {
            qvtest::WalkLine(x1, y1, x2, y2, [&](i64 x, i64 y) {
                if (x >= 0 && x < w && y >= 0 && y < h) {
                    expected[static_cast<size_t>(x + y * w)] = true;
                }
            });
        } else if (i64{std::max(x1, x2)} + shiftX <= INT_MAX &&
                   i64{std::max(y1, y2)} + shiftY <= INT_MAX) {
            // The same line moved by (shiftX, shiftY) into a buffer that holds this one at that
            // offset: clipping to another window must not change a single pixel.
            Canvas big(w + shiftX + 3, h + shiftY + 2, paper, kGuard, 1024);
            DrawLine(x1 + shiftX, y1 + shiftY, x2 + shiftX, y2 + shiftY, c);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    expected[static_cast<size_t>(x + y * w)] = big.At(x + shiftX, y + shiftY) == c;
                }
            }
        } else {
            haveExpected = false;
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const CColor got = canvas.At(x, y);
            if (got != c && got != paper) {
                Fail("a pixel got another colour", op, x1, y1, x2, y2, x, y);
            }
            if (haveExpected && (got == c) != expected[static_cast<size_t>(x + y * w)]) {
                Fail(got == c ? "pixel set that the shape does not have"
                              : "pixel of the shape not set",
                     op, x1, y1, x2, y2, x, y);
            }
        }
    }
}

std::int32_t Int(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return static_cast<std::int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const int w = 1 + data[0] % 64;
    const int h = 1 + data[1] % 64;
    const int shiftX = 1 + data[0] / 64;  // 1..4
    const int shiftY = 1 + data[1] / 64;
    constexpr size_t kRecord = 21;
    for (size_t at = 2; at + kRecord <= size; at += kRecord) {
        const std::uint8_t* r = data + at;
        Check(w, h, r[0] % 3, Int(r + 1), Int(r + 5), Int(r + 9), Int(r + 13),
              CColor(static_cast<Uint32>(Int(r + 17))), shiftX, shiftY);
    }
    return 0;
}
