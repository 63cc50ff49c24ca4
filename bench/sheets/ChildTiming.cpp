/*
 * Runs work in a forked child and measures it. The child times the work itself and sends the wall
 * seconds back through a pipe. The parent reads processor time and peak resident memory from the
 * child's usage, which wait4 reports. best repeats this, and print shows one line.
 */
#include "ChildTiming.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace bench {

Measure inChild(const std::function<void()>& work)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        // Stays -1 if work throws, which tells the parent the run failed.
        double seconds = -1;
        try {
            const auto start = std::chrono::steady_clock::now();
            work();
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
        }
        if (write(pipeFds[1], &seconds, sizeof seconds) != sizeof seconds) {
            _exit(1);
        }
        // _exit keeps the child from flushing stdio buffers it inherited from the parent.
        _exit(seconds < 0 ? 1 : 0);
    }
    close(pipeFds[1]);
    double seconds = -1;
    // A child that dies before writing gives a short read, which counts as failure.
    if (read(pipeFds[0], &seconds, sizeof seconds) != sizeof seconds) {
        seconds = -1;
    }
    close(pipeFds[0]);
    int status = 0;
    struct rusage usage {};
    // This usage covers this child alone, so ru_maxrss is the run's own peak.
    wait4(pid, &status, 0, &usage);
    Measure m;
    m.seconds = seconds;
    m.peakKb = usage.ru_maxrss;
    m.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m.failed = seconds < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    return m;
}

Measure best(int runs, const std::function<void()>& work)
{
    Measure out;
    // These start high so the first run's figures replace them; peakKb starts at 0 for the
    // maximum.
    out.seconds = 1e300;
    out.cpu = 1e300;
    for (int i = 0; i < runs; ++i) {
        const Measure m = inChild(work);
        out.failed = out.failed || m.failed;
        out.seconds = std::min(out.seconds, m.seconds);
        out.cpu = std::min(out.cpu, m.cpu);
        out.peakKb = std::max(out.peakKb, m.peakKb);
    }
    return out;
}

void print(const char* what, const Measure& m, int runs)
{
    std::printf("%-36s wall %7.3f s, cpu %7.3f s (best of %d), peak %6.1f MB%s\n", what, m.seconds,
                m.cpu, runs, static_cast<double>(m.peakKb) / 1024.0, m.failed ? "  (FAILED)" : "");
}

} // namespace bench
