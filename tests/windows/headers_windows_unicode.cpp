// <windows.h> with UNICODE before every public header of Quorvel: Win32's W names.
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#include <windows.h>

#include "quorvel_all_headers.h"

#include "headers_probe.h"

void DrawTextAfterUnicodeWindowsH(int x, int y, const char* text, CColor c) {
    DrawText(x, y, text, c);  // DrawTextW: Quorvel's forwarder of that name
}
