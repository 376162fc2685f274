// glxprobe: a shared library preloaded into Wine (LD_PRELOAD) that records every glXSwapBuffers,
// the call each frame of a Windows program's Direct3D or OpenGL output ends in under Wine's X11
// driver, so that the frames it presents can be counted from the Linux side.
//
// Wine loads libGL with dlopen and looks its GLX functions up through glXGetProcAddressARB, which
// it finds with dlsym. This library answers that dlsym with a glXGetProcAddressARB of its own,
// which hands out a recording glXSwapBuffers; a program linked to libGL directly reaches the
// recording functions defined here instead. Every call is forwarded unchanged.
//
// From the environment, read when the library loads:
//   QVGLX_TRACE=path   one line per swap appended to path:
//                      "<ms since load> glXSwapBuffers(pid <pid>, drawable 0x<id>)"
// Without it nothing is recorded.
//
// A dlsym(RTLD_NEXT, ...) made through this library is answered as if made from it: Wine and
// libGL make none on the paths used here.
#include <dlfcn.h>   // Required for: dlvsym(), RTLD_NEXT
#include <fcntl.h>   // Required for: open()
#include <unistd.h>  // Required for: write(), getpid()

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

using Function = void (*)();
using DlsymFn = void* (*)(void*, const char*);
using GetProcAddressFn = Function (*)(const unsigned char*);
using SwapBuffersFn = void (*)(void*, unsigned long);

int traceFd = -1;
const auto loaded = std::chrono::steady_clock::now();

__attribute__((constructor)) void LoadFromEnvironment() {
    if (const char* trace = std::getenv("QVGLX_TRACE")) {
        traceFd = open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
}

// glibc's own dlsym, whichever symbol version this glibc has.
DlsymFn RealDlsym() {
    static DlsymFn real = [] {
        for (const char* version : {"GLIBC_2.34", "GLIBC_2.2.5"}) {
            if (void* f = dlvsym(RTLD_NEXT, "dlsym", version)) {
                return reinterpret_cast<DlsymFn>(f);
            }
        }
        std::fprintf(stderr, "glxprobe: glibc's dlsym not found\n");
        std::abort();
    }();
    return real;
}

// The real functions, as the program's own lookups found them (or, for a program linked to
// libGL, as the next library defines them).
// Set by a lookup, read by whichever thread presents.
std::atomic<GetProcAddressFn> realGetProcAddress{nullptr};
std::atomic<SwapBuffersFn> realSwapBuffers{nullptr};

void Record(void* display, unsigned long drawable) {
    (void)display;
    if (traceFd < 0) {
        return;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - loaded)
            .count();
    char line[128];
    const int n = std::snprintf(line, sizeof line, "%.3f glXSwapBuffers(pid %d, drawable 0x%lx)\n",
                                ms, static_cast<int>(getpid()), drawable);
    (void)!write(traceFd, line, static_cast<size_t>(n));  // one write: lines never interleave
}

void RecordingSwapBuffers(void* display, unsigned long drawable) {
    Record(display, drawable);
    realSwapBuffers.load()(display, drawable);
}

Function RecordingGetProcAddress(const unsigned char* name) {
    const Function f = realGetProcAddress.load()(name);
    if (f != nullptr && std::strcmp(reinterpret_cast<const char*>(name), "glXSwapBuffers") == 0) {
        realSwapBuffers = reinterpret_cast<SwapBuffersFn>(f);
        return reinterpret_cast<Function>(RecordingSwapBuffers);
    }
    return f;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* dlsym(void* handle, const char* name) {
    void* f = RealDlsym()(handle, name);
    if (f != nullptr && (std::strcmp(name, "glXGetProcAddressARB") == 0 ||
                         std::strcmp(name, "glXGetProcAddress") == 0)) {
        realGetProcAddress = reinterpret_cast<GetProcAddressFn>(f);
        return reinterpret_cast<void*>(RecordingGetProcAddress);
    }
    if (f != nullptr && std::strcmp(name, "glXSwapBuffers") == 0) {
        realSwapBuffers = reinterpret_cast<SwapBuffersFn>(f);
        return reinterpret_cast<void*>(RecordingSwapBuffers);
    }
    return f;
}

__attribute__((visibility("default"))) Function glXGetProcAddressARB(const unsigned char* name) {
    if (realGetProcAddress.load() == nullptr) {
        realGetProcAddress =
            reinterpret_cast<GetProcAddressFn>(RealDlsym()(RTLD_NEXT, "glXGetProcAddressARB"));
    }
    return realGetProcAddress.load() == nullptr ? nullptr : RecordingGetProcAddress(name);
}

__attribute__((visibility("default"))) Function glXGetProcAddress(const unsigned char* name) {
    return glXGetProcAddressARB(name);
}

__attribute__((visibility("default"))) void glXSwapBuffers(void* display, unsigned long drawable) {
    if (realSwapBuffers.load() == nullptr) {
        realSwapBuffers = reinterpret_cast<SwapBuffersFn>(RealDlsym()(RTLD_NEXT, "glXSwapBuffers"));
    }
    if (realSwapBuffers.load() == nullptr) {
        std::fprintf(stderr, "glxprobe: no glXSwapBuffers to forward to\n");
        std::abort();
    }
    RecordingSwapBuffers(display, drawable);
}

}  // extern "C"
