#include "path.h"

#include <algorithm>  // Required for: std::max(), std::min()
#include <cmath>      // Required for: std::isfinite(), std::llround(), std::sqrt()
#include <cstring>    // Required for: std::memcpy()
#include <new>        // Required for: std::nothrow

#include "coverage.h"  // Required for: FillCoverage(), CEdgeSink, CEdgeSource
#include "rotate.h"    // Required for: SinCos(), the arcs' angles
#include "wide.h"      // Required for: CInt128, the curves' exact points

namespace {

using i64 = std::int64_t;
using CFixed = CPath::CFixed;

constexpr i64 kLimit = i64{1} << 38;  // 2^30 pixels on the grid
constexpr double kPi = 3.14159265358979323846;

i64 Clamp(i64 v) {
    return std::min(std::max(v, -kLimit), kLimit);
}

// A finite double in pixels on the grid: the nearest multiple of 1/256, half-way away from zero,
// within +-2^30 pixels. (Multiplying by 256 is exact, and llround rounds exactly.)
i64 ToGrid(double v) {
    const double scaled = v * 256.0;
    if (!(scaled > -static_cast<double>(kLimit))) {
        return -kLimit;
    }
    if (!(scaled < static_cast<double>(kLimit))) {
        return kLimit;
    }
    return static_cast<i64>(std::llround(scaled));
}

// A float coordinate on the grid; `bad` is set for NaN and infinities.
i64 ToGrid(float v, bool& bad) {
    if (!std::isfinite(v)) {
        bad = true;
        return 0;
    }
    return ToGrid(static_cast<double>(v));
}

// round(n / d) for d > 0, half-way cases up.
i64 RoundDiv(CInt128 n, i64 d) {
    return FloorDiv(n + n + d, 2 * d).ToInt64();
}

// v * q / 2^30, rounded: q a constant in 30 fractional bits.
i64 Scale(i64 v, i64 q) {
    return RoundDiv(CInt128::Product(v, q), i64{1} << 30);
}

i64 Abs(i64 v) {
    return v < 0 ? -v : v;
}

// The least n >= 1 with 8 n^2 >= k m, at most 65536: the segments a curve of second differences
// m is flattened into (k = 1 for quadratics, 3 for cubics).
i64 SegmentsFor(i64 m, i64 k) {
    const i64 want = m * k;  // m < 2^41
    i64 n = static_cast<i64>(std::sqrt(static_cast<double>(want) / 8.0));
    n = std::max<i64>(n, 1);
    while (8 * n * n < want) {
        ++n;
    }
    while (n > 1 && 8 * (n - 1) * (n - 1) >= want) {
        --n;
    }
    return std::min<i64>(n, 65536);
}

}  // namespace

// CPath ------------------------------------------------------------------------------------------

CPath::CPath(CPath&& other) noexcept {
    *this = static_cast<CPath&&>(other);
}

CPath& CPath::operator=(CPath&& other) noexcept {
    if (this != &other) {
        Clear();
        points = other.points;
        pointCount = other.pointCount;
        pointCapacity = other.pointCapacity;
        contours = other.contours;
        contourCount = other.contourCount;
        contourCapacity = other.contourCapacity;
        current = other.current;
        outOfMemory = other.outOfMemory;
        other.points = nullptr;
        other.contours = nullptr;
        other.pointCount = other.pointCapacity = other.contourCount = other.contourCapacity = 0;
        other.current = other.outOfMemory = false;
    }
    return *this;
}

void CPath::Clear() {
    delete[] points;
    delete[] contours;
    points = nullptr;
    contours = nullptr;
    pointCount = pointCapacity = contourCount = contourCapacity = 0;
    current = false;
    closedStart = false;
    outOfMemory = false;
}

