// Fuzzes every shape operation (DrawRect, FillRect, DrawLine, DrawCircle, FillCircle,
// DrawTriangle, FillTriangle) with arbitrary coordinates, colours and buffer sizes, and checks the
// clipping promise on each call: only pixels inside the buffer are written, they are exactly the
// in-buffer pixels of the unclipped shape, and they get exactly the colour given. DrawText, Blit
// and BlitBlended are checked the same way, against the text built from the glyph table and the
// blit built pixel by pixel.
//
// Input: two bytes for the buffer's width and height (1..64 each), then records. A record whose
// first byte is 0xF0 or more is 21 bytes of text or blit (see CheckMedia). Any other starts with
// one byte for the shape (its value modulo 7, in the order above), then its int arguments
// (32-bit little-endian: four for rectangles and lines, three for circles (cx, cy, r), six for
// triangles) and the colour (32-bit).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "circle.h"
#include "draw.h"
#include "image.h"
#include "media_reference.h"
#include "screen.h"
#include "shape_reference.h"
#include "text.h"
#include "triangle.h"

namespace {

using qvtest::Canvas;
using qvtest::i64;

constexpr CColor kGuard(0xA5A5A5A5u);

enum Op { kDrawRect, kFillRect, kDrawLine, kDrawCircle, kFillCircle, kDrawTriangle, kFillTriangle };
constexpr int kOps = 7;

const char* const kNames[kOps] = {"DrawRect",   "FillRect",     "DrawLine",    "DrawCircle",
                                  "FillCircle", "DrawTriangle", "FillTriangle"};

// The number of int arguments of each operation.
int Arguments(int op) {
    return op == kDrawCircle || op == kFillCircle       ? 3
           : op == kDrawTriangle || op == kFillTriangle ? 6
                                                        : 4;
}

struct Call {
    int op;
    int v[6];
};

[[noreturn]] void Fail(const char* what, const Call& call, int px, int py) {
    std::fprintf(stderr, "draw_fuzz: %s: %s(", what, kNames[call.op]);
    for (int i = 0; i < Arguments(call.op); ++i) {
        std::fprintf(stderr, i == 0 ? "%d" : ", %d", call.v[i]);
    }
    std::fprintf(stderr, ") at pixel (%d, %d)\n", px, py);
    std::abort();
}

void Draw(const Call& call, int dx, int dy, CColor c) {
    const int* v = call.v;
    switch (call.op) {
        case kDrawRect:
            DrawRect(v[0] + dx, v[1] + dy, v[2] + dx, v[3] + dy, c);
            break;
        case kFillRect:
            FillRect(v[0] + dx, v[1] + dy, v[2] + dx, v[3] + dy, c);
            break;
        case kDrawLine:
            DrawLine(v[0] + dx, v[1] + dy, v[2] + dx, v[3] + dy, c);
            break;
        case kDrawCircle:
            DrawCircle(v[0] + dx, v[1] + dy, v[2], c);
            break;
        case kFillCircle:
            FillCircle(v[0] + dx, v[1] + dy, v[2], c);
            break;
        case kDrawTriangle:
            DrawTriangle(v[0] + dx, v[1] + dy, v[2] + dx, v[3] + dy, v[4] + dx, v[5] + dy, c);
            break;
        default:
            FillTriangle(v[0] + dx, v[1] + dy, v[2] + dx, v[3] + dy, v[4] + dx, v[5] + dy, c);
            break;
    }
}

// Whether the call can be moved by (dx, dy) without leaving int: its x coordinates are the even
// arguments and its y coordinates the odd ones, except a circle's radius.
bool Movable(const Call& call, int dx, int dy) {
    const int coordinates =
        call.op == kDrawCircle || call.op == kFillCircle ? 2 : Arguments(call.op);
    for (int i = 0; i < coordinates; ++i) {
        if (i64{call.v[i]} + (i % 2 == 0 ? dx : dy) > INT_MAX) {
            return false;
        }
    }
    return true;
}

// Walks longer than this are not taken: such shapes are checked by moving them instead.
constexpr i64 kWalkLimit = i64{1} << 16;

i64 Major(i64 x1, i64 y1, i64 x2, i64 y2) {
    return std::max(std::llabs(x2 - x1), std::llabs(y2 - y1));
}

// The shape's in-buffer pixels from the references, as far as they reach: false when none
// applies (lines too long to walk).
bool Expected(const Call& call, int w, int h, std::vector<bool>& expected) {
    const int* v = call.v;
    auto set = [&](i64 x, i64 y) {
        if (x >= 0 && x < w && y >= 0 && y < h) {
            expected[static_cast<size_t>(x + y * w)] = true;
        }
    };
    switch (call.op) {
        case kDrawLine:
            if (Major(v[0], v[1], v[2], v[3]) > kWalkLimit) {
                return false;
            }
            qvtest::WalkLine(v[0], v[1], v[2], v[3], set);
            return true;
        case kDrawTriangle:
            if (std::max({Major(v[0], v[1], v[2], v[3]), Major(v[2], v[3], v[4], v[5]),
                          Major(v[4], v[5], v[0], v[1])}) > kWalkLimit) {
                return false;
            }
            qvtest::WalkTriangle(v[0], v[1], v[2], v[3], v[4], v[5], set);
            return true;
        default:
            break;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            bool in = false;
            switch (call.op) {
                case kDrawRect:
                    in = qvtest::InOutline(x, y, v[0], v[1], v[2], v[3]);
                    break;
                case kFillRect:
                    in = qvtest::InFill(x, y, v[0], v[1], v[2], v[3]);
                    break;
                case kDrawCircle:
                    in = qvtest::OnCircle(x, y, v[0], v[1], v[2]);
                    break;
                case kFillCircle:
                    in = qvtest::InDisc(x, y, v[0], v[1], v[2]);
                    break;
                default:
                    in = qvtest::InTriangle(x, y, v[0], v[1], v[2], v[3], v[4], v[5]);
                    break;
            }
            expected[static_cast<size_t>(x + y * w)] = in;
        }
    }
    return true;
}

