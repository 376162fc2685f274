#include "fontface.h"

#include <cstdlib>  // Required for: malloc(), realloc(), free(), FreeType's memory
#include <cstring>  // Required for: memcpy()
#include <new>      // Required for: std::nothrow
#include <utility>  // Required for: std::move()
#include <vector>   // Required for: std::vector, the cache's slots

#if defined(QUORVEL_HAS_FREETYPE)
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_MODULE_H
#include FT_OUTLINE_H
#endif

namespace {

using i64 = std::int64_t;

// floor(a / 64) for any a.
i64 FloorPixels(i64 a) {
    return a >= 0 ? a / 64 : -((-a + 63) / 64);
}

}  // namespace

// UTF-8 ------------------------------------------------------------------------------------------

char32_t DecodeUtf8(const unsigned char*& p) {
    const unsigned lead = *p++;
    if (lead < 0x80) {
        return lead;
    }
    // The sequence's length and the range of its second byte (the others are 0x80..0xBF), which
    // rules out overlong forms, surrogates and code points above U+10FFFF.
    int length = 0;
    unsigned low = 0x80, high = 0xBF;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0xFFFD;  // a continuation byte on its own, C0, C1, F5 to FF
    }
    for (int i = 1; i < length; ++i) {
        const unsigned next = *p;
        if (next < low || next > high) {
            return 0xFFFD;  // the sequence so far is one bad one; `next` starts the next
        }
        code = code << 6 | (next & 0x3F);
        ++p;
        low = 0x80;
        high = 0xBF;
    }
    return code;
}

// The face ---------------------------------------------------------------------------------------

#if defined(QUORVEL_HAS_FREETYPE)

namespace {

// A glyph in the cache: its coverage bytes (none for a blank glyph) and where they go.
struct Slot {
    std::unique_ptr<Uint8[]> coverage;
    int width = 0, height = 0, pitch = 0, left = 0, top = 0;
    i64 advance = 0;
    unsigned glyph = 0;
};

// Glyph indices below this have a place in the direct table; the others are rendered each time.
constexpr long kMaxCachedGlyphs = 1 << 20;
// The kerning pairs remembered, direct-mapped.
constexpr std::size_t kKerningEntries = 4096;

void* Allocate(FT_Memory, long size) {
    return std::malloc(static_cast<std::size_t>(size));
}
void Release(FT_Memory, void* block) {
    std::free(block);
}
void* Reallocate(FT_Memory, long, long size, void* block) {
    return std::realloc(block, static_cast<std::size_t>(size));
}

std::string DescribeError(FT_Error error) {
    if (error == FT_Err_Unknown_File_Format) {
        return "not a font FreeType reads";
    }
    if (error == FT_Err_Out_Of_Memory) {
        return "out of memory";
    }
    return "truncated or corrupt (FreeType error " + std::to_string(error) + ")";
}

// Whether the bytes start as a font file of a format FreeType reads does: TrueType, OpenType
// and their collections, WOFF, Type 1 (PFA and PFB), BDF and PCF, Windows FNT.
bool HasFontSignature(const unsigned char* p, std::size_t size) {
    static const char* const kSignatures[] = {
        "\x00\x01\x00\x00", "OTTO",      "true",    "ttcf", "typ1", "wOFF", "wOF2", "%!PS",
        "%!FontType1",      "STARTFONT", "\001fcp", "MZ"};
    for (const char* signature : kSignatures) {
        const std::size_t n = signature[0] == '\0' ? 4 : std::strlen(signature);
        if (size >= n && std::memcmp(p, signature, n) == 0) {
            return true;
        }
    }
    return size >= 2 && p[0] == 0x80 && (p[1] == 1 || p[1] == 2);  // a PFB segment
}

}  // namespace

struct CFontFace::Impl {
    FT_MemoryRec_ memory{nullptr, Allocate, Release, Reallocate};
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::unique_ptr<unsigned char[]> bytes;
    bool hasKerning = false;
    int asciiIndex[128];      // -1 until looked up
    std::vector<int> slotOf;  // the slot of each glyph index below kMaxCachedGlyphs, or -1
    std::vector<Slot> slots;
    Slot scratch;  // a glyph beyond the table's indices
    std::size_t bytesCached = 0;
    struct Pair {
        std::uint64_t key;
        i64 value;
    };
    std::unique_ptr<Pair[]> pairs;
    CGlyphImage current{};

