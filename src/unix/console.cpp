// Standard input and output on POSIX systems.
#include "console.h"

#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#ifndef __wasi__
#include <csignal>
#endif

// off_t is 64 bits wide here: on 32-bit systems the build asks for it, so that
// the step back over unread bytes works past 2 GiB into a file.
static_assert(sizeof(off_t) == 8, "a 32-bit off_t cannot seek past 2 GiB");

namespace {

// Waits until fd is ready for `events`, or has hung up or failed, which the
// next call then reports; false when it cannot be waited on at all.
bool wait_for(int fd, short events)
{
    pollfd p{fd, events, 0};
    for (;;) {
        const int ready = ::poll(&p, 1, -1);
        if (ready > 0)
            return (p.revents & POLLNVAL) == 0;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// True when a call that just failed is worth making again: a signal cut it
// short, or a descriptor that someone else made non-blocking had nothing to
// give or no room, and now has.
bool try_again(int fd, short events)
{
    if (errno == EINTR)
        return true;
    return (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, events);
}

}  // namespace

void console_open()
{
    // A reader that has gone, or a file that may grow no more, then fails the
    // write instead of ending the process with a signal's status. WASI has no
    // signals: the runtime, which owns the process, answers for them there.
#ifndef __wasi__
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

std::size_t read_some(int fd, std::span<unsigned char> buffer)
{
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (!try_again(fd, POLLIN))
            return 0;
    }
}

void unread(int fd, std::size_t n)
{
    if (n != 0)
        ::lseek(fd, -static_cast<off_t>(n), SEEK_CUR);  // fails harmlessly on pipes and terminals
}

void write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t put = ::write(fd, text.data(), text.size());
        if (put > 0)
            text.remove_prefix(static_cast<std::size_t>(put));
        else if (put == 0 || !try_again(fd, POLLOUT))
            return;
    }
}
