#pragma once

// Binary workbook parts (BIFF12 records) built in memory, and a package around them: workbooks
// made to measure for the .xlsb reader's tests and its fuzz target.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "StoredZip.h"

namespace testing_xlsb {

using testing_sheets::put16;
using testing_sheets::put32;

// One record: its type and size in the format's 7-bits-a-byte form, then its data.
inline std::string record(std::uint32_t type, std::string_view data = {})
{
    std::string out;
    if (type >= 0x80) {
        out += static_cast<char>((type & 0x7F) | 0x80);
        out += static_cast<char>(type >> 7);
    } else {
        out += static_cast<char>(type);
    }
    std::size_t size = data.size();
    do {
        const auto low = static_cast<unsigned char>(size & 0x7F);
        size >>= 7;
        out += static_cast<char>(size != 0 ? low | 0x80 : low);
    } while (size != 0);
    out.append(data);
    return out;
}

inline std::string u32(std::uint32_t v)
{
    std::string out;
    put32(out, v);
    return out;
}

inline std::string u16(std::uint32_t v)
{
    std::string out;
    put16(out, v);
    return out;
}

inline std::string f64(double d)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    return u32(static_cast<std::uint32_t>(bits)) + u32(static_cast<std::uint32_t>(bits >> 32));
}

// An XLWideString of ASCII or UTF-16 code units.
inline std::string wide(std::u16string_view text)
{
    std::string out = u32(static_cast<std::uint32_t>(text.size()));
    for (const char16_t c : text) {
        put16(out, c);
    }
    return out;
}

inline std::string wide(std::string_view ascii)
{
    return wide(std::u16string(ascii.begin(), ascii.end()));
}

// The Cell structure that starts every cell record: column and cell format.
inline std::string cell(std::uint32_t col, std::uint32_t xf = 0)
{
    return u32(col) + u32(xf);
}

inline std::string rowHeader(std::uint32_t row)
{
    return record(0, u32(row) + u32(0) + u16(300) + std::string(3, '\0') + u32(0));
}

// A sheet name and its part, hidden state 0, 1 or 2.
struct Sheet {
    std::string name;
    std::string part; // the sheet part's bytes
    std::uint32_t state = 0;
    std::string relType = "worksheet";
};

inline std::string workbookPart(const std::vector<Sheet>& sheets, bool date1904 = false,
                                std::uint32_t activeTab = 0)
{
    std::string out = record(131); // BrtBeginBook
    out += record(153, u32(date1904 ? 1 : 0) + u32(0) + u32(0) + wide(""));
    out += record(135) + record(158, std::string(24, '\0') + u32(activeTab) + '\0') + record(136);
    out += record(143);
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        out += record(156, u32(sheets[i].state) + u32(static_cast<std::uint32_t>(i + 1)) +
                               wide("rId" + std::to_string(i + 1)) + wide(sheets[i].name));
    }
    return out + record(144) + record(132);
}

// A styles part with these number formats (id, code) and cell formats (number format ids).
inline std::string stylesPart(const std::vector<std::pair<std::uint16_t, std::string>>& formats,
                              const std::vector<std::uint16_t>& xfs)
{
    std::string out = record(278) + record(615, u32(static_cast<std::uint32_t>(formats.size())));
    for (const auto& [id, code] : formats) {
        out += record(44, u16(id) + wide(code));
    }
    out += record(616);
    // A cell style format first, which is no cell's format.
    out += record(626, u32(1)) + record(47, u16(0xFFFF) + u16(0) + std::string(12, '\0')) +
           record(627);
    out += record(617, u32(static_cast<std::uint32_t>(xfs.size())));
    for (const std::uint16_t id : xfs) {
        out += record(47, u16(0) + u16(id) + std::string(12, '\0'));
    }
    return out + record(618) + record(279);
}

inline std::string sharedStringsPart(const std::vector<std::string>& strings)
{
    const auto n = static_cast<std::uint32_t>(strings.size());
    std::string out = record(159, u32(n) + u32(n));
    for (const auto& s : strings) {
        out += record(19, std::string(1, '\0') + wide(s));
    }
    return out + record(160);
}

// A sheet part: its records between BrtBeginSheet/BrtBeginSheetData and their ends.
inline std::string sheetPart(std::string_view data, std::string_view afterData = {})
{
    return record(129) + record(145) + std::string(data) + record(146) + std::string(afterData) +
           record(130);
}

inline constexpr const char* kRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// A stored zip holding the workbook, its relationships and content types, styles and shared
// strings when given, and the sheets.
inline std::string package(const std::vector<Sheet>& sheets, const std::string& styles = {},
                           const std::string& strings = {}, const std::string& workbook = {})
{
    std::string rels = "<Relationships>";
    std::vector<std::pair<std::string, std::string>> entries;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::string part = "worksheets/sheet" + std::to_string(i + 1) + ".bin";
        rels += "<Relationship Id=\"rId" + std::to_string(i + 1) + "\" Type=\"" + kRel +
                sheets[i].relType + "\" Target=\"" + part + "\"/>";
        entries.emplace_back("xl/" + part, sheets[i].part);
    }
    if (!styles.empty()) {
        rels += std::string("<Relationship Id=\"s\" Type=\"") + kRel +
                "styles\" Target=\"styles.bin\"/>";
        entries.emplace_back("xl/styles.bin", styles);
    }
    if (!strings.empty()) {
        rels += std::string("<Relationship Id=\"t\" Type=\"") + kRel +
                "sharedStrings\" Target=\"sharedStrings.bin\"/>";
        entries.emplace_back("xl/sharedStrings.bin", strings);
    }
    rels += "</Relationships>";
    entries.emplace_back("xl/_rels/workbook.bin.rels", rels);
    entries.emplace_back("xl/workbook.bin", workbook.empty() ? workbookPart(sheets) : workbook);
    entries.emplace_back("_rels/.rels", std::string("<Relationships><Relationship Id=\"r\" "
                                                    "Type=\"") +
                                            kRel +
                                            "officeDocument\" Target=\"xl/workbook.bin\"/>"
                                            "</Relationships>");
    entries.emplace_back(
        "[Content_Types].xml",
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"bin\" "
        "ContentType=\"application/vnd.ms-excel.sheet.binary.macroEnabled.main\"/>"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/></Types>");
    return testing_sheets::storedZip(entries);
}

} // namespace testing_xlsb
