// Standard input and output on Windows, through the C runtime's descriptors.
#include "console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

namespace {

// The C runtime's calls take and return int counts.
constexpr std::size_t max_io = 1 << 30;

// Windows 7 and earlier fail a console read of 64 KiB for want of memory; a
// line typed at a console is never near this long.
constexpr std::size_t console_block = 4096;

unsigned io_size(std::size_t n, std::size_t limit)
{
    return static_cast<unsigned>(n < limit ? n : limit);
}

}  // namespace

void console_open()
{
    _setmode(input_fd, _O_BINARY);
    _setmode(output_fd, _O_TEXT);
}

std::size_t read_limit(int fd)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return GetFileType(handle) == FILE_TYPE_CHAR ? console_block : max_io;
}

std::size_t read_some(int fd, std::span<unsigned char> buffer)
{
    const unsigned n = io_size(buffer.size(), read_limit(fd));
    for (;;) {
        const int got = _read(fd, buffer.data(), n);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            return 0;
    }
}

void unread(int fd, std::size_t n)
{
    if (n != 0)
        _lseeki64(fd, -static_cast<long long>(n), SEEK_CUR);  // fails harmlessly on pipes and consoles
}

void write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        const int put = _write(fd, text.data(), io_size(text.size(), max_io));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        // Text mode may count the CR it adds; never step past the end.
        const auto taken = static_cast<std::size_t>(put);
        text.remove_prefix(taken < text.size() ? taken : text.size());
    }
}
