// Hands a program the standard descriptors that a shell cannot set up, and
// keeps the tests' deadlines:
//
//   descriptors deadline SECONDS PROGRAM [ARG...]
//       runs PROGRAM with the descriptors as they are, and kills it, with all
//       that it started, once it has run SECONDS (of the machine's time for
//       it: on a machine with more tasks ready than processors, longer);
//   descriptors slowdown PROGRAM [ARG...]
//       prints how many times longer PROGRAM takes to start and end than a
//       small native program, this helper as "descriptors idle", does: the
//       factor by which a runner such as an emulator stretches deadlines, 1
//       at least;
//   descriptors nonblocking-input PROGRAM [ARG...]
//       runs PROGRAM with standard input non-blocking, as some parents leave it;
//   descriptors full-output SECONDS PROGRAM [ARG...]
//       runs PROGRAM with standard output a non-blocking pipe that is full when
//       it starts, drains the pipe SECONDS later, and copies to its own
//       standard output what PROGRAM wrote;
//   descriptors feed STEP... -- PROGRAM [ARG...]
//       runs PROGRAM with standard input a non-blocking pipe, written to by
//       the steps in turn: "wait SECONDS" sleeps, "send TEXT" writes TEXT,
//       "close" ends the input, and "exited SECONDS" gives PROGRAM that long
//       to end while the pipe may still be open. After the last step the input
//       ends, and PROGRAM has 30 s more to end;
//   descriptors repeat BYTE COUNT
//       writes COUNT bytes, each BYTE (one character), on standard output, a
//       MiB at a time: a GiB of input for a game costs a tenth of what head
//       and tr, each with a pipe of its own, spend on it.
//
// Its exit status is PROGRAM's, or 128 plus the signal that ended it. A
// PROGRAM that does not end in time is killed, a line on standard error says
// "still running after N s", and the status is 124. It runs on the build
// machine, so that an emulator in PROGRAM gets the same descriptors.
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int hung_status = 124;
constexpr double seconds_after_the_end = 30;
// No start-up takes this long, however slow the runner: past it, the program
// hangs before it could be timed.
constexpr double start_up_deadline = 10;

// The signal mask as this helper found it: its children get it back.
sigset_t found_mask;
// The child that a deadline runs in a group of its own, ended with the helper.
volatile std::sig_atomic_t group = 0;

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

int status_of(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int exit_status(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return fail("waitpid");
    return status_of(status);
}

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void sleep_for(double seconds)
{
    const double until = now() + seconds;
    for (double left; (left = until - now()) > 0;)
        usleep(static_cast<useconds_t>(left * 1e6));
}

sigset_t child_ended()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    return set;
}

// A child's end stays pending until status_within takes it, which then wakes
// at once instead of polling: a run is over as soon as its program is.
void hold_child_ends()
{
    std::signal(SIGCHLD, SIG_DFL);  // not ignored, or children would not be waited for
    const sigset_t ended = child_ended();
    sigprocmask(SIG_BLOCK, &ended, &found_mask);
}

// The processors this helper may run on, and so its children: the first
// alone where the kernel will not say.
cpu_set_t own_processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) == 0) {
        CPU_ZERO(&set);
        CPU_SET(0, &set);
    }
    return set;
}

// The time of the processors in `own`, in the kernel's ticks: all of it, and
// what a hypervisor took for its other guests (steal), from /proc/stat's line
// for each, "cpuN user nice system idle iowait irq softirq steal ...".
struct ticks {
    double all = 0;
    double stolen = 0;
};

ticks processor_ticks(const cpu_set_t& own)
{
    ticks sum;
    std::FILE* file = std::fopen("/proc/stat", "r");
    if (!file)
        return sum;
    char line[512];
    while (std::fgets(line, sizeof line, file)) {
        int cpu = -1;
        int used = 0;
        // "cpuN" alone: the first line, "cpu ", sums them all.
        if (std::strncmp(line, "cpu", 3) != 0 || std::isdigit(static_cast<unsigned char>(line[3])) == 0 ||
            std::sscanf(line, "cpu%d%n", &cpu, &used) != 1 || cpu >= CPU_SETSIZE ||
            !CPU_ISSET(static_cast<std::size_t>(cpu), &own))
            continue;
        constexpr int fields = 8;  // user to steal
        double field[fields] = {};
        const char* at = line + used;
        for (double& value : field) {
            char* end = nullptr;
            value = std::strtod(at, &end);
            at = end;
        }
        for (const double value : field)
            sum.all += value;
        sum.stolen += field[fields - 1];
    }
    std::fclose(file);
    return sum;
}

// The share of its processors' time that the machine had between two
// readings: less than 1 where a hypervisor gave part of it to other guests,
// which no count of ready tasks shows.
double share_kept(const ticks& before, const ticks& after)
{
    const double all = after.all - before.all;
    const double stolen = after.stolen - before.stolen;
    return all > 0 && stolen > 0 ? std::max(0.0, 1 - stolen / all) : 1;
}