    ~Impl() {
        if (library != nullptr) {
            FT_Done_Library(library);  // its faces too
        }
    }

    void Render(unsigned index, Slot& slot);
    void Empty();
};

void CFontFace::Impl::Empty() {
    for (const Slot& s : slots) {
        slotOf[s.glyph] = -1;
    }
    slots.clear();
    bytesCached = 0;
}

void CFontFace::Impl::Render(unsigned index, Slot& slot) {
    slot = Slot{};
    slot.glyph = index;
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) {
        return;  // a glyph FreeType cannot load: blank, no advance
    }
    FT_GlyphSlot g = face->glyph;
    slot.advance = g->advance.x;
    if (g->format == FT_GLYPH_FORMAT_OUTLINE) {
        // The bitmap the rendering would make, refused before it is made when too large.
        FT_BBox box;
        FT_Outline_Get_CBox(&g->outline, &box);
        const i64 w = (FloorPixels(i64{box.xMax} + 63) - FloorPixels(box.xMin));
        const i64 h = (FloorPixels(i64{box.yMax} + 63) - FloorPixels(box.yMin));
        if (w <= 0 || h <= 0 || w > i64{1} << 20 || h > i64{1} << 20 ||
            static_cast<std::size_t>(w * h) > kMaxGlyphBytes) {
            return;
        }
    }
    if (g->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(g, FT_RENDER_MODE_NORMAL) != 0) {
        return;
    }
    const FT_Bitmap& bitmap = g->bitmap;
    const i64 w = bitmap.width;
    const i64 h = bitmap.rows;
    // A bitmap font's glyph may declare a size and bring no pixels (a BDF character without its
    // BITMAP lines): FreeType then hands over a size with no buffer, which draws nothing.
    if (w <= 0 || h <= 0 || static_cast<std::size_t>(w * h) > kMaxGlyphBytes ||
        bitmap.buffer == nullptr) {
        return;
    }
    const i64 pitch = (w + 7) / 8 * 8;
    std::unique_ptr<Uint8[]> coverage(new (std::nothrow)
                                          Uint8[static_cast<std::size_t>(pitch * h + 8)]());
    if (coverage == nullptr) {
        return;
    }
    // Grey levels other than 256 and packed pixels through FreeType's conversion to one byte a
    // pixel, then scaled to 0..255.
    FT_Bitmap converted;
    FT_Bitmap_Init(&converted);
    const FT_Bitmap* source = &bitmap;
    int levels = bitmap.num_grays;
    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        levels = 2;
    }
    const bool byteGrey = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY;
    const bool bgra = bitmap.pixel_mode == FT_PIXEL_MODE_BGRA;
    if (!byteGrey && !bgra) {
        if (FT_Bitmap_Convert(library, &bitmap, &converted, 1) != 0) {
            FT_Bitmap_Done(library, &converted);
            return;
        }
        source = &converted;
        if (converted.buffer == nullptr || converted.width != bitmap.width ||
            converted.rows != bitmap.rows) {
            FT_Bitmap_Done(library, &converted);
            return;
        }
        if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO) {
            levels = converted.num_grays;
        }
    }
    if (levels < 2) {
        levels = 256;
    }
    for (i64 r = 0; r < h; ++r) {
        const i64 from = source->pitch;
        const unsigned char* row = source->buffer + (from >= 0 ? r * from : (r - (h - 1)) * from);
        Uint8* out = coverage.get() + r * pitch;
        for (i64 c = 0; c < w; ++c) {
            unsigned v = bgra ? row[4 * c + 3] : row[c];
            if (!bgra && levels != 256) {
                v = v >= static_cast<unsigned>(levels - 1)
                        ? 255u
                        : (v * 255u + static_cast<unsigned>(levels - 1) / 2) /
                              static_cast<unsigned>(levels - 1);
            }
            out[c] = static_cast<Uint8>(v);
        }
    }
    FT_Bitmap_Done(library, &converted);
    slot.coverage = std::move(coverage);
    slot.width = static_cast<int>(w);
    slot.height = static_cast<int>(h);
    slot.pitch = static_cast<int>(pitch);
    slot.left = g->bitmap_left;
    slot.top = g->bitmap_top;
}

