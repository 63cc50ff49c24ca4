// Feeds arbitrary bytes to the OpenDocument reader, then writes every sheet as text: the
// package's parts, the number styles and their maps, the tables with their repeats and spans,
// and the text writer's passes over them.
//
// An input that starts with a zip signature is read as it is. Any other input is split at NUL
// bytes into content.xml, styles.xml and settings.xml of a package with the spreadsheet's
// mimetype, stored uncompressed: mutations then reach the XML handlers instead of breaking
// deflate streams and checksums.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzOutput.h"
#include "StoredZip.h"

namespace {

std::string packageOf(std::string_view input)
{
    std::array<std::string, 3> parts = {
        "<office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\">"
        "<office:body><office:spreadsheet><table:table table:name=\"S\"/></office:spreadsheet>"
        "</office:body></office:document-content>",
        "<office:document-styles/>",
        "<office:document-settings/>",
    };
    fuzzing::splitParts(input, parts);
    return testing_sheets::storedZip({
        {"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
        {"content.xml", parts[0]},
        {"styles.xml", parts[1]},
        {"settings.xml", parts[2]},
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::writeInputSheets(data, size, packageOf, "fuzz.ods", "fuzz-ods-text");
    return 0;
}