namespace {
// Room for one more element in a doubling array from new (std::nothrow).
template <typename T>
bool Grow(T*& data, std::size_t count, std::size_t& capacity) {
    if (count < capacity) {
        return true;
    }
    const std::size_t grown = capacity < 16 ? 16 : capacity * 2;
    T* fresh = new (std::nothrow) T[grown];
    if (fresh == nullptr) {
        return false;
    }
    if (count > 0) {
        std::memcpy(fresh, data, count * sizeof(T));
    }
    delete[] data;
    data = fresh;
    capacity = grown;
    return true;
}
}  // namespace

bool CPath::Push(CFixed p) {
    if (!Grow(points, pointCount, pointCapacity)) {
        outOfMemory = true;
        MarkBad();
        return false;
    }
    points[pointCount++] = p;
    ++contours[contourCount - 1].count;
    return true;
}

bool CPath::BeginContour(CFixed p, bool bad) {
    closedStart = false;
    if (!Grow(contours, contourCount, contourCapacity)) {
        outOfMemory = true;
        current = false;
        return false;
    }
    contours[contourCount++] = CContour{pointCount, 0, false, bad};
    current = true;
    return Push(p);
}

bool CPath::Start(float x, float y) {
    if (current) {
        return true;
    }
    if (closedStart) {
        const CContour& closed = contours[contourCount - 1];
        return BeginContour(points[closed.first], closed.skipped);
    }
    MoveTo(x, y);
    return current;
}

CPath& CPath::MoveTo(float x, float y) {
    bool bad = false;
    const CFixed p{ToGrid(x, bad), ToGrid(y, bad)};
    BeginContour(p, bad);
    return *this;
}

CPath& CPath::LineTo(float x, float y) {
    const bool fresh = !current && !closedStart;
    if (!Start(x, y) || fresh) {
        return *this;
    }
    bool bad = false;
    const CFixed p{ToGrid(x, bad), ToGrid(y, bad)};
    if (bad) {
        MarkBad();
    }
    Push(p);
    return *this;
}

CPath& CPath::QuadTo(float cx, float cy, float x, float y) {
    if (!Start(cx, cy)) {
        return *this;
    }
    bool bad = false;
    const CFixed p0 = Last();
    const CFixed p1{ToGrid(cx, bad), ToGrid(cy, bad)};
    const CFixed p2{ToGrid(x, bad), ToGrid(y, bad)};
    if (bad) {
        MarkBad();
        return *this;
    }
    const i64 m = Abs(p0.x - 2 * p1.x + p2.x) + Abs(p0.y - 2 * p1.y + p2.y);
    const i64 n = SegmentsFor(m, 1);
    const i64 d = n * n;
    for (i64 k = 1; k < n; ++k) {
        const i64 a = (n - k) * (n - k), b = 2 * k * (n - k), c = k * k;
        const CInt128 px =
            CInt128::Product(a, p0.x) + CInt128::Product(b, p1.x) + CInt128::Product(c, p2.x);
        const CInt128 py =
            CInt128::Product(a, p0.y) + CInt128::Product(b, p1.y) + CInt128::Product(c, p2.y);
        if (!Push(CFixed{RoundDiv(px, d), RoundDiv(py, d)})) {
            return *this;
        }
    }
    Push(p2);
    return *this;
}

void CPath::Cubic(CFixed p1, CFixed p2, CFixed p3) {
    const CFixed p0 = Last();
    const i64 m = std::max(Abs(p0.x - 2 * p1.x + p2.x) + Abs(p0.y - 2 * p1.y + p2.y),
                           Abs(p1.x - 2 * p2.x + p3.x) + Abs(p1.y - 2 * p2.y + p3.y));
    const i64 n = SegmentsFor(m, 3);
    const i64 d = n * n * n;
    for (i64 k = 1; k < n; ++k) {
        const i64 j = n - k;
        const i64 a = j * j * j, b = 3 * j * j * k, c = 3 * j * k * k, e = k * k * k;
        const CInt128 px = CInt128::Product(a, p0.x) + CInt128::Product(b, p1.x) +
                           CInt128::Product(c, p2.x) + CInt128::Product(e, p3.x);
        const CInt128 py = CInt128::Product(a, p0.y) + CInt128::Product(b, p1.y) +
                           CInt128::Product(c, p2.y) + CInt128::Product(e, p3.y);
        if (!Push(CFixed{RoundDiv(px, d), RoundDiv(py, d)})) {
            return;
        }
    }
    Push(p3);
}

