#pragma once

#include <cstdint>
#include <vector>

#include "sheets/xls/Biff.h"

// Excel 2.x to 4.x saved a worksheet as a bare BIFF2, BIFF3 or BIFF4 stream: one substream
// holding the formats and the cells, no container. Their records are close to BIFF5's; this
// rewrites the ones that differ into their BIFF5 form as the record reader hands them out, so
// that one reader reads them all. ([MS-XLS] describes BIFF8; the older layouts are those of the
// application's earlier file format documentation.)
namespace sheets::xls {

class LegacyBiff {
public:
    // The BIFF version (2, 3 or 4) whose BOF record has this type; 0 for any other type.
    static int versionOf(std::uint16_t bofType);

    explicit LegacyBiff(int version) : version_(version) {}

    int version() const { return version_; }
    // BIFF2 cells carry their number format themselves; with no XF records in the file, the
    // rewritten cells give that format's index in place of an XF index.
    bool explicitFormats() const { return version_ == 2 && !xfRecords_; }

    // Rewrites r into its BIFF5 form; its data may then live here until the next call.
    void translate(Record& r);

private:
    void cell(Record& r, std::uint16_t type, std::size_t fixed, std::size_t extra);
    void emit(Record& r, std::uint16_t type);

    int version_;
    std::uint16_t formats_ = 0; // FORMAT records so far: they are numbered in order
    bool xfRecords_ = false;
    std::uint16_t ixfe_ = 0; // BIFF2: the XF index an IXFE record gave the next cell
    std::vector<std::uint8_t> out_;
};

} // namespace sheets::xls
