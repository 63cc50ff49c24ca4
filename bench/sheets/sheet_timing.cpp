// tabulix-bench-sheets [--runs N] [--keep DIR] FILE|FOLDER...
//
// Times the engine against its floor on the same workbooks, each in a process of its own so
// that the peak memory is that of the work alone:
//   floor:  inflate the largest worksheet part and scan it with expat doing nothing else;
//   engine: open the workbook and save its active sheet as text, as the converter does.
// A folder stands for the .xlsx files in it. Prints the best wall time of N runs (default 3),
// the peak resident memory and the ratio engine / floor.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ChildTiming.h"
#include "Floor.h"
#include "WorkbookFiles.h"

namespace {

using bench::best;
using bench::Measure;
using bench::print;

} // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    std::string keep;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--keep" && i + 1 < argc) {
            keep = argv[++i];
        } else {
            bench::addFiles("tabulix-bench-sheets", arg, ".xlsx", files);
        }
    }
    if (files.empty()) {
        std::fputs("usage: tabulix-bench-sheets [--runs N] [--keep DIR] FILE|FOLDER...\n", stderr);
        return 2;
    }

    std::vector<std::string> parts;
    parts.reserve(files.size());
    for (const auto& file : files) {
        parts.push_back(bench::largestSheetPart(file));
    }
    char folderTemplate[] = "/tmp/tabulix-bench-XXXXXX";
    const std::string out = keep.empty() ? std::string(mkdtemp(folderTemplate)) : keep;

    std::uint64_t bytes = 0;
    const Measure floor = best(runs, [&] {
        for (std::size_t i = 0; i < files.size(); ++i) {
            bench::runFloor(files[i], parts[i]);
        }
    });
    for (std::size_t i = 0; i < files.size(); ++i) {
        bytes += bench::runFloor(files[i], parts[i]).bytes;
    }
    const Measure engine = best(runs, [&] { bench::saveActiveSheets(files, out); });

    std::printf("%zu workbook(s), %.1f MB of sheet XML\n", files.size(),
                static_cast<double>(bytes) / 1e6);
    print("floor (inflate + expat scan):", floor, runs);
    print("engine (open + save sheet as text):", engine, runs);
    std::printf("engine / floor: wall %.2f, cpu %.2f\n", engine.seconds / floor.seconds,
                engine.cpu / floor.cpu);
    if (keep.empty()) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::remove((out + "/" + std::to_string(i) + ".txt").c_str());
        }
        rmdir(out.c_str());
    }
    return floor.failed || engine.failed ? 1 : 0;
}
