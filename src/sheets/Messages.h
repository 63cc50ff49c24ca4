#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The wording of the engine's messages, kept in one place so that both readers and the writer
// speak alike. Every message names the file it is about.
namespace sheets::msg {

// Cannot open "book.xlsx": <reason>
std::string cannotOpen(std::string_view path, std::string_view reason);

// Cannot open "book.xlsx": it is <what>, not a workbook
std::string notAWorkbook(std::string_view path, std::string_view what);

// The workbook "book.xlsx" is damaged: <where>: <detail>   (where may be empty)
std::string damaged(std::string_view path, std::string_view where, std::string_view detail);

// The workbook "book.xlsx" is damaged: <part>, line <n>: <detail>
std::string damagedAt(std::string_view path, std::string_view part, std::uint64_t line,
                      std::string_view detail);

// Cannot open "pipe.xls": it is not a regular file (a named pipe, a device, a socket: never
// read, since reading one may wait for ever or have effects of its own)
std::string notARegularFile(std::string_view path);

// The workbook "book.xls" is protected by a password
std::string passwordProtected(std::string_view path);

// Cannot write "out.txt": <reason>
std::string cannotWrite(std::string_view path, std::string_view reason);

// The sheet "Big" of "book.xlsx" is too large to write as text: its used range A1:XFD1048576
// makes more than 64.1 MiB of text (64 times the sheet's 2,048 bytes in the workbook plus
// 64 MiB)
std::string sheetTooLarge(std::string_view path, std::string_view sheet, std::string_view range,
                          std::uint64_t sheetSize, std::uint64_t limit);

// The workbook "book.xlsx" is too large to calculate: its cells and formulas take more than
// 2,048 MiB (the CalcMemoryMB setting)
std::string calculationTooLarge(std::string_view path, std::uint64_t limit);

// "book.xlsx": 3 formulas could not be calculated (the first, Sheet1!B2: it uses FOO, which this
// converter does not calculate); 1 of them has no stored value and is written empty
std::string notCalculated(std::string_view path, std::uint64_t count, std::string_view firstCell,
                          std::string_view reason, std::uint64_t leftEmpty);

// The workbook "book.xlsx" is too large to write as text: with the sheet "S3" its sheets make
// more than 64.1 MiB of text (64 times the workbook's 1,536 bytes plus 64 MiB, or what its
// largest sheet may make on its own)
std::string bookTooLarge(std::string_view path, std::string_view sheet, std::uint64_t fileSize,
                         std::uint64_t limit);

// Cannot open "book.xlsx": its password is to be hashed 10,000,000 times with MD2, more than
// the 100,000 times this program hashes with MD2
std::string spinCountTooHigh(std::string_view path, std::uint32_t spinCount, std::string_view hash,
                             std::uint32_t limit);

// an element has more than 256 attributes   (a detail of damaged)
std::string tooManyAttributes(std::size_t limit);

// Sheet 5 does not exist: the workbook has 3 sheets   (number is 1-based, as users count)
std::string noSuchSheet(std::int64_t number, std::size_t count);

// A reason as it reads inside a sentence: "No such file" becomes "no such file".
std::string lowerFirst(std::string text);

// The system's text for an errno value, as a reason: "no such file or directory".
std::string systemReason(int error);

// Why a file could not be opened, as a reason: "no such file" when it is missing, otherwise
// the system's text.
std::string openFailure(int error);

} // namespace sheets::msg
