// A stand-in for the appliance's LED driver "/dev/ledman", preloaded into
// the modem process in the unit (LD_PRELOAD). The unit has no such driver:
// here "/dev/ledman" is a plain file, created by whoever wants to watch the
// LEDs, and every driver request on it (2 on, 3 off, with the pin number)
// succeeds and is appended to that file as a line "on 7" or "off 9". Without
// the file, opening the device fails as on a unit without LEDs; without this
// library, requests on the plain file fail as requests on a non-driver do.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr const char* device_path = "/dev/ledman";
constexpr unsigned long request_on = 2;
constexpr unsigned long request_off = 3;

// The descriptors that stand for the device (a process opens it rarely).
constexpr int max_open = 8;
int device_fds[max_open] = {-1, -1, -1, -1, -1, -1, -1, -1};

template <typename F>
F next_symbol(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void remember(int fd)
{
    for (int& slot : device_fds) {
        if (slot < 0) {
            slot = fd;
            return;
        }
    }
}

bool is_device(int fd)
{
    for (int slot : device_fds)
        if (slot == fd && fd >= 0)
            return true;
    return false;
}

void forget(int fd)
{
    for (int& slot : device_fds)
        if (slot == fd)
            slot = -1;
}

using open_fn = int (*)(const char*, int, ...);

// The open of the C library, with the device's requests appended to the
// file, never written over earlier ones. `args` holds the mode when the
// flags ask for a new file.
int open_with(open_fn real, const char* path, int flags, va_list args)
{
    // O_TMPFILE shares a bit with O_DIRECTORY: only all of its bits mean one.
    const bool has_mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    const mode_t mode = has_mode ? static_cast<mode_t>(va_arg(args, int)) : 0;
    const bool device = path != nullptr && std::strcmp(path, device_path) == 0;
    if (device)
        flags = (flags & ~O_TRUNC) | O_APPEND;
    const int fd = real(path, flags, mode);
    if (device && fd >= 0)
        remember(fd);
    return fd;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    static const open_fn real = next_symbol<open_fn>("open");
    va_list args;
    va_start(args, flags);
    const int fd = open_with(real, path, flags, args);
    va_end(args);
    return fd;
}

int open64(const char* path, int flags, ...)
{
    static const open_fn real = next_symbol<open_fn>("open64");
    va_list args;
    va_start(args, flags);
    const int fd = open_with(real, path, flags, args);
    va_end(args);
    return fd;
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    if (is_device(fd) && (request == request_on || request == request_off)) {
        char line[32];
        const int length = std::snprintf(line, sizeof line, "%s %ld\n", request == request_on ? "on" : "off",
                                         // The pin is passed as an integer argument.
                                         static_cast<long>(static_cast<int>(reinterpret_cast<long>(argument))));
        return write(fd, line, static_cast<size_t>(length)) == length ? 0 : -1;
    }
    using ioctl_fn = int (*)(int, unsigned long, ...);
    static ioctl_fn real_ioctl = next_symbol<ioctl_fn>("ioctl");
    return real_ioctl(fd, request, argument);
}

int close(int fd)
{
    using close_fn = int (*)(int);
    static close_fn real_close = next_symbol<close_fn>("close");
    forget(fd);
    return real_close(fd);
}

} // extern "C"