CPath& CPath::CubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    if (!Start(c1x, c1y)) {
        return *this;
    }
    bool bad = false;
    const CFixed p1{ToGrid(c1x, bad), ToGrid(c1y, bad)};
    const CFixed p2{ToGrid(c2x, bad), ToGrid(c2y, bad)};
    const CFixed p3{ToGrid(x, bad), ToGrid(y, bad)};
    if (bad) {
        MarkBad();
        return *this;
    }
    Cubic(p1, p2, p3);
    return *this;
}

CPath& CPath::Close() {
    if (current) {
        contours[contourCount - 1].closed = true;
        current = false;
        closedStart = true;
    }
    return *this;
}

void CPath::EndShape() {
    if (current) {
        contours[contourCount - 1].closed = true;
    }
    current = false;
    closedStart = false;
}

CPath& CPath::AddRect(float x, float y, float w, float h) {
    if (!(w >= 0) || !(h >= 0)) {
        return *this;
    }
    bool bad = false;
    const i64 x0 = ToGrid(x, bad), y0 = ToGrid(y, bad);
    const i64 x1 = Clamp(x0 + ToGrid(w, bad)), y1 = Clamp(y0 + ToGrid(h, bad));
    if (BeginContour(CFixed{x0, y0}, bad)) {
        Push(CFixed{x1, y0});
        Push(CFixed{x1, y1});
        Push(CFixed{x0, y1});
    }
    EndShape();
    return *this;
}

namespace {
// cos 45, and the control arm of a 45-degree cubic arc (4/3 tan(45 / 4)) and it times cos 45, in
// 30 fractional bits.
constexpr i64 kCos45 = 759250125;
constexpr i64 kArm = 284774038;
constexpr i64 kArmCos45 = 201365653;
}  // namespace

void CPath::Arcs(CFixed c, i64 rx, i64 ry, int first, int count) {
    // The point and the tangent (times the arm) at k * 45 degrees, clockwise on the screen from
    // the positive x axis, as multiples of the radii.
    const i64 rx45 = Scale(rx, kCos45), ry45 = Scale(ry, kCos45);
    const i64 ax = Scale(rx, kArm), ay = Scale(ry, kArm);
    const i64 ax45 = Scale(rx, kArmCos45), ay45 = Scale(ry, kArmCos45);
    const i64 cosX[8] = {rx, rx45, 0, -rx45, -rx, -rx45, 0, rx45};
    const i64 sinY[8] = {0, ry45, ry, ry45, 0, -ry45, -ry, -ry45};
    const i64 armX[8] = {0, -ax45, -ax, -ax45, 0, ax45, ax, ax45};  // -sin * arm * rx
    const i64 armY[8] = {ay, ay45, 0, -ay45, -ay, -ay45, 0, ay45};  // cos * arm * ry
    for (int i = first; i < first + count; ++i) {
        const int a = i % 8, b = (i + 1) % 8;
        const CFixed p0{Clamp(c.x + cosX[a]), Clamp(c.y + sinY[a])};
        const CFixed p3{Clamp(c.x + cosX[b]), Clamp(c.y + sinY[b])};
        const CFixed p1{Clamp(p0.x + armX[a]), Clamp(p0.y + armY[a])};
        const CFixed p2{Clamp(p3.x - armX[b]), Clamp(p3.y - armY[b])};
        if (!current) {
            return;
        }
        Cubic(p1, p2, p3);
    }
}

