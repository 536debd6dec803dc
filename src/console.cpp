#include "console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// The C runtime's calls take and return int counts.
constexpr std::size_t max_io = 1 << 30;

long long sys_read(int fd, void* buf, std::size_t n)
{
    return _read(fd, buf, static_cast<unsigned>(n < max_io ? n : max_io));
}
long long sys_write(int fd, const void* buf, std::size_t n)
{
    return _write(fd, buf, static_cast<unsigned>(n < max_io ? n : max_io));
}
void sys_seek_back(int fd, std::size_t n)
{
    _lseeki64(fd, -static_cast<long long>(n), SEEK_CUR);
}
#else
long long sys_read(int fd, void* buf, std::size_t n)
{
    return ::read(fd, buf, n);
}
long long sys_write(int fd, const void* buf, std::size_t n)
{
    return ::write(fd, buf, n);
}
void sys_seek_back(int fd, std::size_t n)
{
    ::lseek(fd, -static_cast<off_t>(n), SEEK_CUR);
}
#endif

}  // namespace

void console_open()
{
#ifdef _WIN32
    _setmode(input_fd, _O_BINARY);
    _setmode(output_fd, _O_TEXT);
#else
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe then fails the write instead
#endif
}

std::size_t read_some(int fd, std::span<unsigned char> buffer)
{
    for (;;) {
        const long long got = sys_read(fd, buffer.data(), buffer.size());
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            return 0;
    }
}

void unread(int fd, std::size_t n)
{
    if (n != 0)
        sys_seek_back(fd, n);  // fails harmlessly on pipes and terminals
}

void write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        const long long put = sys_write(fd, text.data(), text.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        // Text mode on Windows may count the CR it adds; never step past the end.
        text.remove_prefix(static_cast<std::size_t>(put) < text.size() ? static_cast<std::size_t>(put) : text.size());
    }
}