// A circle of a radius the walk can take, walked: the outline's points, and the disc's rows
// between the outline's leftmost and rightmost pixel.
bool Walked(const Call& call, int w, int h, std::vector<bool>& walked) {
    const i64 cx = call.v[0], cy = call.v[1], r = call.v[2];
    if ((call.op != kDrawCircle && call.op != kFillCircle) || r > kWalkLimit) {
        return false;
    }
    auto set = [&](i64 x, i64 y) {
        if (x >= 0 && x < w && y >= 0 && y < h) {
            walked[static_cast<size_t>(x + y * w)] = true;
        }
    };
    if (call.op == kDrawCircle) {
        qvtest::WalkCircle(cx, cy, r, set);
    } else {
        qvtest::WalkDisc(cx, cy, r, w, h, set);
    }
    return true;
}

void Compare(const Canvas& canvas, const Call& call, CColor c, const std::vector<bool>& want,
             const char* against) {
    for (int y = 0; y < canvas.Height(); ++y) {
        for (int x = 0; x < canvas.Width(); ++x) {
            const bool got = canvas.At(x, y) == c;
            if (got != want[static_cast<size_t>(x + y * canvas.Width())]) {
                std::fprintf(stderr, "draw_fuzz: against %s\n", against);
                Fail(got ? "pixel set that the shape does not have" : "pixel of the shape not set",
                     call, x, y);
            }
        }
    }
}

void Check(int w, int h, const Call& call, CColor c, int shiftX, int shiftY) {
    const CColor paper = CColor(~c.argb);  // differs from c in every bit
    Canvas canvas(w, h, paper, kGuard, 1024);
    Draw(call, 0, 0, c);
    if (!canvas.GuardsIntact()) {
        Fail("wrote outside the buffer", call, -1, -1);
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const CColor got = canvas.At(x, y);
            if (got != c && got != paper) {
                Fail("a pixel got another colour", call, x, y);
            }
        }
    }

    const size_t pixels = static_cast<size_t>(w * h);
    std::vector<bool> expected(pixels, false);
    if (Expected(call, w, h, expected)) {
        Compare(canvas, call, c, expected, "the reference");
    }
    std::vector<bool> walked(pixels, false);
    if (Walked(call, w, h, walked)) {
        Compare(canvas, call, c, walked, "the walk");
    }
    // The same shape moved by (shiftX, shiftY) into a buffer that holds this one at that offset:
    // clipping to another window must not change a single pixel.
    if (Movable(call, shiftX, shiftY)) {
        std::vector<bool> moved(pixels, false);
        {
            Canvas big(w + shiftX + 3, h + shiftY + 2, paper, kGuard, 1024);
            Draw(call, shiftX, shiftY, c);
            if (!big.GuardsIntact()) {
                Fail("wrote outside the larger buffer", call, -1, -1);
            }
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    moved[static_cast<size_t>(x + y * w)] = big.At(x + shiftX, y + shiftY) == c;
                }
            }
        }
        Compare(canvas, call, c, moved, "the shape moved into a larger buffer");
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
    constexpr size_t kMediaRecord = 21;
    for (size_t at = 2; at < size;) {
        if (data[at] >= 0xF0) {
            if (at + kMediaRecord > size) {
                break;
            }
            CheckMedia(w, h, data + at);
            at += kMediaRecord;
            continue;
        }
        Call call{data[at] % kOps, {0, 0, 0, 0, 0, 0}};
        const int n = Arguments(call.op);
        const size_t record = 1 + 4 * static_cast<size_t>(n) + 4;
        if (at + record > size) {
            break;
        }
        for (int i = 0; i < n; ++i) {
            call.v[i] = Int(data + at + 1 + 4 * i);
        }
        const CColor c(static_cast<Uint32>(Int(data + at + 1 + 4 * n)));
        Check(w, h, call, c, shiftX, shiftY);
        at += record;
    }
    return 0;
}