CPath& CPath::AddRoundedRect(float x, float y, float w, float h, float r) {
    if (!(r > 0) || !(w >= 0) || !(h >= 0)) {
        return AddRect(x, y, w, h);
    }
    bool bad = false;
    const i64 x0 = ToGrid(x, bad), y0 = ToGrid(y, bad);
    const i64 gw = ToGrid(w, bad), gh = ToGrid(h, bad);
    const i64 x1 = Clamp(x0 + gw), y1 = Clamp(y0 + gh);
    const i64 rr = std::min(ToGrid(r, bad), std::min(gw, gh) / 2);
    if (BeginContour(CFixed{x0 + rr, y0}, bad)) {
        Push(CFixed{x1 - rr, y0});
        Arcs(CFixed{x1 - rr, y0 + rr}, rr, rr, 6, 2);
        Push(CFixed{x1, y1 - rr});
        Arcs(CFixed{x1 - rr, y1 - rr}, rr, rr, 0, 2);
        Push(CFixed{x0 + rr, y1});
        Arcs(CFixed{x0 + rr, y1 - rr}, rr, rr, 2, 2);
        Push(CFixed{x0, y0 + rr});
        Arcs(CFixed{x0 + rr, y0 + rr}, rr, rr, 4, 2);
    }
    EndShape();
    return *this;
}

CPath& CPath::AddCircle(float cx, float cy, float r) {
    return AddEllipse(cx, cy, r, r);
}

CPath& CPath::AddEllipse(float cx, float cy, float rx, float ry) {
    if (!(rx >= 0) || !(ry >= 0)) {
        return *this;
    }
    bool bad = false;
    const CFixed c{ToGrid(cx, bad), ToGrid(cy, bad)};
    const i64 gx = ToGrid(rx, bad), gy = ToGrid(ry, bad);
    if (BeginContour(CFixed{Clamp(c.x + gx), c.y}, bad)) {
        Arcs(c, gx, gy, 0, 8);
    }
    EndShape();
    return *this;
}

CPath& CPath::AddPolygon(const CPointF* list, int count) {
    if (list == nullptr || count < 1) {
        return *this;
    }
    bool bad = false;
    if (BeginContour(CFixed{ToGrid(list[0].x, bad), ToGrid(list[0].y, bad)}, bad)) {
        for (int i = 1; i < count && current; ++i) {
            bool badPoint = false;
            const CFixed p{ToGrid(list[i].x, badPoint), ToGrid(list[i].y, badPoint)};
            if (badPoint) {
                MarkBad();
            }
            Push(p);
        }
    }
    EndShape();
    return *this;
}

// Filling ----------------------------------------------------------------------------------------

namespace {

bool Drawn(const CPath::CContour& c) {
    return !c.skipped && c.count >= 2;
}

// The box of the contours that are drawn; false when there are none.
bool BoxOf(const CPath& path, CFixedBox& box) {
    bool any = false;
    box = CFixedBox{kLimit, kLimit, -kLimit, -kLimit};
    for (std::size_t i = 0; i < path.ContourCount(); ++i) {
        const CPath::CContour& c = path.Contour(i);
        if (!Drawn(c)) {
            continue;
        }
        any = true;
        for (std::size_t k = c.first; k < c.first + c.count; ++k) {
            const CFixed& p = path.Point(k);
            box.x0 = std::min(box.x0, p.x);
            box.y0 = std::min(box.y0, p.y);
            box.x1 = std::max(box.x1, p.x);
            box.y1 = std::max(box.y1, p.y);
        }
    }
    return any;
}

class CPathEdges final : public CEdgeSource {
public:
    explicit CPathEdges(const CPath& p) : path(p) {}
    void Emit(CEdgeSink& sink) const override {
        for (std::size_t i = 0; i < path.ContourCount(); ++i) {
            const CPath::CContour& c = path.Contour(i);
            if (!Drawn(c)) {
                continue;
            }
            const std::size_t end = c.first + c.count;
            for (std::size_t k = c.first; k < end; ++k) {
                const CFixed& a = path.Point(k);
                const CFixed& b = path.Point(k + 1 < end ? k + 1 : c.first);
                sink.Line(a.x, a.y, b.x, b.y);
            }
        }
    }

private:
    const CPath& path;
};

}  // namespace

