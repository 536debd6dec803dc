// The descriptor layer in-process: what the program does when a call is
// interrupted, fails, or meets a device that wants small reads.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstddef>
#include <string>

#include "console.h"
#include "temporary_file.h"

#ifdef _WIN32
#include <io.h>
#else
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace {

TEST(console, a_write_that_fails_gives_up)
{
    // A descriptor open for reading only: every write fails, and must not be tried forever.
#ifdef _WIN32
    const int fd = _open("NUL", _O_RDONLY);
#else
    const int fd = open("/dev/null", O_RDONLY);
#endif
    ASSERT_GE(fd, 0);
    write_all(fd, "Falsch\n");
}

#ifdef _WIN32

TEST(console, reads_a_character_device_a_few_kib_at_a_time)
{
    // NUL is a character device, as a console is.
    const int device = _open("NUL", _O_RDONLY);
    ASSERT_GE(device, 0);
    EXPECT_LE(read_limit(device), 4096u);
    EXPECT_GT(read_limit(device), 16u);

    const int file = temporary_file();
    ASSERT_GE(file, 0);
    EXPECT_GE(read_limit(file), std::size_t{65536});
    _close(file);
}

#else

volatile std::sig_atomic_t signals_caught = 0;

void count_signal(int)
{
    signals_caught = signals_caught + 1;
}

// A handler without SA_RESTART: a blocked read or write then fails with EINTR.
void interrupt_with_usr1()
{
    struct sigaction sa = {};
    sa.sa_handler = count_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ASSERT_EQ(sigaction(SIGUSR1, &sa, nullptr), 0);
    signals_caught = 0;
}

// In a child: sends SIGUSR1 to the parent again and again while it blocks.
void pester_parent()
{
    for (int i = 0; i < 20; ++i) {
        kill(getppid(), SIGUSR1);
        usleep(10000);
    }
}

// The child's exit status; -1 when it did not exit.
int child_status(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)  // the child may still be sending signals
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(console, an_interrupted_read_is_made_again)
{
    interrupt_with_usr1();
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pester_parent();
        _exit(write(p[1], "42", 2) == 2 ? 0 : 1);
    }
    close(p[1]);
    unsigned char buffer[16];
    EXPECT_EQ(read_some(p[0], buffer), 2u);
    EXPECT_GT(signals_caught, 0);
    EXPECT_EQ(child_status(child), 0);
    close(p[0]);
}

TEST(console, an_interrupted_write_goes_on)
{
    interrupt_with_usr1();
    const std::string text(1 << 20, 'x');  // many times what a pipe holds
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(p[1]);
        pester_parent();
        std::size_t total = 0;
        char buffer[65536];
        for (ssize_t got; (got = read(p[0], buffer, sizeof buffer)) > 0;)
            total += static_cast<std::size_t>(got);
        _exit(total == text.size() ? 0 : 1);
    }
    close(p[0]);
    write_all(p[1], text);
    close(p[1]);
    EXPECT_GT(signals_caught, 0);
    EXPECT_EQ(child_status(child), 0) << "the reader did not get every byte";
}

TEST(console, a_read_that_fails_is_the_end_of_input)
{
    const int dir = open(".", O_RDONLY);
    ASSERT_GE(dir, 0);
    unsigned char buffer[16];
    EXPECT_EQ(read_some(dir, buffer), 0u);
    close(dir);
}

TEST(console, a_write_to_a_pipe_with_no_reader_gives_up)
{
    console_open();  // a signal would end the test instead
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[0]);
    write_all(p[1], "Falsch\n");
    close(p[1]);
}

#endif

}  // namespace
