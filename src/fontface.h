// The outline side of CFont (text.h): a font file's face at one pixel size through FreeType, its
// glyphs rendered once into a bounded cache, and the UTF-8 decoding its texts go through.
// Internal to the framework.
#pragma once

#include <cstddef>  // Required for: std::size_t
#include <cstdint>  // Required for: std::int64_t, std::uint32_t
#include <memory>   // Required for: std::unique_ptr
#include <string>   // Required for: std::string, the reason a font was refused

#include <SDL.h>  // Required for: Uint8

// The next code point of a UTF-8 text from p on, p advanced past it. A valid sequence of 1 to 4
// bytes gives its code point; every other sequence, the longest start of a valid sequence that
// the text holds (or a single byte that starts none), gives U+FFFD, once. The null byte ends a
// sequence as any other byte that cannot continue it does, so that nothing past it is read;
// p must not point at the null byte itself.
char32_t DecodeUtf8(const unsigned char*& p);

// One glyph as drawn: width x height coverage bytes (0 blank to 255 covered), rows `pitch`
// apart (width rounded up to a multiple of 8, the rest of each row 0, and 8 zero bytes after the
// last row, so that any 8 bytes from a row's pixel on can be read), its top-left pixel `left`
// pixels right of the pen's origin and `top` pixels above the baseline; the pen then moves
// `advance` (26.6 fixed point).
struct CGlyphImage {
    const Uint8* coverage;
    int width, height, pitch;
    int left, top;
    std::int64_t advance;
};

class CFontFace {
public:
    // The limits of every face's glyph cache, in coverage bytes, and of one glyph's.
    static constexpr std::size_t kCacheBytes = std::size_t{16} << 20;
    static constexpr std::size_t kMaxGlyphBytes = std::size_t{8} << 20;

    // The face of the `size` bytes `data` holds (kept by the face) at pixelSize, or null with
    // the reason after "NAME: ".
    static std::unique_ptr<CFontFace> Open(std::unique_ptr<unsigned char[]> data, std::size_t size,
                                           int pixelSize, const std::string& name,
                                           std::string* reason);
    ~CFontFace();
    CFontFace(const CFontFace&) = delete;
    CFontFace& operator=(const CFontFace&) = delete;

    // The glyph index code maps to: 0, the missing glyph, where the font has none.
    unsigned GlyphIndex(char32_t code);
    // The glyph `index`, rendered once and then taken from the cache. Valid until the next call.
    const CGlyphImage& Glyph(unsigned index);
    // The kerning between two glyphs' indices in 26.6, unrounded; 0 where the font has none.
    std::int64_t Kerning(unsigned left, unsigned right);

    int PixelSize() const { return pixelSize; }
    int Ascender() const { return ascender; }
    int Descender() const { return descender; }
    int LineHeight() const { return lineHeight; }
    // The rows glyphs may reach above a line's box (above its ascender) and below it, from the
    // font's bounding box, with a pixel to spare for the hinting: where a line's glyphs can show.
    int ReachAbove() const { return reachAbove; }
    int ReachBelow() const { return reachBelow; }
    // The coverage bytes the cache holds now: at most kCacheBytes.
    std::size_t CachedBytes() const;

private:
    struct Impl;
    explicit CFontFace(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
    int pixelSize = 0;
    int ascender = 0;
    int descender = 0;
    int lineHeight = 0;
    int reachAbove = 0;
    int reachBelow = 0;
};
