// Must not compile: a parent project reaches Quorvel's headers only as <quorvel/...>.
#include "screen.h"

int main() {
    return 0;
}