void FillPath(const CCanvas& target, const CPath& path, CColor c, CFillRule rule) {
    CFixedBox box;
    if (target.IsEmpty() || c.a == 0 || !BoxOf(path, box)) {
        return;
    }
    FillCoverage(target, box, rule, c, CPathEdges(path));
}

// Stroking ---------------------------------------------------------------------------------------

namespace {

struct CVec {
    double x, y;
};
CVec operator+(CVec a, CVec b) {
    return {a.x + b.x, a.y + b.y};
}
CVec operator-(CVec a, CVec b) {
    return {a.x - b.x, a.y - b.y};
}
CVec operator-(CVec a) {
    return {-a.x, -a.y};
}
CVec operator*(CVec a, double k) {
    return {a.x * k, a.y * k};
}
double Dot(CVec a, CVec b) {
    return a.x * b.x + a.y * b.y;
}
double Cross(CVec a, CVec b) {
    return a.x * b.y - a.y * b.x;
}

// The outline of a stroke, turned into segments on the grid as it is made.
class COutline {
public:
    explicit COutline(CEdgeSink& s) : sink(s) {}
    void To(CVec p) {
        const i64 x = ToGrid(p.x), y = ToGrid(p.y);
        if (!open) {
            open = true;
            startX = lastX = x;
            startY = lastY = y;
            return;
        }
        sink.Line(lastX, lastY, x, y);
        lastX = x;
        lastY = y;
    }
    void Close() {
        if (open) {
            sink.Line(lastX, lastY, startX, startY);
        }
        open = false;
    }

private:
    CEdgeSink& sink;
    bool open = false;
    i64 startX = 0, startY = 0, lastX = 0, lastY = 0;
};

class CStrokeEdges final : public CEdgeSource {
public:
    CStrokeEdges(const CPath& p, const CStroke& s, double halfWidth)
        : path(p), stroke(s), hw(halfWidth) {
        limit = stroke.miterLimit >= 1 ? stroke.miterLimit : 1.0;
        // The arcs' step: the chord of angle delta lies within 1/128 pixel of the circle when
        // hw (1 - cos(delta / 2)) <= 1/128, which 2 sqrt(2 / (128 hw)) satisfies; kept between
        // pi / 1024 and pi / 4.
        double delta = 0.25 / std::sqrt(hw);
        delta = std::min(std::max(delta, kPi / 1024), kPi / 4);
        SinCos(delta, sinStep, cosStep);
        maxSteps = static_cast<int>(kPi / delta) + 2;
    }

    void Emit(CEdgeSink& sink) const override {
        for (std::size_t i = 0; i < path.ContourCount(); ++i) {
            const CPath::CContour& c = path.Contour(i);
            if (!c.skipped && c.count >= 2) {
                Contour(sink, c);
            }
        }
    }

private:
    // v turned by the arcs' step, clockwise on the screen for sense > 0.
    CVec Turn(CVec v, double sense) const {
        const double s = sinStep * sense;
        return {v.x * cosStep - v.y * s, v.x * s + v.y * cosStep};
    }

    // The arc around q from q + a to q + b (both hw long), turning by `sense`, b not included.
    void Arc(COutline& out, CVec q, CVec a, CVec b, double sense) const {
        out.To(q + a);
        CVec v = a;
        for (int i = 0; i < maxSteps; ++i) {
            v = Turn(v, sense);
            if (sense * Cross(v, b) <= 0) {
                break;
            }
            out.To(q + v);
        }
    }