// The share of a processor that a task ready to run gets now: 1 while no more
// tasks are ready than there are processors, less on a busier machine. The
// kernel counts the tasks ready to run in /proc/loadavg, this helper among
// them as it reads.
double share_now(int cpus)
{
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    if (!file)
        return 1;
    int ready = 0;
    const bool read = std::fscanf(file, "%*f %*f %*f %d/", &ready) == 1;
    std::fclose(file);
    return read && ready - 1 > cpus ? static_cast<double>(cpus) / (ready - 1) : 1;
}

// How often a wait looks at how busy the machine is.
constexpr double busy_sample = 0.1;

// Waits up to `seconds` for child to end: its status, or -1 while it runs.
// The seconds are the machine's time for the run: while more tasks are ready
// to run than there are processors, a second of the clock counts as the share
// of one that a task gets, so that a check's own load, all its parts side by
// side, does not pass for a hang; and where the machine is a virtual one whose
// host is busy, only for the share of the processors' time the host gave it.
// A program that hangs is still killed.
int status_within(pid_t child, double seconds)
{
    const cpu_set_t own = own_processors();
    const int cpus = CPU_COUNT(&own);
    const sigset_t ended = child_ended();
    double left = seconds;
    double last = now();
    ticks last_ticks = processor_ticks(own);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return status_of(status);
        if (done < 0 && errno != EINTR)
            return fail("waitpid");
        const double at = now();
        const ticks at_ticks = processor_ticks(own);
        left -= (at - last) * share_now(cpus) * share_kept(last_ticks, at_ticks);
        last = at;
        last_ticks = at_ticks;
        if (left <= 0)
            return -1;
        const double wait_for = std::min(left, busy_sample);
        const auto whole = static_cast<std::time_t>(wait_for);
        const timespec wait{whole, static_cast<long>((wait_for - static_cast<double>(whole)) * 1e9)};
        sigtimedwait(&ended, nullptr, &wait);
    }
}

// Kills child, with its group where it leads one, and says how long it ran.
int hung(pid_t child, const char* program, double started, const char* detail)
{
    kill(-child, SIGKILL);  // fails harmlessly where the child leads no group
    kill(child, SIGKILL);
    exit_status(child);
    const double ran = std::round((now() - started) * 10) / 10;
    std::fprintf(stderr, "descriptors: %s was still running after %g s%s\n", program, ran, detail);
    return hung_status;
}

