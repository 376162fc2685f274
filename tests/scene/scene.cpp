#include "scene.h"

#include <climits>  // Required for: INT_MIN, INT_MAX, far-off coordinates
#include <cstddef>  // Required for: std::size_t
#include <cstdio>   // Required for: std::fopen(), std::fread(), reading the sprite's bytes
#include <limits>   // Required for: std::numeric_limits, a NaN coordinate
#include <string>   // Required for: std::string, the fonts' paths
#include <vector>   // Required for: std::vector, the sprite's bytes

#include <quorvel/canvas.h>
#include <quorvel/circle.h>
#include <quorvel/color.h>
#include <quorvel/draw.h>
#include <quorvel/image.h>
#include <quorvel/path.h>
#include <quorvel/pngfile.h>
#include <quorvel/polygon.h>
#include <quorvel/screen.h>
#include <quorvel/text.h>
#include <quorvel/triangle.h>

namespace {

// A 6 x 5 PNG of 4-bit palette indices with a transparency chunk: the picture loaded from memory.
const unsigned char kPalettePng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x05, 0x04, 0x03, 0x00, 0x00, 0x00, 0x94, 0x76, 0x80,
    0xd5, 0x00, 0x00, 0x00, 0x12, 0x50, 0x4c, 0x54, 0x45, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00,
    0xff, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0xff, 0xff, 0xff, 0x5a, 0x6b, 0x63, 0xe0, 0x00,
    0x00, 0x00, 0x06, 0x74, 0x52, 0x4e, 0x53, 0x00, 0xff, 0x80, 0xc8, 0x40, 0xff, 0x0b, 0x5c, 0x11,
    0x56, 0x00, 0x00, 0x00, 0x16, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x60, 0x54, 0x76, 0x65,
    0x50, 0x76, 0x65, 0x64, 0x70, 0x65, 0x54, 0x66, 0x80, 0xb2, 0x01, 0x14, 0x74, 0x02, 0x0e, 0x3f,
    0x46, 0xf8, 0x4d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

// What the steps share: the two pictures and the fonts, loaded once.
struct SceneImages {
    CImage sprite;   // sprite.png: 20 x 14, RGBA with 16 bits a sample, interlaced
    CImage palette;  // kPalettePng, read from memory
    CFont sans;      // DejaVu Sans at 11 pixels, from its file
    CFont large;     // DejaVu Sans at 19 pixels, from memory
    CFont mono;      // DejaVu Sans Mono at 9 pixels
};

void Backdrop(SceneImages&) {
    screen.Clear(CColor(24, 32, 48, 255));
    for (int x = 0; x < kSceneWidth; x += 2) {  // a dotted row of single pixels
        screen.SetPixel(x, 1, CColor(200, 200, 200, 255));
    }
}

void Rectangles(SceneImages&) {
    FillRect(-20, -10, 30, 25, CColor(180, 40, 40, 255));         // off the top-left corner
    FillRect(170, 120, 250, 200, CColor(40, 160, 60, 255));       // off the bottom-right corner
    DrawRect(150, -5, 200, 30, CColor(250, 220, 60, 255));        // three edges off the buffer
    DrawRect(40, 100, 10, 70, CColor(90, 200, 230, 255));         // corners given backwards
    FillRect(INT_MIN, 60, INT_MAX, 61, CColor(60, 60, 90, 255));  // the whole width
}

void Lines(SceneImages&) {
    DrawLine(-50, 140, 240, -10, CColor(255, 255, 255, 255));  // across, both ends outside
    DrawLine(5, 5, 60, 90, CColor(255, 128, 0, 255));          // steep
    DrawLine(190, 80, 60, 70, CColor(0, 255, 200, 255));       // shallow, right to left
    DrawLine(INT_MIN, INT_MIN, INT_MAX, INT_MAX, CColor(255, 0, 255, 255));  // the far diagonal
    DrawLine(100, 143, 100, 143, CColor(255, 255, 0, 255));  // one pixel on the bottom row
}

void Circles(SceneImages&) {
    FillCircle(185, 50, 22, CColor(120, 80, 200, 255));   // cut by the right edge
    DrawCircle(70, -6, 18, CColor(240, 240, 240, 255));   // cut by the top edge
    DrawCircle(120, 40, 0, CColor(255, 0, 0, 255));       // radius 0: one pixel
    FillCircle(-4, 120, 15, CColor(230, 120, 160, 255));  // cut by the left edge
}

void Triangles(SceneImages&) {
    FillTriangle(-30, 150, 40, 110, 60, 170, CColor(70, 130, 250, 255));  // off the bottom
    DrawTriangle(90, 20, 140, 35, 110, 65, CColor(255, 200, 200, 255));
    FillTriangle(200, 90, 150, 100, 175, 130, CColor(250, 170, 30, 255));  // off the right
}

void Text(SceneImages&) {
    DrawString(4, 30, "Quorvel\n~{|}", CColor(255, 255, 255, 255));
    DrawString(150, 136, "edge", CColor(255, 255, 128, 255));       // cut by the bottom edge
    DrawString(-5, 80, "\x01 cut\tx", CColor(128, 255, 128, 255));  // placeholder glyphs, cut left
    DrawString(100, 118, "Q", CColor(200, 100, 255, 255), 3);       // at 3x, cut by the bottom
}

// Views cut from the screen, blending, a font made from the sprite, and transformed blits.
void Canvases(SceneImages& images) {
    const CCanvas panel = screen.Canvas().Sub(120, 4, 60, 40);  // (0, 0) is the screen's (120, 4)
    FillRect(panel, -10, -10, 100, 100, CColor(20, 20, 20, 255));  // clipped to the panel
    DrawLine(panel, -30, 50, 90, -20, CColor(255, 255, 0, 255));
    const CCanvas glass = panel.Sub(-8, 20, 40, 30).Blended();  // reaches past the panel's left
    FillCircle(glass, 20, 10, 14, CColor(255, 60, 60, 150));
    DrawRect(glass, 2, 2, 30, 12, CColor(60, 255, 60, 100));  // corners blended once
    DrawTriangle(screen.Canvas().Blended(), 10, 60, 60, 64, 12, 62, CColor(255, 255, 255, 120));
    DrawString(screen.Canvas().Blended(), 2, 90, "glass", CColor(255, 255, 255, 128), 2);
    CFont font;  // the sprite's cells as glyphs of codes 'A' to 'D', ink where alpha >= 128
    if (font.Create(images.sprite, 5, 7, 'A', 4, 4)) {
        DrawString(font, 60, 70, "ABCD\nDCBA", CColor(255, 230, 120, 255), 2);
    }
    CBlitOptions turned;
    turned.quarterTurns = 1;
    BlitTransformed(screen.Canvas(), images.sprite, 0, 0, 20, 14, 150, 60, 28, 40, turned);
    BlitTransformed(
        screen.Canvas(), images.palette, 0, 0, 6, 5, 4, 104, 18, 10,
        CBlitOptions().Flipped(true, false).Tinted(CColor(255, 128, 64, 200)).Blended());
    BlitScaled(panel, images.palette, 40, 24, 24, 20);  // 4x, cut by the panel
}

// Outline fonts: two sizes, kerned pairs, accents, a wrapped box, blended and on a view, cut by
// the buffer's edges.
void Fonts(SceneImages& images) {
    DrawString(images.sans, 3, 112, "Ça été «Noël», Zürich 4,50 €", CColor(255, 255, 255, 255));
    DrawString(screen.Canvas().Blended(), images.large, 96, 18, "AVATAR To Ty\nÅngström",
               CColor(255, 210, 80, 190));                                                // kerned
    DrawString(images.sans, -6, 136, "fjord\xC3(\xF0\x9F)", CColor(120, 255, 200, 255));  // cut
    const CCanvas view = screen.Canvas().Sub(100, 56, 84, 52);
    FillRect(view.Blended(), 0, 0, 84, 52, CColor(0, 0, 40, 140));
    DrawTextBox(view, images.mono, 2, 2, 80, 48,
                "A box of wrapped words, centred, and one overlongwordthatbreaks.",
                CColor(200, 230, 255, 255), CTextAlign::kCenter);
    DrawTextBox(view.Blended(), images.sans, -10, 40, 60, 30, "right and cut",
                CColor(255, 90, 90, 160), CTextAlign::kRight);
}

void Blits(SceneImages& images) {
    Blit(images.sprite, 60, 100);                         // copied, alpha included
    BlitBlended(images.sprite, 84, 96);                   // blended over the shapes
    BlitBlended(images.sprite, 180, 135);                 // cut at the corner
    Blit(images.palette, 2, 0, 4, 5, 130, 80);            // a part of the memory PNG
    BlitBlended(images.palette, -3, -2, 12, 9, 140, 90);  // a rectangle past the image
    BlitBlended(images.palette, 0, 0, 6, 5, -2, 140);     // cut at the bottom-left
}

// Anti-aliased paths and strokes, aliased polygons and ellipses, rotated and smooth blits, and a
// layer drawn in over mode and composed onto the screen.
void Smooth(SceneImages& images) {
    const CCanvas all = screen.Canvas();
    CPath shapes;
    shapes.AddCircle(30.5f, 120.25f, 17.3f).AddEllipse(170, 20, 30, 11.5f);
    shapes.AddRoundedRect(95.5f, 5.25f, 40, 22, 7).AddRect(-10, 135.5f, 50.75f, 20);
    shapes.MoveTo(60, 130).QuadTo(90, 90, 120, 130).CubicTo(110, 150, 80, 100, 60, 130).Close();
    FillPath(all, shapes, CColor(90, 200, 255, 200));
    CPath star;
    const CPointF points[] = {{150, 95},  {156.5f, 112}, {174, 112}, {160, 122}, {166, 140},
                              {150, 129}, {134, 140},    {140, 122}, {126, 112}, {143.5f, 112}};
    star.AddPolygon(points, 10);
    FillPath(all, star, CColor(255, 220, 0, 255), CFillRule::kEvenOdd);
    StrokePath(all, star, CStroke{2.5f, CJoin::kRound, CCap::kButt, 4}, CColor(200, 40, 0, 180));
    CPath zigzag;
    zigzag.MoveTo(5, 70).LineTo(40, 50).LineTo(70, 75).LineTo(100, 45).LineTo(30, 60);
    StrokePath(all, zigzag, CStroke{5, CJoin::kMiter, CCap::kSquare, 4},
               CColor(255, 255, 255, 140));
    StrokePath(all, zigzag, CStroke{1, CJoin::kBevel, CCap::kRound, 4}, CColor(0, 0, 0, 255));
    StrokeLine(all, -100.5f, 3.25f, 400, 80.75f, 1.5f, CColor(255, 100, 200, 255));
    StrokeLine(all, 10, 10, 1e30f, 10, 3, CColor(0, 255, 0, 255));  // far off: clipped
    CPath hostile;  // skipped, clamped or empty: draws what the header states
    hostile.MoveTo(1, 1).LineTo(std::numeric_limits<float>::quiet_NaN(), 5).LineTo(9, 9);
    hostile.MoveTo(-1e30f, -1e30f).LineTo(1e30f, 20).LineTo(5, 1e30f);
    FillPath(all.Sub(100, 60, 40, 30), hostile, CColor(255, 255, 255, 60));

    const CPoint polygon[] = {{100, 60}, {140, 66}, {120, 80}, {150, 95}, {96, 88}};
    FillPolygon(polygon, 5, CColor(60, 120, 60, 255));
    DrawPolygon(all.Blended(), polygon, 5, CColor(255, 255, 255, 128));
    FillEllipse(all.Blended(), 60, 20, 25, 9, CColor(255, 128, 0, 140));
    DrawEllipse(60, 20, 25, 9, CColor(255, 255, 0, 255));
    DrawEllipse(all, 190, 100, 6, 30, CColor(0, 255, 255, 255));  // cut by the right edge

    BlitTransformed(all, images.sprite, 10, 80, 20, 14, CBlitOptions().Rotated(30).Blended());
    BlitTransformed(all, images.sprite, 40, 84, 40, 28,
                    CBlitOptions().Rotated(-75.5f).Smooth().Blended());
    BlitTransformed(all, images.palette, 170, 60, 24, 20,
                    CBlitOptions().Smooth().Tinted(CColor(255, 255, 255, 220)).Blended());

    CImage layer;  // drawn in over mode on clear pixels, then blended onto the screen
    if (layer.Create(60, 40)) {
        const CCanvas over = layer.Canvas().Over();
        FillCircle(over, 20, 20, 15, CColor(255, 0, 0, 128));
        FillPath(over, shapes, CColor(0, 0, 255, 100));
        StrokeLine(over, 0, 0, 60, 40, 4, CColor(0, 255, 0, 160));
        BlitBlended(over, images.sprite, 30, 10);
        BlitBlended(all, layer, 130, 40);
    }
}

struct Step {
    const char* name;
    void (*draw)(SceneImages&);
};

const Step kSteps[] = {
    {"backdrop", Backdrop}, {"rectangles", Rectangles}, {"lines", Lines},
    {"circles", Circles},   {"triangles", Triangles},   {"text", Text},
    {"blits", Blits},       {"canvases", Canvases},     {"smooth", Smooth},
    {"fonts", Fonts},
};

bool ReadFile(const char* path, std::vector<unsigned char>& bytes) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    unsigned char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    std::fclose(file);
    return true;
}

}  // namespace

