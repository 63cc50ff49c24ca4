// Opening a workbook by its content and saving sheets as text. Every save writes a locked
// temporary beside the target and renames it into place only once the whole text is written and
// closed, so a failed or killed save never leaves a half text under the target's name.
#include "sheets/Workbook.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "base/PartFile.h"
#include "sheets/Messages.h"
#include "sheets/TextOutput.h"
#include "sheets/TextWriter.h"
#include "sheets/calc/CalcBook.h"

namespace sheets {

std::optional<FileFormat> fileFormatOf(std::int64_t number)
{
    switch (number) {
    case static_cast<int>(FileFormat::CurrentPlatformText):
    case static_cast<int>(FileFormat::Csv):
    case static_cast<int>(FileFormat::UnicodeText):
    case static_cast<int>(FileFormat::CsvUtf8):
        return static_cast<FileFormat>(number);
    default:
        return std::nullopt;
    }
}

Workbook::Workbook(std::string path, std::unique_ptr<BookReader> reader)
    : path_(std::move(path)), reader_(std::move(reader))
{}

std::unique_ptr<Workbook> Workbook::open(const std::string& path, const OpenOptions& options)
{
    auto reader = openBook(path, options);
    std::unique_ptr<Workbook> book(new Workbook(path, std::move(reader)));
    book->options_ = options;
    // Calculation as the application does it on open: every formula when the workbook asks
    // for it (or the caller always wants it); otherwise only once a formula turns up that has
    // no stored value, so that workbooks with their values stream as they always did.
    if (options.recalc != Recalc::Never) {
        if (const BookCalcInfo* info = book->reader_->calcInfo()) {
            if (options.recalc == Recalc::Always || info->fullCalcOnLoad) {
                book->calculate();
            } else {
                book->watch_ = true;
            }
        }
    }
    return book;
}

void Workbook::calculate()
{
    watch_ = false;
    const double now = calc::CalcBook::nowSerial(reader_->dateSystem());
    auto calculated = std::make_unique<calc::CalcBook>(std::move(reader_), path_, options_.recalc,
                                                       options_.calcMemoryLimit, now);
    calc_ = calculated.get();
    reader_ = std::move(calculated);
}

const calc::CalcReport* Workbook::calculationReport()
{
    return calc_ != nullptr ? &calc_->report() : nullptr;
}

std::vector<std::size_t> Workbook::visibleWorksheets() const
{
    std::vector<std::size_t> out;
    const auto& all = sheets();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].visibility == Visibility::Visible && all[i].kind == SheetKind::Worksheet) {
            out.push_back(i);
        }
    }
    return out;
}

Error Workbook::noSuchSheet(std::int64_t number) const
{
    return Error(msg::noSuchSheet(number, sheetCount()));
}

void Workbook::saveSheetAsText(std::size_t index, const std::string& target,
                               const TextOptions& options)
{
    if (index >= sheetCount()) {
        throw noSuchSheet(static_cast<std::int64_t>(index) + 1);
    }
    const std::size_t one[] = {index};
    saveTo(target, one, options);
}

void Workbook::saveAsText(const std::string& target, const TextOptions& options)
{
    const auto visible = visibleWorksheets();
    saveTo(target, visible, options);
}

void Workbook::writeText(std::span<const std::size_t> indices, int fd,
                         const std::string& displayName, const TextOptions& options)
{
    for (const std::size_t index : indices) {
        if (index >= sheetCount()) {
            throw noSuchSheet(static_cast<std::int64_t>(index) + 1);
        }
    }
    // The formats of other platforms say what they are with a byte-order mark, as the
    // application writes them: U+FEFF, which the conversion to UTF-16 LE makes FF FE.
    std::string charset = options.charset;
    bool mark = false;
    if (options.format == FileFormat::UnicodeText) {
        charset = "UTF-16LE";
        mark = true;
    } else if (options.format == FileFormat::CsvUtf8) {
        charset = "UTF-8";
        mark = true;
    }
    const char separator =
        options.format == FileFormat::Csv || options.format == FileFormat::CsvUtf8 ? ',' : '\t';
    TextOutput out(fd, displayName, charset);
    if (mark) {
        out.buffer() += "\xEF\xBB\xBF";
    }
    if (indices.empty()) {
        out.buffer() += '\n'; // nothing to write is written as an empty sheet
    }
    const std::uint64_t start = out.position();
    for (;;) {
        try {
            BookTextBudget budget = bookTextBudget(*reader_, indices, path_);
            for (std::size_t i = 0; i < indices.size(); ++i) {
                if (i > 0) {
                    out.buffer() += "\f\n";
                }
                writeSheetText(*reader_, indices[i], out, path_, separator, &budget, watch_);
            }
            break;
        } catch (const NeedsCalculation&) {
            // A formula without a value: what was written so far goes, and the workbook is
            // written again, calculated.
            out.rewind(start);
            calculate();
        }
    }
    out.flush();
}

void Workbook::saveTo(const std::string& target, std::span<const std::size_t> indices,
                      const TextOptions& options)
{
    if (target.empty()) {
        throw Error(msg::cannotWrite(target, "no file name was given"));
    }
    // The workbook is only ever read: a target that is the workbook itself is refused before
    // anything could replace it.
    struct stat source {};
    struct stat existing {};
    if (::stat(path_.c_str(), &source) == 0 && ::stat(target.c_str(), &existing) == 0 &&
        source.st_dev == existing.st_dev && source.st_ino == existing.st_ino) {
        throw Error(msg::cannotWrite(target, "it is the workbook being converted"));
    }

    std::string temporary;
    int fd = base::createPartFile(target, &temporary);
    if (fd < 0) {
        throw Error(msg::cannotWrite(target, msg::systemReason(errno)));
    }
    // The lock on the temporary is what tells another process's writer of the same target that
    // it is in use, not left over: it must hold until the rename, or that writer sweeps the
    // temporary away under this one. A second descriptor of the same open file keeps it while
    // the first is closed, whose close still reports a write that failed (NFS reports there).
    int holder = -1;
    try {
        writeText(indices, fd, target, options);
        holder = ::dup(fd);
        if (holder < 0) {
            throw Error(msg::cannotWrite(target, msg::systemReason(errno)));
        }
        if (::close(fd) != 0) {
            fd = -1;
            throw Error(msg::cannotWrite(target, msg::systemReason(errno)));
        }
        fd = -1;
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            throw Error(msg::cannotWrite(target, msg::systemReason(errno)));
        }
        ::close(holder);
    } catch (...) {
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(temporary.c_str());
        if (holder >= 0) {
            ::close(holder);
        }
        throw;
    }
}

} // namespace sheets
