// PNG files: loading one into a CImage, saving a CImage, and saving the screen's buffer.
//
// This unit is part of the framework only where CMake found libpng; there the framework and
// every target linking it see QUORVEL_HAS_PNG defined as 1.
//
// Failures are reported, never fatal: each function returns true on success; on failure it
// returns false and, when `reason` is not null, stores there one line naming the file and what
// went wrong, such as "hero.png: Not a PNG file" or "shot.png: cannot write beside it:
// Permission denied". A failed load leaves the image exactly as it was.
//
// Loading reads every PNG colour type and bit depth, interlaced or not, into 8-bit channels as
// stored in the file: palettes and grey expanded, 16-bit samples scaled to 8 bits (rounded),
// transparency chunks (tRNS) turned into alpha, images without alpha made opaque (255). No gamma
// or colour-profile conversion is applied. A file is refused as soon as its header declares an
// image larger than a CImage may be (CImage::kMaxSide a side, CImage::kMaxPixels in all), with a
// reason naming the limit, before any pixel memory is taken; so is a wrong signature, any CRC
// mismatch and data ending anywhere before the end of the IEND chunk. Image data (IDAT) that goes
// on after the last row is refused too: up to 1 KiB of it, which ends a compressed stream, is
// allowed, more than 2 KiB never is ("too much image data"), so that a small file cannot keep
// the decoder inflating data no row needs. Ancillary chunks other than tRNS (text, time, gamma,
// colour profiles and any unknown ones) are skipped, their CRCs still checked, whatever size they
// declare or would inflate to. Bytes after IEND are ignored. A path naming a directory fails with
// "is a directory".
//
// Saving writes 8-bit RGBA (SavePng) or RGB (SaveScreenshot), not interlaced, and replaces the
// file at the path in one step, so that a reader sees the old file or the new one, whole, and
// never a part:
// - A symbolic link is followed, through any number of links (up to 40), and the file it leads
//   to is replaced, or created where the last link leads nowhere; the links stay as they are.
// - Anything else at the path is refused and left alone: "is a directory", "is a device", "is a
//   FIFO", or for other kinds "is not a regular file".
// - The new file is written beside the file it replaces, in the same directory, then flushed to
//   the disk and renamed onto it; a failed save removes it again and leaves the old file as it
//   was. That directory must be writable.
// - A replaced file's permission bits are kept, and its owner and group as far as the process
//   may set them (root may; others keep the group if they belong to it); a new file gets 0666
//   less the umask. A file with other hard links is replaced by a new file under this name
//   alone: the other names keep the old picture.
// - The file being written is named .quorvel-<process id>-<number>, a name short enough for any
//   directory whatever the length of the name saved to; saves from any number of threads at once
//   are safe. A save that is killed before it ends (SIGKILL, a power cut) can leave its file
//   behind in that directory under that name; a program may remove such files while none of its
//   saves is running.
// On Windows the path is replaced as it is, by MoveFileEx (no links are followed, and the new
// file has the permissions the directory gives), and a directory there is refused. A file in use
// cannot be replaced there: a save waits up to about a second for another save or a reader to let
// go of it, then fails with "cannot replace it: Access is denied" (nothing lost), and a load that
// meets a replace at that moment can fail with "cannot open it: Permission denied". Windows'
// reserved device names (NUL, CON, AUX, COM1, ...) are not seen as devices before the replace,
// which then refuses them.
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
// screen has no buffer (see CScreen::CreateBuffer), and, writing nothing, when the buffer is
// larger than a CImage may be (more than CImage::kMaxPixels, as a 16384 x 4097 scaled screen is),
// so that LoadPng reads every screenshot this writes.
bool SaveScreenshot(const char* path, std::string* reason = nullptr);
