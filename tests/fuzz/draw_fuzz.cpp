// Fuzzes DrawRect, FillRect and DrawLine with arbitrary coordinates, colours and buffer sizes,
// and checks the clipping promise on each call: only pixels inside the buffer are written, they
// are exactly the in-buffer pixels of the unclipped shape, and they get exactly the colour given.
// DrawText, Blit and BlitBlended are checked the same way, against the text built from the glyph
// table and the blit built pixel by pixel.
//
// Input: two bytes for the buffer's width and height (1..64 each), then records of 21 bytes:
// the operation, x1, y1, x2, y2 (32-bit little-endian) and the colour. An operation byte from
// 0xF0 on draws text or blits (see CheckMedia); below it, a shape.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "draw.h"
#include "image.h"
#include "media_reference.h"
#include "screen.h"
#include "shape_reference.h"
#include "text.h"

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

// A 16-bit field widened to an int: small values as they are, the outer quarter of each sign
// reaching the ends of the int range (0x7FFF is INT_MAX, -0x8000 is INT_MIN).
int Wide(const std::uint8_t* p) {
    const int v = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
    if (v >= 0x4000) {
        return INT_MAX - (0x7FFF - v);
    }
    if (v < -0x4000) {
        return INT_MIN + (v + 0x8000);
    }
    return v;
}

[[noreturn]] void FailMedia(const char* what, const std::uint8_t* r, int px, int py) {
    std::fprintf(stderr, "draw_fuzz: %s: record", what);
    for (int i = 0; i < 21; ++i) {
        std::fprintf(stderr, " %02x", r[i]);
    }
    std::fprintf(stderr, " at pixel (%d, %d)\n", px, py);
    std::abort();
}

// Text or a blit from the record r, at (x1, y1):
//   0xF0 + 3k: DrawText of the up to 8 bytes in place of x2 and y2, in the record's colour;
//   0xF1 + 3k, 0xF2 + 3k: Blit and BlitBlended of a 7 x 5 image whose pixels (alpha 0, 255 and
//     between) follow from the colour, its rectangle's x, y, width and height the four 16-bit
//     fields in place of x2 and y2, widened by Wide.
// The buffer starts with a pattern from the colour, and must end as the reference has it.
void CheckMedia(int w, int h, const std::uint8_t* r) {
    const int op = (r[0] - 0xF0) % 3;
    const int x = Int(r + 1);
    const int y = Int(r + 5);
    const CColor c(static_cast<Uint32>(Int(r + 17)));
    Canvas canvas(w, h, CColor(~c.argb), kGuard, 1024);
    for (int i = 0; i < w * h; ++i) {
        screen.pixels[i] = CColor(c.argb * 2654435761u + static_cast<Uint32>(i) * 40503u);
    }
    const std::vector<CColor> before = canvas.Actual();
    std::vector<CColor> expected = before;

    if (op == 0) {
        char text[9] = {};
        std::memcpy(text, r + 9, 8);
        DrawText(x, y, text, c);
        qvtest::VisitTextPixels(x, y, text, [&](i64 px, i64 py) {
            if (px >= 0 && px < w && py >= 0 && py < h) {
                expected[static_cast<size_t>(px + py * w)] = c;
            }
        });
    } else {
        CImage image;
        image.Create(7, 5);
        const Uint8 alphas[] = {0, 255, 1, 128, 254, 64, 200};
        for (int i = 0; i < 35; ++i) {
            image.pixels[i] = CColor(((c.argb ^ static_cast<Uint32>(i) * 0x9E3779B9u) & 0xFFFFFFu) |
                                     Uint32{alphas[(i + r[0]) % 7]} << 24);
        }
        const int sx = Wide(r + 9), sy = Wide(r + 11), sw = Wide(r + 13), sh = Wide(r + 15);
        const bool blend = op == 2;
        if (blend) {
            BlitBlended(image, sx, sy, sw, sh, x, y);
        } else {
            Blit(image, sx, sy, sw, sh, x, y);
        }
        expected = qvtest::ReferenceBlit(before, w, h, image, sx, sy, sw, sh, x, y, blend);
        image.Destroy();
    }
    if (!canvas.GuardsIntact()) {
        FailMedia("wrote outside the buffer", r, -1, -1);
    }
    const std::vector<CColor> got = canvas.Actual();
    for (int i = 0; i < w * h; ++i) {
        if (got[static_cast<size_t>(i)] != expected[static_cast<size_t>(i)]) {
            FailMedia("pixel differs from the reference", r, i % w, i / w);
        }
    }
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
        if (r[0] >= 0xF0) {
            CheckMedia(w, h, r);
            continue;
        }
        Check(w, h, r[0] % 3, Int(r + 1), Int(r + 5), Int(r + 9), Int(r + 13),
              CColor(static_cast<Uint32>(Int(r + 17))), shiftX, shiftY);
    }
    return 0;
}
