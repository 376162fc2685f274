#include "color.h"

#include <algorithm>  // Required for: std::fill_n (portable fallback)
#include <cwchar>     // Required for: wmemset()

void FillColors(CColor* dst, std::size_t count, CColor c) {
    // A loop over a 4-byte type may compile to one store at a time; the C library's wide fill is
    // vectorised and aligns itself, so it reaches memory speed whatever the alignment of dst.
    if constexpr (sizeof(wchar_t) == sizeof(CColor)) {
        std::wmemset(reinterpret_cast<wchar_t*>(dst), static_cast<wchar_t>(c.argb), count);
    } else {
        std::fill_n(dst, count, c);
    }
}