CFontFace::CFontFace(std::unique_ptr<Impl> own) : impl(std::move(own)) {}

CFontFace::~CFontFace() = default;

std::unique_ptr<CFontFace> CFontFace::Open(std::unique_ptr<unsigned char[]> data, std::size_t size,
                                           int pixelSize, const std::string& name,
                                           std::string* reason) {
    const auto fail = [&](const std::string& why) {
        if (reason != nullptr) {
            *reason = name + ": " + why;
        }
        return nullptr;
    };
    std::unique_ptr<Impl> impl(new (std::nothrow) Impl);
    if (impl == nullptr) {
        return fail("out of memory");
    }
    impl->bytes = std::move(data);
    impl->pairs.reset(new (std::nothrow) Impl::Pair[kKerningEntries]);
    if (impl->pairs == nullptr) {
        return fail("out of memory");
    }
    for (std::size_t i = 0; i < kKerningEntries; ++i) {
        impl->pairs[i].key = ~std::uint64_t{0};
    }
    for (int& index : impl->asciiIndex) {
        index = -1;
    }
    // A library of FreeType's own modules with their built-in properties: unlike
    // FT_Init_FreeType, FT_Add_Default_Modules reads no FREETYPE_PROPERTIES from the
    // environment, so that the hinting is the same wherever the program runs.
    if (FT_New_Library(&impl->memory, &impl->library) != 0) {
        impl->library = nullptr;
        return fail("out of memory");
    }
    FT_Add_Default_Modules(impl->library);
    const FT_Error error = FT_New_Memory_Face(impl->library, impl->bytes.get(),
                                              static_cast<FT_Long>(size), 0, &impl->face);
    if (error != 0) {
        // Shorter than any font's header, the formats' probes fail on reading it; longer, a
        // probe that reads past the end of what is no font at all fails the same way.
        const bool stream =
            error == FT_Err_Invalid_Stream_Operation || error == FT_Err_Invalid_Stream_Read ||
            error == FT_Err_Invalid_Stream_Seek || error == FT_Err_Invalid_Stream_Skip;
        if (size < 12 && error != FT_Err_Out_Of_Memory) {
            return fail(std::to_string(size) + " bytes: too short to be a font");
        }
        if (stream && !HasFontSignature(impl->bytes.get(), size)) {
            return fail(DescribeError(FT_Err_Unknown_File_Format));
        }
        return fail(DescribeError(error));
    }
    FT_Face face = impl->face;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
        std::string sizes;
        for (int i = 0; i < face->num_fixed_sizes && i < 16; ++i) {
            sizes += (i == 0 ? "" : ", ") + std::to_string(face->available_sizes[i].y_ppem / 64);
        }
        return fail("has no glyphs of " + std::to_string(pixelSize) + " pixels" +
                    (sizes.empty() ? std::string() : " (its sizes: " + sizes + ")"));
    }
    impl->hasKerning = FT_HAS_KERNING(face);
    const long glyphs = face->num_glyphs < 0 ? 0 : face->num_glyphs;
    impl->slotOf.assign(
        static_cast<std::size_t>(glyphs < kMaxCachedGlyphs ? glyphs : kMaxCachedGlyphs), -1);
    const FT_Size_Metrics& metrics = face->size->metrics;
    std::unique_ptr<CFontFace> font(new (std::nothrow) CFontFace(std::move(impl)));
    if (font == nullptr) {
        return fail("out of memory");
    }
    font->pixelSize = pixelSize;
    // The pixel rows above the baseline that any glyph reaches (rounded up), those below it
    // (rounded down, negative), and the line spacing (rounded to the nearest, half up).
    const auto clamp = [](i64 v) {
        return static_cast<int>(v < -(1 << 24) ? -(1 << 24) : v > (1 << 24) ? (1 << 24) : v);
    };
    font->ascender = clamp(FloorPixels(i64{metrics.ascender} + 63));
    font->descender = clamp(FloorPixels(metrics.descender));
    const int height = clamp(FloorPixels(i64{metrics.height} + 32));
    font->lineHeight = height >= 1 ? height : 1;
    // A quarter of the size to spare beyond the bounding box, for hinting and bitmap fonts.
    const i64 spare = 2 + pixelSize / 4 + (FT_IS_SCALABLE(face) ? 0 : pixelSize);
    const i64 top = FloorPixels(i64{FT_MulFix(face->bbox.yMax, metrics.y_scale)} + 63) + spare;
    const i64 bottom = FloorPixels(FT_MulFix(face->bbox.yMin, metrics.y_scale)) - spare;
    font->reachAbove = clamp(top > font->ascender ? top - font->ascender : 0);
    // The lowest row is bottom rows below the baseline, which lies ascender rows into the box.
    const i64 below = i64{font->ascender} - bottom - font->lineHeight;
    font->reachBelow = clamp(below > 0 ? below : 0);
    return font;
}

