// Loaded with dlopen by tls_program: a module whose only thread-local variable lives in dynamic
// TLS, the block glibc allocates with malloc on each thread's first use of it.
#include <cstddef>  // Required for: std::size_t
#include <cstdlib>  // Required for: std::malloc()

namespace {

thread_local void* held = nullptr;

}  // namespace

// Allocates `size` bytes and keeps the only pointer to them in this thread's `held` (or, with
// `keep` false, forgets it: a leak). Returns where `held` is: the start of the thread's block.
extern "C" const void* HoldInThreadLocal(std::size_t size, int keep) {
    held = std::malloc(size);
    if (keep == 0) {
        held = nullptr;
    }
    return &held;
}
