// Feeds arbitrary bytes to the xlsx reader, then writes every sheet as text: the zip layer and
// its size limits, the relationships and content types, the workbook, styles and shared
// strings, each sheet part, and the text writer's passes over them.
//
// An input that starts with a zip signature is read as it is. Any other input is split at NUL
// bytes into the parts of a one-sheet package (sheet, shared strings, styles, workbook, its
// relationships), stored uncompressed with defaults for the parts it lacks: mutations then
// reach the XML parsers instead of breaking deflate streams and checksums.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzOutput.h"
#include "StoredZip.h"

namespace {

constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string packageOf(std::string_view input)
{
    std::array<std::string, 5> parts = {
        "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"
        "</worksheet>",
        "<sst><si><t>a</t></si></sst>",
        "<styleSheet><cellXfs><xf numFmtId=\"0\"/></cellXfs></styleSheet>",
        "<workbook "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships\"><sheets><sheet name=\"S\" r:id=\"w\"/></sheets></workbook>",
        std::string("<Relationships><Relationship Id=\"w\" Type=\"") + kRel +
            "worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"s\" Type=\"" + kRel +
            "sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"y\" Type=\"" + kRel +
            "styles\" Target=\"styles.xml\"/></Relationships>",
    };
    fuzzing::splitParts(input, parts);
    return testing_sheets::storedZip({
        {"_rels/.rels", std::string("<Relationships><Relationship Id=\"r\" Type=\"") + kRel +
                            "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", parts[0]},
        {"xl/sharedStrings.xml", parts[1]},
        {"xl/styles.xml", parts[2]},
        {"xl/workbook.xml", parts[3]},
        {"xl/_rels/workbook.xml.rels", parts[4]},
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::writeInputSheets(data, size, packageOf, "fuzz.xlsx", "fuzz-xlsx-text");
    return 0;
}
