// Hands a program the standard descriptors that a shell cannot set up:
//
//   descriptors nonblocking-input PROGRAM [ARG...]
//       runs PROGRAM with standard input non-blocking, as some parents leave it;
//   descriptors full-output PROGRAM [ARG...]
//       runs PROGRAM with standard output a non-blocking pipe that is full when
//       it starts, drains the pipe half a second later, and copies to its own
//       standard output what PROGRAM wrote.
//
// Either way its exit status is PROGRAM's, or 128 plus the signal that ended it.
// It runs on the build machine, so that an emulator in PROGRAM gets the same
// descriptors.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool set_nonblocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

int fail(const char* what)
{
    std::fprintf(stderr, "descriptors: %s: %s\n", what, std::strerror(errno));
    return 125;
}

int exit_status(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return fail("waitpid");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Fills fd, which must be non-blocking, until it takes no more; the byte count.
long fill(int fd)
{
    static const char filler[4096] = {};
    long total = 0;
    for (ssize_t put; (put = write(fd, filler, sizeof filler)) > 0 || (put < 0 && errno == EINTR);)
        total += put > 0 ? put : 0;
    return total;
}

// Copies all that comes from fd, less the first `skip` bytes, to standard output.
bool drain(int fd, long skip)
{
    char buffer[65536];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        const long dropped = skip < got ? skip : got;
        skip -= dropped;
        if (fwrite(buffer + dropped, 1, static_cast<size_t>(got - dropped), stdout) != static_cast<size_t>(got - dropped))
            return false;
    }
    return fflush(stdout) == 0;
}

int run_with_full_output(char** program)
{
    int p[2];
    if (pipe(p) != 0)
        return fail("pipe");
    if (!set_nonblocking(p[1]))
        return fail("fcntl");
    const long filled = fill(p[1]);
    const pid_t child = fork();
    if (child < 0)
        return fail("fork");
    if (child == 0) {
        dup2(p[1], 1);
        close(p[0]);
        close(p[1]);
        execvp(program[0], program);
        _exit(fail(program[0]));
    }
    close(p[1]);
    usleep(500000);  // the program meets the full pipe meanwhile
    const bool drained = drain(p[0], filled);
    const int status = exit_status(child);
    return drained ? status : fail("drain");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "nonblocking-input") == 0) {
        if (!set_nonblocking(0))
            return fail("fcntl");
        execvp(argv[2], argv + 2);
        return fail(argv[2]);
    }
    if (argc >= 3 && std::strcmp(argv[1], "full-output") == 0)
        return run_with_full_output(argv + 2);
    std::fprintf(stderr, "usage: descriptors nonblocking-input|full-output PROGRAM [ARG...]\n");
    return 2;
}
