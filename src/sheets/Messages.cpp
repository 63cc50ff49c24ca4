/*
 * Builds the engine's messages as plain strings: each function fills a fixed English sentence with
 * paths from quoted() and counts from grouped(), and several reuse cannotOpen or damaged so that
 * their openings match. The helpers at the end turn an errno value into a reason that reads well
 * after a colon.
 */
#include "sheets/Messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sheets::msg {

namespace {

// Wraps the path in double quotes as it stands; quotes or newlines inside it are not escaped.
std::string quoted(std::string_view path)
{
    std::string out;
    out.reserve(path.size() + 2);
    out += '"';
    out += path;
    out += '"';
    return out;
}

// 1234567 -> "1,234,567"
std::string grouped(std::uint64_t n)
{
    std::string digits = std::to_string(n);
    // Commas go in from the right, so the positions still to the left stay valid: 1234567 takes
    // one at 4 (1234,567), then at 1 (1,234,567), and the next position, -2, ends the loop.
    // Numbers under four digits get none.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), 1, ',');
    }
    return digits;
}

} // namespace

std::string cannotOpen(std::string_view path, std::string_view reason)
{
    return "Cannot open " + quoted(path) + ": " + std::string(reason);
}

std::string notAWorkbook(std::string_view path, std::string_view what)
{
    return cannotOpen(path, "it is " + std::string(what) + ", not a workbook");
}

std::string damaged(std::string_view path, std::string_view where, std::string_view detail)
{
    std::string out = "The workbook " + quoted(path) + " is damaged: ";
    // An empty where leaves no stray colon: the message runs straight from "is damaged: " to the
    // detail.
    if (!where.empty()) {
        out += where;
        out += ": ";
    }
    out += detail;
    return out;
}

std::string damagedAt(std::string_view path, std::string_view part, std::uint64_t line,
                      std::string_view detail)
{
    return damaged(path, std::string(part) + ", line " + std::to_string(line), detail);
}

std::string notARegularFile(std::string_view path)
{
    return cannotOpen(path, "it is not a regular file");
}

std::string passwordProtected(std::string_view path)
{
    return "The workbook " + quoted(path) + " is protected by a password";
}

std::string cannotWrite(std::string_view path, std::string_view reason)
{
    return "Cannot write " + quoted(path) + ": " + std::string(reason);
}

std::string sheetTooLarge(std::string_view path, std::string_view sheet, std::string_view range,
                          std::uint64_t sheetSize, std::uint64_t limit)
{
    char mib[32];
    // The limit is in bytes and shows in MiB with one decimal, so 1,572,864 reads 1.5. The
    // bracketed formula is fixed wording; only the sheet's byte count in it comes from the
    // arguments.
    std::snprintf(mib, sizeof mib, "%.1f", static_cast<double>(limit) / (1024.0 * 1024.0));
    return "The sheet " + quoted(sheet) + " of " + quoted(path) +
           " is too large to write as text: its used range " + std::string(range) +
           " makes more than " + mib + " MiB of text (64 times the sheet's " + grouped(sheetSize) +
           " bytes in the workbook plus 64 MiB)";
}

std::string calculationTooLarge(std::string_view path, std::uint64_t limit)
{
    // The shift truncates to whole MiB: a limit of 2^31 bytes reads 2,048, and anything under 1
    // MiB reads 0.
    return "The workbook " + quoted(path) + " is too large to calculate: its cells and formulas " +
           "take more than " + grouped(limit >> 20) + " MiB (the CalcMemoryMB setting)";
}

std::string notCalculated(std::string_view path, std::uint64_t count, std::string_view firstCell,
                          std::string_view reason, std::uint64_t leftEmpty)
{
    std::string out = quoted(path) + ": " + grouped(count) +
                      (count == 1 ? " formula could not be calculated ("
                                  : " formulas could not be calculated (the first, ") +
                      std::string(firstCell) + ": " + std::string(reason) + ")";
    // The clause on cells written empty is added only when leftEmpty is above 0.
    if (leftEmpty > 0) {
        out += "; " + grouped(leftEmpty) + (count == 1 ? " has" : " of them have") +
               " no stored value and " + (leftEmpty == 1 ? "is" : "are") + " written empty";
    }
    return out;
}

std::string bookTooLarge(std::string_view path, std::string_view sheet, std::uint64_t fileSize,
                         std::uint64_t limit)
{
    char mib[32];
    std::snprintf(mib, sizeof mib, "%.1f", static_cast<double>(limit) / (1024.0 * 1024.0));
    return "The workbook " + quoted(path) + " is too large to write as text: with the sheet " +
           quoted(sheet) + " its sheets make more than " + mib + " MiB of text (64 times the " +
           "workbook's " + grouped(fileSize) +
           " bytes plus 64 MiB, or what its largest sheet may make on its own)";
}

std::string spinCountTooHigh(std::string_view path, std::uint32_t spinCount, std::string_view hash,
                             std::uint32_t limit)
{
    return cannotOpen(path, "its password is to be hashed " + grouped(spinCount) + " times with " +
                                std::string(hash) + ", more than the " + grouped(limit) +
                                " times this program hashes with " + std::string(hash));
}

std::string tooManyAttributes(std::size_t limit)
{
    // A detail for damaged rather than a whole message, so it names no file and starts in lower
    // case; the limit is not grouped.
    return "an element has more than " + std::to_string(limit) + " attributes";
}

std::string noSuchSheet(std::int64_t number, std::size_t count)
{
    return "Sheet " + std::to_string(number) + " does not exist: the workbook has " +
           std::to_string(count) + (count == 1 ? " sheet" : " sheets");
}

std::string lowerFirst(std::string text)
{
    // Only an ASCII capital as the first byte is lowered; any other first character is left as it
    // is, and an empty text comes back empty.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

std::string systemReason(int error)
{
    return lowerFirst(std::strerror(error));
}

std::string openFailure(int error)
{
    // A missing file gets the shorter "no such file"; every other errno value takes strerror's
    // text through systemReason.
    return error == ENOENT ? std::string("no such file") : systemReason(error);
}

} // namespace sheets::msg
