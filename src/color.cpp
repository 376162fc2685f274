#include "color.h"

#include "blend.h"  // Required for: BlendPacked(), the blend on packed pixels

CColor BlendColor(CColor src, CColor dst) {
    return CColor(BlendPacked(src.argb, dst.argb));
}

CColor OverColor(CColor src, CColor dst) {
    return CColor(OverPacked(src.argb, dst.argb));
}
