#pragma once

#include <functional>

// Timing a piece of work the way the engine's benchmarks do: in a child process of its own, so
// that its peak memory is that of the work alone, best of several runs.
namespace bench {

struct Measure {
    double seconds = 0; // best wall time of the runs
    double cpu = 0;     // best user + system time of the runs (steadier on a busy machine)
    long peakKb = 0;    // largest of the runs
    bool failed = false;
};

// Runs work() in a child process; returns its wall time, processor time and peak memory. The
// work fails by throwing.
Measure inChild(const std::function<void()>& work);

// The best of `runs` such runs.
Measure best(int runs, const std::function<void()>& work);

// One line of figures: what, wall and processor time, peak memory.
void print(const char* what, const Measure& m, int runs);

} // namespace bench
