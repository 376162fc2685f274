// For leak_check_test: heap blocks whose only pointers sit in dynamic thread-local storage, laid
// out so that one thread's TLS block starts 16 bytes into a page. The sanitizer runtime's
// tracking of dynamic TLS guesses such a block's bounds from the 16 bytes before it, which for a
// block from the sanitizer's own malloc is the allocator's chunk header: the leak check at exit
// then scans a range that is not memory and crashes.
//
//   tls_program MODULE keep|drop
//
// The main thread holds 24 bytes in MODULE's thread-local pointer; then threads are started one
// at a time, each holding 40 bytes, until one's block starts 16 bytes into a page. That thread
// stays blocked until the process exits, so that the leak check sees its block; the others end.
// With "drop" the module forgets each pointer: both blocks leak. Prints which thread it was and
// returns 0, or 2 when the module cannot be loaded or no block lands there.
#include <dlfcn.h>    // Required for: dlopen(), dlsym()
#include <pthread.h>  // Required for: the threads, the mutex and the condition variable

#include <cstddef>  // Required for: std::size_t
#include <cstdint>  // Required for: std::uintptr_t
#include <cstdio>   // Required for: std::printf(), std::fflush()
#include <cstring>  // Required for: std::strcmp()

namespace {

using Hold = const void* (*)(std::size_t, int);

constexpr int kMostThreads = 4096;

Hold hold = nullptr;
int keep = 1;
pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
enum class Placed { Pending, AtOffset16, Elsewhere } placed = Placed::Pending;

void* Thread(void*) {
    const auto block = reinterpret_cast<std::uintptr_t>(hold(40, keep));
    pthread_mutex_lock(&mutex);
    placed = block % 4096 == 16 ? Placed::AtOffset16 : Placed::Elsewhere;
    pthread_cond_broadcast(&changed);
    while (placed == Placed::AtOffset16) {
        pthread_cond_wait(&changed, &mutex);  // never signalled again: held until exit
    }
    pthread_mutex_unlock(&mutex);
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::printf("usage: tls_program MODULE keep|drop\n");
        return 2;
    }
    keep = std::strcmp(argv[2], "keep") == 0 ? 1 : 0;
    void* module = dlopen(argv[1], RTLD_NOW);
    if (module == nullptr ||
        (hold = reinterpret_cast<Hold>(dlsym(module, "HoldInThreadLocal"))) == nullptr) {
        std::printf("cannot load %s: %s\n", argv[1], dlerror());
        return 2;
    }
    hold(24, keep);
    for (int i = 0; i < kMostThreads; ++i) {
        placed = Placed::Pending;
        pthread_t thread;
        if (pthread_create(&thread, nullptr, Thread, nullptr) != 0) {
            std::printf("cannot start thread %d\n", i);
            return 2;
        }
        pthread_mutex_lock(&mutex);
        while (placed == Placed::Pending) {
            pthread_cond_wait(&changed, &mutex);
        }
        const bool found = placed == Placed::AtOffset16;
        pthread_mutex_unlock(&mutex);
        if (found) {
            std::printf("thread %d's block starts 16 bytes into a page\n", i);
            std::fflush(stdout);  // before the leak check, which may end the process
            return 0;
        }
        pthread_join(thread, nullptr);
    }
    std::printf("no block of %d threads starts 16 bytes into a page\n", kMostThreads);
    return 2;
}
