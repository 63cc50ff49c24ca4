// tabulix-bench-xlsb [--runs N] FOLDER|FILE.xlsb...
//
// Times the engine on binary workbooks (.xlsb) against the .xlsx of the same data: each .xlsb
// (a folder stands for the .xlsb files in it) beside an .xlsx of the same name. Both are opened
// and their active sheet saved as text, as the converter does, each set in a process of its
// own, the two sets taking turns run by run; the best wall and processor time of N runs
// (default 3) count. Before timing, the two texts of every pair must be the same: a reader that
// skips cells is not timed as fast.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChildTiming.h"
#include "WorkbookFiles.h"

namespace {

using bench::Measure;

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::uint64_t totalSize(const std::vector<std::string>& files)
{
    std::uint64_t bytes = 0;
    for (const auto& file : files) {
        struct stat info {};
        if (stat(file.c_str(), &info) == 0) {
            bytes += static_cast<std::uint64_t>(info.st_size);
        }
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    std::vector<std::string> xlsb;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            bench::addFiles("tabulix-bench-xlsb", arg, ".xlsb", xlsb);
        }
    }
    if (xlsb.empty()) {
        std::fputs("usage: tabulix-bench-xlsb [--runs N] FOLDER|FILE.xlsb...\n", stderr);
        return 2;
    }
    std::vector<std::string> xlsx;
    for (const auto& file : xlsb) {
        xlsx.push_back(file.substr(0, file.size() - 1) + "x");
    }

    char folderTemplate[] = "/tmp/tabulix-bench-xlsb-XXXXXX";
    const std::string out = mkdtemp(folderTemplate);
    const std::string outX = out + "/x";
    const std::string outB = out + "/b";
    mkdir(outX.c_str(), 0700);
    mkdir(outB.c_str(), 0700);

    // The same text from both, or nothing is timed.
    int status = 0;
    try {
        bench::saveActiveSheets(xlsx, outX);
        bench::saveActiveSheets(xlsb, outB);
        for (std::size_t i = 0; i < xlsb.size(); ++i) {
            const std::string name = "/" + std::to_string(i) + ".txt";
            if (slurp(outX + name) != slurp(outB + name)) {
                std::fprintf(stderr, "tabulix-bench-xlsb: %s and its .xlsx give different text\n",
                             xlsb[i].c_str());
                status = 1;
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tabulix-bench-xlsb: %s\n", error.what());
        status = 1;
    }

    Measure bestX, bestB;
    bestX.seconds = bestX.cpu = bestB.seconds = bestB.cpu = 1e300;
    for (int run = 0; status == 0 && run < runs; ++run) {
        for (Measure* m : {&bestX, &bestB}) {
            const bool binary = m == &bestB;
            const Measure one = bench::inChild(
                [&] { bench::saveActiveSheets(binary ? xlsb : xlsx, binary ? outB : outX); });
            m->failed = m->failed || one.failed;
            m->seconds = std::min(m->seconds, one.seconds);
            m->cpu = std::min(m->cpu, one.cpu);
            m->peakKb = std::max(m->peakKb, one.peakKb);
        }
    }
    if (status == 0) {
        std::printf("%zu pair(s): %.1f MB of .xlsx, %.1f MB of .xlsb\n", xlsb.size(),
                    static_cast<double>(totalSize(xlsx)) / 1e6,
                    static_cast<double>(totalSize(xlsb)) / 1e6);
        bench::print(".xlsx (open + save sheet as text):", bestX, runs);
        bench::print(".xlsb (open + save sheet as text):", bestB, runs);
        std::printf(".xlsb / .xlsx: wall %.2f, cpu %.2f\n", bestB.seconds / bestX.seconds,
                    bestB.cpu / bestX.cpu);
        status = bestX.failed || bestB.failed ? 1 : 0;
    }
    for (std::size_t i = 0; i < xlsb.size(); ++i) {
        std::remove((outX + "/" + std::to_string(i) + ".txt").c_str());
        std::remove((outB + "/" + std::to_string(i) + ".txt").c_str());
    }
    rmdir(outX.c_str());
    rmdir(outB.c_str());
    rmdir(out.c_str());
    return status;
}