    // The join at q on the side of normal nP (the segment before, direction dP) to normal nN.
    // The segments before and after are lengthP and lengthN long.
    void Join(COutline& out, CVec q, CVec nP, CVec nN, CVec dP, CVec dN, double lengthP,
              double lengthN) const {
        const double cosine = Dot(nP, nN) / (hw * hw);
        if (Dot(dN, nP) > 0) {  // this side is the inner one
            // Where the two offset edges cross, when that lies along both segments; otherwise
            // through the corner itself, which keeps the winding the same all over the overlap.
            const CVec meet = (nP + nN) * (1 / (1 + cosine));
            if (-Dot(meet, dP) <= lengthP && Dot(meet, dN) <= lengthN) {
                out.To(q + meet);
                return;
            }
            out.To(q + nP);
            out.To(q);
            out.To(q + nN);
            return;
        }
        switch (stroke.join) {
            case CJoin::kMiter:
                if (1 + cosine > 0 && 2 <= limit * limit * (1 + cosine)) {
                    out.To(q + (nP + nN) * (1 / (1 + cosine)));
                    return;
                }
                break;
            case CJoin::kRound:
                Arc(out, q, nP, nN, Cross(nP, dP) >= 0 ? 1.0 : -1.0);
                out.To(q + nN);
                return;
            case CJoin::kBevel:
                break;
        }
        out.To(q + nP);
        out.To(q + nN);
    }

    // The cap at q, from q + n to q - n, the stroke arriving in direction d.
    void Cap(COutline& out, CVec q, CVec n, CVec d) const {
        switch (stroke.cap) {
            case CCap::kButt:
                out.To(q + n);
                break;
            case CCap::kSquare:
                out.To(q + n + d * hw);
                out.To(q - n + d * hw);
                break;
            case CCap::kRound:
                Arc(out, q, n, -n, Cross(n, d) >= 0 ? 1.0 : -1.0);
                break;
        }
        out.To(q - n);
    }

    // The contour's points, with runs of equal points taken as one: the next and the previous
    // point of another place than point k (end, or first - 1, where there is none).
    std::size_t Next(std::size_t k, std::size_t end) const {
        const CFixed& p = path.Point(k);
        for (++k; k < end; ++k) {
            if (path.Point(k).x != p.x || path.Point(k).y != p.y) {
                break;
            }
        }
        return k;
    }
    std::size_t Previous(std::size_t k, std::size_t first) const {
        const CFixed& p = path.Point(k);
        while (k-- > first) {
            if (path.Point(k).x != p.x || path.Point(k).y != p.y) {
                return k;
            }
        }
        return first - 1;
    }
    CVec At(std::size_t k) const { return Pixels(path.Point(k)); }

    // The segment from point a to point b: its unit direction and its normal, hw long.
    double Segment(std::size_t a, std::size_t b, CVec& d, CVec& n) const {
        const CVec v = At(b) - At(a);
        const double length = std::sqrt(Dot(v, v));
        d = v * (1 / length);
        n = CVec{-d.y, d.x} * hw;
        return length;
    }

    // One side of an open contour, from its point `from` to its point `to` (stepping forward
    // when to > from, back otherwise), ending with the cap at `to`.
    void Side(COutline& out, std::size_t from, std::size_t to, std::size_t first,
              std::size_t end) const {
        const bool forward = to > from;
        auto step = [&](std::size_t k) { return forward ? Next(k, end) : Previous(k, first); };
        std::size_t a = from;
        std::size_t b = step(a);
        CVec dA, nA;
        double lengthA = Segment(a, b, dA, nA);
        out.To(At(a) + nA);
        while (b != to) {
            const std::size_t c = step(b);
            CVec dB, nB;
            const double lengthB = Segment(b, c, dB, nB);
            Join(out, At(b), nA, nB, dA, dB, lengthA, lengthB);
            a = b;
            b = c;
            dA = dB;
            nA = nB;
            lengthA = lengthB;
        }
        out.To(At(b) + nA);
        Cap(out, At(b), nA, dA);
    }

