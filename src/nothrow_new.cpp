// The non-throwing allocation functions for the browser build.
//
// Emscripten's C++ library is built without exceptions, and there its `new (std::nothrow)` ends
// the program (abort) when memory runs out instead of returning null. These replacements keep
// the standard promise, on which CScreen::CreateBuffer's own error line depends: when malloc
// fails and no new-handler frees memory, the result is null.
#include <cstdlib>  // Required for: malloc()
#include <new>      // Required for: std::nothrow_t, std::get_new_handler()

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    for (;;) {
        if (void* p = std::malloc(size == 0 ? 1 : size)) {
            return p;
        }
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            return nullptr;
        }
        handler();  // frees memory or ends the program; it cannot throw here
    }
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