// Ending the helper, say by Ctrl-C, ends the group it started too.
void end_group(int signal)
{
    if (group > 0)
        kill(-group, SIGKILL);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// Starts program with fd, where it is one, as its descriptor `onto`, and
// `other` closed; in a process group of its own where own_group, so that a
// deadline ends all that it started.
pid_t start(char** program, int fd, int onto, int other, bool own_group = false)
{
    const pid_t child = fork();
    if (child == 0) {
        if (own_group)
            setpgid(0, 0);
        sigprocmask(SIG_SETMASK, &found_mask, nullptr);
        if (fd >= 0) {
            dup2(fd, onto);
            close(fd);
        }
        if (other >= 0)
            close(other);
        execvp(program[0], program);
        _exit(fail(program[0]));
    }
    if (child > 0 && own_group) {
        setpgid(child, child);  // here too: whichever of the two runs first
        group = child;
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            std::signal(signal, end_group);
    }
    return child;
}

int run_within(double seconds, char** program)
{
    const double started = now();
    const pid_t child = start(program, -1, -1, -1, true);
    if (child < 0)
        return fail("fork");
    const int status = status_within(child, seconds);
    return status >= 0 ? status : hung(child, program[0], started, "");
}

// The shortest of `runs` runs of program, its output thrown away: the run least
// disturbed by the rest of the machine. Negative, once said why, when a run
// failed or hung.
double start_up(char** program, int output, int runs)
{
    double best = start_up_deadline;
    for (int run = 0; run < runs; ++run) {
        const double started = now();
        const pid_t child = start(program, output, 1, -1, true);
        if (child < 0)
            return -fail("fork");
        const int status = status_within(child, start_up_deadline);
        if (status < 0)
            return -hung(child, program[0], started, ", timing its start-up");
        if (status != 0) {
            std::fprintf(stderr, "descriptors: %s ended with status %d, timing its start-up\n", program[0], status);
            return -1;
        }
        best = std::min(best, now() - started);
    }
    return best;
}

int print_slowdown(char** program)
{
    static char self[] = "/proc/self/exe";
    static char idle[] = "idle";
    char* native[] = {self, idle, nullptr};
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0)
        return fail("/dev/null");
    // The first start on a runner may be far slower than the rest, as Wine's
    // is while it boots: the best of three, and of five native ones.
    const double there = start_up(program, null, 3);
    if (there < 0)
        return -static_cast<int>(there);
    const double here = start_up(native, null, 5);
    if (here < 0)
        return -static_cast<int>(here);
    std::printf("%d\n", std::max(1, static_cast<int>(std::ceil(there / std::max(here, 1e-4)))));
    return 0;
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

int run_with_full_output(double seconds, char** program)
{
    int p[2];
    if (pipe(p) != 0)
        return fail("pipe");
    if (!set_nonblocking(p[1]))
        return fail("fcntl");
    const long filled = fill(p[1]);
    const pid_t child = start(program, p[1], 1, p[0]);
    if (child < 0)
        return fail("fork");
    close(p[1]);
    sleep_for(seconds);  // the program meets the full pipe meanwhile
    const bool drained = drain(p[0], filled);
    const int status = exit_status(child);
    return drained ? status : fail("drain");
}

void send(int fd, const char* text)
{
    for (std::size_t left = std::strlen(text); left > 0;) {
        const ssize_t put = write(fd, text, left);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;  // the program has gone: what it made of its input is its status
        text += put;
        left -= static_cast<std::size_t>(put);
    }
}

int run_fed(char** steps, char** program)
{
    const double started = now();
    int p[2];
    if (pipe(p) != 0)
        return fail("pipe");
    if (!set_nonblocking(p[0]))
        return fail("fcntl");
    const pid_t child = start(program, p[0], 0, p[1]);
    if (child < 0)
        return fail("fork");
    close(p[0]);
    std::signal(SIGPIPE, SIG_IGN);  // a program that ended early is no fault of ours

    int input = p[1];
    for (; *steps != nullptr; steps += 2) {
        const char* const step = steps[0];
        const char* const arg = steps[1];
        if (std::strcmp(step, "close") == 0) {
            close(input);
            input = -1;
            --steps;  // takes no argument
        } else if (arg == nullptr) {
            std::fprintf(stderr, "descriptors: %s needs an argument\n", step);
            return 2;
        } else if (std::strcmp(step, "wait") == 0) {
            sleep_for(std::atof(arg));
        } else if (std::strcmp(step, "send") == 0) {
            send(input, arg);
        } else if (std::strcmp(step, "exited") == 0) {
            const int status = status_within(child, std::atof(arg));
            if (status < 0)
                return hung(child, program[0], started, input < 0 ? "" : ", its input still open");
            return status;
        } else {
            std::fprintf(stderr, "descriptors: no step '%s' (wait, send, close, exited)\n", step);
            return 2;
        }
    }
    if (input >= 0)
        close(input);
    const int status = status_within(child, seconds_after_the_end);
    return status >= 0 ? status : hung(child, program[0], started, ", 30 s after its input ended");
}

// The block that repeat writes: big enough that a GiB takes a thousand writes.
constexpr std::size_t repeat_block = 1 << 20;
char repeated[repeat_block];

// Writes count bytes of byte on standard output: 0, or 1 where a write failed
// (a reader that has gone ends it by SIGPIPE first, as it ends head).
int write_repeated(char byte, unsigned long long count)
{
    std::memset(repeated, byte, sizeof repeated);
    while (count > 0) {
        const std::size_t size = count < repeat_block ? static_cast<std::size_t>(count) : repeat_block;
        const ssize_t wrote = write(1, repeated, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return 1;
        count -= static_cast<unsigned long long>(wrote);
    }
    return 0;
}

int usage()
{
    std::fprintf(stderr,
        "usage: descriptors deadline SECONDS PROGRAM [ARG...]\n"
        "       descriptors slowdown PROGRAM [ARG...]\n"
        "       descriptors nonblocking-input PROGRAM [ARG...]\n"
        "       descriptors full-output SECONDS PROGRAM [ARG...]\n"
        "       descriptors feed STEP... -- PROGRAM [ARG...]\n"
        "       descriptors repeat BYTE COUNT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "idle") == 0)
        return 0;
    if (argc == 4 && std::strcmp(argv[1], "repeat") == 0 && std::strlen(argv[2]) == 1)
        return write_repeated(argv[2][0], std::strtoull(argv[3], nullptr, 10));
    if (argc >= 3 && std::strcmp(argv[1], "nonblocking-input") == 0) {
        if (!set_nonblocking(0))
            return fail("fcntl");
        execvp(argv[2], argv + 2);
        return fail(argv[2]);
    }
    hold_child_ends();  // every other way starts PROGRAM as a child
    if (argc >= 4 && std::strcmp(argv[1], "deadline") == 0)
        return run_within(std::atof(argv[2]), argv + 3);
    if (argc >= 3 && std::strcmp(argv[1], "slowdown") == 0)
        return print_slowdown(argv + 2);
    if (argc >= 4 && std::strcmp(argv[1], "full-output") == 0)
        return run_with_full_output(std::atof(argv[2]), argv + 3);
    if (argc >= 3 && std::strcmp(argv[1], "feed") == 0) {
        int end = 2;
        while (end < argc && std::strcmp(argv[end], "--") != 0)
            ++end;
        if (end + 1 >= argc)
            return usage();
        argv[end] = nullptr;  // the steps end here; the program starts after
        return run_fed(argv + 2, argv + end + 1);
    }
    return usage();
}
