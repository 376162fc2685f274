// The scene every platform's build draws and compares: one picture that uses every drawing
// operation of the framework, shapes and text clipped at the buffer's edges, a PNG loaded from a
// file and one from memory, plain and blended blits, outline fonts in two sizes with a box of
// wrapped text. Linux's buffer is the reference the Windows
// build (under Wine) and the browser build must match byte for byte.
//
// A new operation joins the scene as one more step in scene.cpp.
#pragma once

#include <string>

// The size of the buffer the scene is drawn into.
constexpr int kSceneWidth = 192;
constexpr int kSceneHeight = 144;

// The directory the scene's fonts are read from, DejaVuSans.ttf and DejaVuSansMono.ttf: copied
// beside the program at build time (in the browser, into the page's file system at /fonts).
extern const char* const kSceneFontDir;

// Draws the scene into the global screen's buffer, which must be kSceneWidth x kSceneHeight,
// every step in order. `spritePath` names tests/scene/sprite.png (or a copy of it), `fontDir`
// the directory of the fonts. Returns false with the reason when a step cannot be drawn (a PNG
// or a font fails to load); the buffer then holds the steps before it.
bool DrawScene(const char* spritePath, const char* fontDir, std::string* reason);