    // One side of a closed contour whose distinct points run from `first` to `last`, in the
    // contour's order or against it, joined at every point.
    void Ring(COutline& out, std::size_t first, std::size_t last, std::size_t end,
              bool forward) const {
        // Runs of equal points are stepped to by their first point going forward and by their
        // last going back: the last run starts at lastRun, the first ends at firstRun.
        const std::size_t lastRun = Previous(last, first) + 1;
        const std::size_t firstRun = Next(first, end) - 1;
        auto after = [&](std::size_t k) {
            if (forward) {
                return k == lastRun ? first : Next(k, end);
            }
            return k == firstRun ? last : Previous(k, first);
        };
        const std::size_t start = forward ? first : last;
        std::size_t b = start;
        CVec dA, nA;
        double lengthA = Segment(forward ? last : first, b, dA, nA);  // into the start
        do {
            const std::size_t c = after(b);
            CVec dB, nB;
            const double lengthB = Segment(b, c, dB, nB);
            Join(out, At(b), nA, nB, dA, dB, lengthA, lengthB);
            b = c;
            dA = dB;
            nA = nB;
            lengthA = lengthB;
        } while (b != start);
        out.Close();
    }

    void Contour(CEdgeSink& sink, const CPath::CContour& c) const {
        const std::size_t first = c.first;
        const std::size_t end = c.first + c.count;
        COutline out(sink);
        // The last point of another place than the first; none when all coincide.
        std::size_t last = end - 1;
        const CFixed& p0 = path.Point(first);
        while (last > first && path.Point(last).x == p0.x && path.Point(last).y == p0.y) {
            --last;
        }
        if (last == first) {
            Spot(out, At(first));
            return;
        }
        if (c.closed) {
            Ring(out, first, last, end, true);
            Ring(out, first, last, end, false);
            return;
        }
        // An open contour's last point may lie where its first does: its last run of equal
        // points ends the contour.
        // Runs of equal points are stepped to by their first point going forward and by their
        // last going back.
        const std::size_t tail = Previous(end - 1, first) + 1;
        Side(out, first, tail, first, end);
        Side(out, tail, Next(first, end) - 1, first, end);
        out.Close();
    }

    // A contour whose points all coincide.
    void Spot(COutline& out, CVec q) const {
        if (stroke.cap == CCap::kRound) {
            const CVec a{hw, 0};
            Arc(out, q, a, -a, 1);
            Arc(out, q, -a, a, 1);
            out.Close();
        } else if (stroke.cap == CCap::kSquare) {
            out.To(q + CVec{-hw, -hw});
            out.To(q + CVec{hw, -hw});
            out.To(q + CVec{hw, hw});
            out.To(q + CVec{-hw, hw});
            out.Close();
        }
    }

    static CVec Pixels(const CFixed& p) { return {p.x / 256.0, p.y / 256.0}; }

    const CPath& path;
    const CStroke& stroke;
    double hw;
    double limit;
    double sinStep = 0, cosStep = 1;
    int maxSteps = 0;
};

}  // namespace

void StrokePath(const CCanvas& target, const CPath& path, const CStroke& stroke, CColor c) {
    if (!(stroke.width > 0) || !std::isfinite(stroke.width)) {
        return;
    }
    CFixedBox box;
    if (target.IsEmpty() || c.a == 0 || !BoxOf(path, box)) {
        return;
    }
    const double hw = std::min<double>(stroke.width, 1 << 30) / 2;
    double reach = hw;
    if (stroke.join == CJoin::kMiter && stroke.miterLimit > 1) {
        reach = hw * std::min<double>(stroke.miterLimit, 1 << 30);
    }
    if (stroke.cap == CCap::kSquare) {
        reach = std::max(reach, hw * 1.5);
    }
    const i64 pad = ToGrid(reach + 2);
    box = CFixedBox{Clamp(box.x0 - pad), Clamp(box.y0 - pad), Clamp(box.x1 + pad),
                    Clamp(box.y1 + pad)};
    FillCoverage(target, box, CFillRule::kNonZero, c, CStrokeEdges(path, stroke, hw));
}

void StrokeLine(const CCanvas& target, float x1, float y1, float x2, float y2, float width,
                CColor c) {
    CPath line;
    line.MoveTo(x1, y1).LineTo(x2, y2);
    CStroke stroke;
    stroke.width = width;
    StrokePath(target, line, stroke, c);
}