unsigned CFontFace::GlyphIndex(char32_t code) {
    if (code < 128) {
        int& index = impl->asciiIndex[code];
        if (index < 0) {
            index = static_cast<int>(FT_Get_Char_Index(impl->face, code));
        }
        return static_cast<unsigned>(index);
    }
    return FT_Get_Char_Index(impl->face, code);
}

const CGlyphImage& CFontFace::Glyph(unsigned index) {
    Impl& f = *impl;
    const Slot* slot = nullptr;
    if (index < f.slotOf.size()) {
        int& at = f.slotOf[index];
        if (at < 0) {
            Slot fresh;
            f.Render(index, fresh);
            const std::size_t bytes =
                static_cast<std::size_t>(fresh.pitch) * static_cast<std::size_t>(fresh.height);
            if (f.bytesCached + bytes > kCacheBytes) {
                f.Empty();  // the whole cache goes at once; the glyphs in use come back as drawn
            }
            f.slots.push_back(std::move(fresh));
            f.bytesCached += bytes;
            at = static_cast<int>(f.slots.size() - 1);
        }
        slot = &f.slots[static_cast<std::size_t>(at)];
    } else {
        f.Render(index, f.scratch);  // beyond the table: rendered each time
        slot = &f.scratch;
    }
    f.current = {slot->coverage.get(), slot->width, slot->height, slot->pitch,
                 slot->left,           slot->top,   slot->advance};
    return f.current;
}

i64 CFontFace::Kerning(unsigned left, unsigned right) {
    Impl& f = *impl;
    if (!f.hasKerning) {
        return 0;
    }
    const std::uint64_t key = std::uint64_t{left} << 32 | right;
    Impl::Pair& pair = f.pairs[(left * 31u + right) & (kKerningEntries - 1)];
    if (pair.key != key) {
        FT_Vector delta{0, 0};
        if (FT_Get_Kerning(f.face, left, right, FT_KERNING_UNFITTED, &delta) != 0) {
            delta.x = 0;
        }
        pair.key = key;
        pair.value = delta.x;
    }
    return pair.value;
}

std::size_t CFontFace::CachedBytes() const {
    return impl->bytesCached;
}

#else  // without FreeType: every font file is refused

struct CFontFace::Impl {};

CFontFace::CFontFace(std::unique_ptr<Impl> own) : impl(std::move(own)) {}
CFontFace::~CFontFace() = default;

std::unique_ptr<CFontFace> CFontFace::Open(std::unique_ptr<unsigned char[]>, std::size_t, int,
                                           const std::string& name, std::string* reason) {
    if (reason != nullptr) {
        *reason = name + ": this build of Quorvel has no FreeType to read fonts with";
    }
    return nullptr;
}

unsigned CFontFace::GlyphIndex(char32_t) {
    return 0;
}
const CGlyphImage& CFontFace::Glyph(unsigned) {
    static const CGlyphImage blank{};
    return blank;
}
std::int64_t CFontFace::Kerning(unsigned, unsigned) {
    return 0;
}
std::size_t CFontFace::CachedBytes() const {
    return 0;
}

#endif
