#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "sheets/BookReader.h"
#include "sheets/Error.h"
#include "sheets/MemoryBook.h"
#include "sheets/Messages.h"
#include "sheets/ods/OdsReader.h"
#include "sheets/xlsx/XlsxReader.h"

namespace sheets {

namespace {

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Mostly printable, no NUL: someone's text (CSV, tab-delimited, a log).
bool looksLikeText(std::string_view head)
{
    std::size_t control = 0;
    for (const char ch : head) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0) {
            return false;
        }
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') {
            ++control;
        }
    }
    return control * 100 <= head.size();
}

// What a file that is neither a zip nor a compound file is, for the message.
std::string describeOther(std::string_view head)
{
    if (startsWith(head, "%PDF")) {
        return "a PDF document";
    }
    if (startsWith(head, "{\\rtf")) {
        return "an RTF document";
    }
    if (startsWith(head, "\x1F\x8B")) {
        return "a gzip archive";
    }
    if (startsWith(head, "7z\xBC\xAF\x27\x1C")) {
        return "a 7-Zip archive";
    }
    if (startsWith(head, "Rar!")) {
        return "a RAR archive";
    }
    if (startsWith(head, "\xFF\xFE") || startsWith(head, "\xFE\xFF")) {
        return "a Unicode (UTF-16) text file";
    }
    std::string_view text = head;
    if (startsWith(text, "\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                             text.front() == '\r')) {
        text.remove_prefix(1);
    }
    const std::string lower = lowerAscii(text);
    if (lower.find("urn:schemas-microsoft-com:office:spreadsheet") != std::string::npos) {
        return "an XML Spreadsheet 2003 file (a format this converter does not read)";
    }
    if (startsWith(lower, "<!doctype html") || startsWith(lower, "<html") ||
        lower.find("<html") != std::string::npos || lower.find("<table") != std::string::npos) {
        return "an HTML page";
    }
    if (startsWith(lower, "<?xml") || startsWith(lower, "<")) {
        return "an XML file";
    }
    if (looksLikeText(head)) {
        return "a text file";
    }
    return "a file of an unknown kind";
}

enum class Container : unsigned char { Zip, Compound, Biff, Other };

// What holds the workbook, told by its first bytes.
Container containerOf(std::string_view head)
{
    if (startsWith(head, "PK\x03\x04") || startsWith(head, "PK\x05\x06") ||
        startsWith(head, "PK\x07\x08")) {
        return Container::Zip;
    }
    if (startsWith(head, std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))) {
        return Container::Compound;
    }
    // Excel 2.x to 4.x kept a bare BIFF stream: BOF record 0x0009, 0x0209 or 0x0409, whose
    // data is 4 to 16 bytes.
    if (head.size() >= 4 && (head[1] == 0x00 || head[1] == 0x02 || head[1] == 0x04) &&
        head[0] == 0x09 && head[3] == 0x00 && head[2] >= 4 && head[2] <= 16) {
        return Container::Biff;
    }
    return Container::Other;
}

// A zip package (.xlsx and its kin) from its file, or from bytes in memory when bytes is set.
std::unique_ptr<BookReader> openZip(const std::string& path,
                                    std::shared_ptr<const std::string> bytes,
                                    const OpenOptions& options)
{
    if (bytes == nullptr) {
        return xlsx::openFile(path, options);
    }
    auto reader = xlsx::openMemory(bytes->data(), bytes->size(), path, options);
    return std::make_unique<MemoryBook>(std::move(bytes), std::move(reader));
}

} // namespace

std::unique_ptr<BookReader> openBook(const std::string& path, const OpenOptions& options)
{
    // Only a regular file is ever opened: a named pipe would hold the open (and the run) until
    // some writer came, and a device or socket is no workbook and may not like being read.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        throw Error(msg::cannotOpen(path, msg::openFailure(errno)));
    }
    if (S_ISDIR(info.st_mode)) {
        throw Error(msg::cannotOpen(path, "it is a folder"));
    }
    if (!S_ISREG(info.st_mode)) {
        throw Error(msg::notARegularFile(path));
    }
    // O_NONBLOCK keeps a pipe put in the file's place since the test from holding the open;
    // the test below sees it then.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        throw Error(msg::cannotOpen(path, msg::openFailure(errno)));
    }
    char head[4096];
    ssize_t got = -1;
    int error = 0;
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (S_ISREG(info.st_mode)) {
        got = ::pread(fd, head, sizeof head, 0);
        if (got < 0) {
            error = errno;
        }
    }
    ::close(fd);
    if (error != 0) {
        throw Error(msg::cannotOpen(path, msg::systemReason(error)));
    }
    if (S_ISDIR(info.st_mode)) {
        throw Error(msg::cannotOpen(path, "it is a folder"));
    }
    if (!S_ISREG(info.st_mode)) {
        throw Error(msg::notARegularFile(path));
    }
    if (got == 0) {
        throw Error(msg::cannotOpen(path, "the file is empty"));
    }
    const std::string_view bytes(head, static_cast<std::size_t>(got));
    switch (containerOf(bytes)) {
    case Container::Zip:
        return openZip(path, nullptr, options);
    case Container::Compound:
        return openXls(path, options);
    case Container::Biff:
        return openOldBiff(path, options);
    case Container::Other:
        break;
    }
    if (ods::looksFlat(bytes)) {
        return ods::openFlat(path);
    }
    throw Error(msg::notAWorkbook(path, describeOther(bytes)));
}

std::unique_ptr<BookReader> openPackageBytes(std::string bytes, const std::string& displayPath,
                                             const OpenOptions& options)
{
    // Only a zip package can sit inside an encrypted file; anything else would be a container
    // inside a container, which no application writes.
    if (containerOf(bytes) != Container::Zip) {
        throw Error(msg::damaged(displayPath, "the encrypted package",
                                 "its decrypted content is not a zip package"));
    }
    return openZip(displayPath, std::make_shared<const std::string>(std::move(bytes)), options);
}

} // namespace sheets
