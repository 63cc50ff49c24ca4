#pragma once

// The file the fuzz targets write sheets' text to: in memory, emptied for every input; and the
// pass that the package readers' targets make over a workbook, every sheet written as text.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "sheets/BookReader.h"
#include "sheets/Error.h"
#include "sheets/TextOutput.h"
#include "sheets/TextWriter.h"
#include "sheets/xlsx/XlsxReader.h"

namespace fuzzing {

// A tiny sheet can ask for a huge text (a value in A1 and one in XFD1048576): the output is
// capped by the file-size limit, past which a write fails like a full disk.
inline int outputFile(const char* name)
{
    static const int fd = [name] {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {
            64U << 20, 64U << 20
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return ::memfd_create(name, 0);
    }();
    ::ftruncate(fd, 0);
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

// Opens the package in memory and writes its first 16 sheets as text; what the reader refuses
// is an answer, not a finding.
inline void writePackageSheets(const std::uint8_t* data, std::size_t size, const char* name,
                               const char* outputName)
{
    try {
        auto book = sheets::xlsx::openMemory(data, size, name, {});
        for (std::size_t i = 0; i < book->sheets().size() && i < 16; ++i) {
            try {
                sheets::TextOutput out(outputFile(outputName), "fuzz.txt", "UTF-8");
                sheets::writeSheetText(*book, i, out);
                out.flush();
            } catch (const sheets::Error&) {
            }
        }
    } catch (const sheets::Error&) {
    }
}

// The input cut at NUL bytes into as many parts as there are, each replacing the default it
// stands for; parts the input lacks keep their defaults.
inline void splitParts(std::string_view input, std::span<std::string> parts)
{
    for (std::size_t i = 0; i < parts.size() && !input.empty(); ++i) {
        const std::size_t cut = input.find('\0');
        parts[i] = std::string(input.substr(0, cut));
        input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    }
}

// A zip input as it is, any other made into a package by packageOf; then every sheet as text.
template <class Make>
void writeInputSheets(const std::uint8_t* data, std::size_t size, Make packageOf, const char* name,
                      const char* outputName)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string package;
    if (input.substr(0, 2) != "PK") {
        package = packageOf(input);
        data = reinterpret_cast<const std::uint8_t*>(package.data());
        size = package.size();
    }
    writePackageSheets(data, size, name, outputName);
}

} // namespace fuzzing
