// The functions of headers_test's other sources, each compiled with <windows.h> in another
// place; declared here without it. Each draws `text` as text.h's DrawString does.
#pragma once

#include <string>

class CColor;  // from color.h, which each source includes its own way

// <windows.h> first, then every public header: the old name, DrawText, is Win32's macro there
// (DrawTextA) and reaches Quorvel's text through the forwarder of that name.
void DrawTextAfterWindowsH(int x, int y, const char* text, CColor c);
void DrawStringAfterWindowsH(int x, int y, const char* text, CColor c);
// The same with UNICODE defined: DrawText is DrawTextW.
void DrawTextAfterUnicodeWindowsH(int x, int y, const char* text, CColor c);
// Every public header first, then <windows.h>: only DrawString reaches Quorvel's text.
void DrawStringBeforeWindowsH(int x, int y, const char* text, CColor c);

// Win32's DrawText called through <windows.h>'s macro (and its CreateWindow built and linked) in
// a source that includes Quorvel's headers after it: "" when it behaves as Win32's, else what it
// did.
std::string Win32NamesStillWork();
