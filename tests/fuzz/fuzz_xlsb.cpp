// Feeds arbitrary bytes to the .xlsb reader, then writes every sheet as text: the record layer
// and its bounds, the workbook, styles and shared strings parts, each sheet's cell records, and
// the text writer's passes over them. Then the same package again with every formula decoded
// from its tokens and calculated: the names, links and calculation properties of the workbook
// part, shared and array formulas, and the decoded text through the formula engine.
//
// An input that starts with a zip signature is read as it is. Any other input is split at the
// four bytes "XLSB" into the parts of a one-sheet package (sheet, shared strings, styles,
// workbook), stored uncompressed with defaults for the parts it lacks: mutations then reach the
// record parsers instead of breaking deflate streams and checksums. (Record data is full of NUL
// bytes, so NUL cannot separate the parts as it does for fuzz_xlsx.)

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzOutput.h"
#include "XlsbParts.h"
#include "sheets/calc/CalcBook.h"

namespace {

using namespace testing_xlsb;

std::string packageOf(std::string_view input)
{
    std::array<std::string, 4> parts = {
        sheetPart(rowHeader(0) + record(7, cell(0) + u32(0)) + record(2, cell(1) + u32(6))),
        sharedStringsPart({"a"}),
        stylesPart({{164, "0.00"}}, {0, 164}),
        workbookPart({{"S", ""}}),
    };
    for (std::size_t i = 0; i < parts.size() && !input.empty(); ++i) {
        const std::size_t cut = input.find("XLSB");
        parts[i] = std::string(input.substr(0, cut));
        input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 4);
    }
    return package({{"S", parts[0]}}, parts[2], parts[1], parts[3]);
}

// Every sheet written with every formula calculated (Recalc 2), the moment of conversion fixed.
void writeCalculated(const std::uint8_t* data, std::size_t size)
{
    try {
        auto reader = sheets::xlsx::openMemory(data, size, "fuzz.xlsb", {});
        const std::size_t count = reader->sheets().size();
        sheets::calc::CalcBook book(std::move(reader), "fuzz.xlsb", sheets::Recalc::Always,
                                    std::uint64_t{256} << 20, 46000.5);
        for (std::size_t i = 0; i < count && i < 16; ++i) {
            try {
                sheets::TextOutput out(fuzzing::outputFile("fuzz-xlsb-calc"), "fuzz.txt", "UTF-8");
                sheets::writeSheetText(book, i, out);
                out.flush();
            } catch (const sheets::Error&) {
            }
        }
    } catch (const sheets::Error&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string bytes;
    if (input.substr(0, 2) != "PK") {
        bytes = packageOf(input);
        data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        size = bytes.size();
    }
    fuzzing::writePackageSheets(data, size, "fuzz.xlsb", "fuzz-xlsb-text");
    writeCalculated(data, size);
    return 0;
}
