// Must not compile without a format warning: DrawFormat's arguments are checked against its
// format as printf's are (tests/CMakeLists.txt builds this and expects -Wformat to name it).
#include <quorvel/text.h>

void DrawsAStringAsANumber() {
    DrawFormat(0, 0, CColor::kWhite, "Score %d", "not a number");
}