bool DrawScene(const char* spritePath, const char* fontDir, std::string* reason) {
    SceneImages images;
    const std::string sans = std::string(fontDir) + "/DejaVuSans.ttf";
    const std::string mono = std::string(fontDir) + "/DejaVuSansMono.ttf";
    std::vector<unsigned char> sansBytes;
    bool ok = LoadPng(images.sprite, spritePath, reason) &&
              LoadPngFromMemory(images.palette, kPalettePng, sizeof kPalettePng, reason) &&
              images.sans.Load(sans.c_str(), 11, reason) &&
              images.mono.Load(mono.c_str(), 9, reason);
    if (ok && !ReadFile(sans.c_str(), sansBytes)) {
        *reason = sans + ": cannot be read";
        ok = false;
    }
    ok = ok && images.large.LoadFromMemory(sansBytes.data(), sansBytes.size(), 19, reason);
    // The same file once more, from memory: both ways must give the same picture.
    std::vector<unsigned char> bytes;
    CImage again;
    if (ok && (!ReadFile(spritePath, bytes) ||
               !LoadPngFromMemory(again, bytes.data(), bytes.size(), reason))) {
        ok = false;
    }
    for (int i = 0; ok && i < images.sprite.GetWidth() * images.sprite.GetHeight(); ++i) {
        if (again.GetPixels()[i].argb != images.sprite.GetPixels()[i].argb) {
            *reason = std::string(spritePath) + " loads differently from memory";
            ok = false;
        }
    }
    if (ok) {
        for (const Step& step : kSteps) {
            step.draw(images);
        }
    }
    again.Destroy();
    images.sprite.Destroy();
    images.palette.Destroy();
    return ok;
}
