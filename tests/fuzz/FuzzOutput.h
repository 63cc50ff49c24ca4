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

} // namespace fuzzing
