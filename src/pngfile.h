// PNG files: loading one into a CImage, saving a CImage, and saving the screen's buffer.
//
// This unit is part of the framework only where CMake found libpng; there the framework and
// every target linking it see QUORVEL_HAS_PNG defined as 1.
//
// Failures are reported, never fatal: each function returns true on success; on failure it
// returns false and, when `reason` is not null, stores there one line naming the file and what
// went wrong, such as "hero.png: Not a PNG file" or "shot.png: cannot write beside it:
// Permission denied". A failed load leaves the image exactly as it was. A failed save leaves
// nothing at the path: the file is written beside it under a temporary name, and renamed onto
// the path only once complete and flushed to the disk, so that a file already there stays as it
// was until it is wholly replaced; the temporary file is removed on failure.
//
// Loading reads every PNG colour type and bit depth, interlaced or not, into 8-bit channels as
// stored in the file: palettes and grey expanded, 16-bit samples scaled to 8 bits (rounded),
// transparency chunks (tRNS) turned into alpha, images without alpha made opaque (255). No gamma
// or colour-profile conversion is applied. A file is refused, before any pixel memory is taken,
// when it declares an image larger than CImage::kMaxSide or CImage::kMaxPixels allow; so is a
// wrong signature, any CRC mismatch and data ending anywhere before the end of the IEND chunk.
// Ancillary chunks other than tRNS (text, time, gamma, colour profiles and any unknown ones) are
// skipped, their CRCs still checked, whatever size they declare or would inflate to.
// Bytes after IEND are ignored.
//
// Saving writes 8-bit RGBA (SavePng) or RGB (SaveScreenshot), not interlaced.
#pragma once

#include <cstddef>  // Required for: std::size_t
#include <string>   // Required for: std::string, the failure reason

#include "image.h"

// Loading ----------------------------------------------------------------------------------------

// Loads the PNG file at `path` into `image`, releasing the pixels the image had.
bool LoadPng(CImage& image, const char* path, std::string* reason = nullptr);

// The same for a PNG file held in memory: the `size` bytes at `data`. The reason names the file
// "PNG data".
bool LoadPngFromMemory(CImage& image, const void* data, std::size_t size,
                       std::string* reason = nullptr);

// Saving -----------------------------------------------------------------------------------------

// Saves `image` as an RGBA PNG file at `path`, replacing any file there. An empty image fails.
bool SavePng(const CImage& image, const char* path, std::string* reason = nullptr);

// Saves the screen's buffer, as the window shows it, as an RGB PNG file at `path`, replacing any
// file there: the buffer's alpha is not saved, since the window does not show it. Fails when the
// screen has no buffer (see CScreen::CreateBuffer).
bool SaveScreenshot(const char* path, std::string* reason = nullptr);
