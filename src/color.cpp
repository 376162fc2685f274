#include "color.h"

#include <cstdint>  // Required for: std::uintptr_t
#include <cstring>  // Required for: std::memcpy()
#include <cwchar>   // Required for: wmemset(), WCHAR_MAX

// Where wchar_t is a pixel wide, the C library's wide fill is the tuned one: vectorised, aligning
// itself, with non-temporal stores for fills larger than the caches. Elsewhere (wchar_t of 2
// bytes, as on Windows) long runs take the x86 string store, which reaches memset's speed where
// 16-byte stores fall short of it, and shorter ones 16-byte stores.
#if WCHAR_MAX > 0xFFFF && !defined(QUORVEL_PORTABLE)
#define QUORVEL_LIBRARY_FILL 1
static_assert(sizeof(wchar_t) == sizeof(CColor), "a wchar_t wider than 16 bits is a pixel wide");
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86)) && !defined(QUORVEL_PORTABLE)
#define QUORVEL_STRING_FILL 1
#include <intrin.h>  // Required for: __stosd()
#elif defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(QUORVEL_PORTABLE)
#define QUORVEL_STRING_FILL 1
#endif

#if !defined(QUORVEL_LIBRARY_FILL)
namespace {

// Four pixels stored at once: optimising compilers make a 16-byte copy of this one vector store
// wherever the processor has 16-byte registers, which a plain loop over pixels does not get
// from every compiler at every optimisation level.
struct Block {
    Uint32 words[4];
};

void Store(CColor* dst, const Block& block) {
    std::memcpy(static_cast<void*>(dst), &block, sizeof block);
}

void FillBlocks(CColor* dst, std::size_t count, CColor c) {
    // Single pixels up to a 16-byte boundary, so that no block straddles two cache lines.
    for (; count > 0 && reinterpret_cast<std::uintptr_t>(dst) % sizeof(Block) != 0; --count) {
        *dst++ = c;
    }
    const Block block = {{c.argb, c.argb, c.argb, c.argb}};
    // Four blocks an iteration: one loop branch per 64 bytes.
    for (; count >= 16; count -= 16, dst += 16) {
        Store(dst, block);
        Store(dst + 4, block);
        Store(dst + 8, block);
        Store(dst + 12, block);
    }
    for (; count >= 4; count -= 4, dst += 4) {
        Store(dst, block);
    }
    for (; count > 0; --count) {
        *dst++ = c;
    }
}

#if defined(QUORVEL_STRING_FILL)
// From this many pixels on the string store repays its start-up, tens of cycles.
constexpr std::size_t kStringFillRun = 1024;

// Sets count pixels from dst on with one repeated 4-byte string store (rep stosd).
void FillString(CColor* dst, std::size_t count, CColor c) {
#if defined(_MSC_VER)
    static_assert(sizeof(unsigned long) == sizeof(CColor), "__stosd stores 4-byte words");
    __stosd(reinterpret_cast<unsigned long*>(dst), c.argb, count);
#else
    asm volatile("rep stosl" : "+D"(dst), "+c"(count) : "a"(c.argb) : "memory");
#endif
}
#endif

}  // namespace
#endif

void FillColors(CColor* dst, std::size_t count, CColor c) {
#if defined(QUORVEL_LIBRARY_FILL)
    std::wmemset(reinterpret_cast<wchar_t*>(dst), static_cast<wchar_t>(c.argb), count);
#else
#if defined(QUORVEL_STRING_FILL)
    if (count >= kStringFillRun) {
        FillString(dst, count, c);
        return;
    }
#endif
    FillBlocks(dst, count, c);
#endif
}
