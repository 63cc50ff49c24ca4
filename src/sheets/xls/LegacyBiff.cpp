#include "sheets/xls/LegacyBiff.h"

#include <algorithm>
#include <cstring>

namespace sheets::xls {

namespace {

// The BIFF2 records that differ from their BIFF5 form.
constexpr std::uint16_t kDimensions2 = 0x0000;
constexpr std::uint16_t kBlank2 = 0x0001;
constexpr std::uint16_t kInteger2 = 0x0002;
constexpr std::uint16_t kNumber2 = 0x0003;
constexpr std::uint16_t kLabel2 = 0x0004;
constexpr std::uint16_t kBoolErr2 = 0x0005;
constexpr std::uint16_t kFormula2 = 0x0006;
constexpr std::uint16_t kString2 = 0x0007;
constexpr std::uint16_t kBof2 = 0x0009;
constexpr std::uint16_t kFormat2 = 0x001E; // BIFF2 and BIFF3
constexpr std::uint16_t kXf2 = 0x0043;
constexpr std::uint16_t kIxfe2 = 0x0044;
constexpr std::uint16_t kBof3 = 0x0209;
constexpr std::uint16_t kXf3 = 0x0243;
constexpr std::uint16_t kBof4 = 0x0409;
constexpr std::uint16_t kXf4 = 0x0443;

// A BIFF2 cell's attributes: 6 bits of XF index (63: the IXFE record before it says), then
// 6 bits of number format index.
constexpr std::size_t kAttributes = 3;
constexpr std::uint8_t kIxfeFollows = 63;

void put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

} // namespace

int LegacyBiff::versionOf(std::uint16_t bofType)
{
    switch (bofType) {
    case kBof2:
        return 2;
    case kBof3:
        return 3;
    case kBof4:
        return 4;
    default:
        return 0;
    }
}

void LegacyBiff::emit(Record& r, std::uint16_t type)
{
    r.type = type;
    r.size = static_cast<std::uint16_t>(out_.size());
    r.data = out_.data();
}

// A BIFF2 cell: row, column, attributes, then `fixed` bytes of value. The BIFF5 form has an XF
// index in place of the attributes, and `extra` zero bytes after the value.
void LegacyBiff::cell(Record& r, std::uint16_t type, std::size_t fixed, std::size_t extra)
{
    const std::uint8_t* d = r.data;
    out_.assign(6 + fixed + extra, 0);
    if (r.size < 4 + kAttributes + fixed) {
        // Too short to hold its value: pass on what there is, so the reader reports it.
        out_.resize(std::min<std::size_t>(r.size, 6));
        std::memcpy(out_.data(), d, out_.size());
        emit(r, type);
        return;
    }
    std::memcpy(out_.data(), d, 4);
    std::uint16_t xf = 0;
    if (explicitFormats()) {
        xf = d[5] & 0x3F;
    } else {
        xf = (d[4] & 0x3F) == kIxfeFollows ? ixfe_ : static_cast<std::uint16_t>(d[4] & 0x3F);
    }
    put16(out_.data() + 4, xf);
    std::memcpy(out_.data() + 6, d + 4 + kAttributes, fixed);
    emit(r, type);
}

void LegacyBiff::translate(Record& r)
{
    const std::uint8_t* d = r.data;
    switch (r.type) {
    case kBof2:
    case kBof3:
    case kBof4:
        // The same version and sheet type fields; the stream starts again here.
        r.type = rec::Bof;
        formats_ = 0;
        return;
    case kFormat2:
    case rec::Format: {
        // BIFF2 and BIFF3: the string alone; BIFF4: two unused bytes first. BIFF5 has the
        // format's index there; in these versions it is the record's place in the stream.
        const std::size_t skip = r.type == rec::Format ? 2 : 0;
        if (r.size < skip + 1) {
            return;
        }
        const std::size_t cch = std::min<std::size_t>(d[skip], r.size - skip - 1u);
        out_.resize(3 + cch);
        put16(out_.data(), formats_++);
        out_[2] = static_cast<std::uint8_t>(cch);
        std::memcpy(out_.data() + 3, d + skip + 1, cch);
        emit(r, rec::Format);
        return;
    }
    case kXf2:
    case kXf3:
    case kXf4: {
        // Only the number format matters here: BIFF2 keeps it in the third byte with two flags,
        // BIFF3 and BIFF4 in the second.
        xfRecords_ = true;
        const std::size_t at = r.type == kXf2 ? 2 : 1;
        out_.assign(4, 0);
        if (r.size > at) {
            put16(out_.data() + 2, r.type == kXf2 ? d[at] & 0x3F : d[at]);
        }
        emit(r, rec::Xf);
        return;
    }
    default:
        break;
    }
    if (version_ != 2) {
        // BIFF3 and BIFF4 cells are laid out as in BIFF5 already.
        return;
    }
    switch (r.type) {
    case kIxfe2:
        ixfe_ = r.size >= 2 ? le16(d) : 0;
        return;
    case kDimensions2:
        out_.assign(d, d + std::min<std::size_t>(r.size, 8));
        out_.resize(10, 0);
        emit(r, rec::Dimensions);
        return;
    case kBlank2:
        cell(r, rec::Blank, 0, 0);
        return;
    case kInteger2: {
        if (r.size < 4 + kAttributes + 2) {
            cell(r, rec::Number, 2, 6);
            return;
        }
        const std::uint16_t value = le16(d + 4 + kAttributes);
        cell(r, rec::Number, 0, 8);
        const double number = value;
        std::uint64_t bits = 0;
        std::memcpy(&bits, &number, sizeof bits);
        for (int i = 0; i < 8; ++i) {
            out_[6 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
        }
        return;
    }
    case kNumber2:
        cell(r, rec::Number, 8, 0);
        return;
    case kBoolErr2:
        cell(r, rec::BoolErr, 2, 0);
        return;
    case kFormula2:
        // The cached result; the BIFF5 form's option flags and cache field stay zero, and the
        // formula's tokens are not needed.
        cell(r, rec::Formula, 8, 6);
        return;
    case kLabel2: {
        // One byte of length where BIFF5 has two.
        constexpr std::size_t head = 4 + kAttributes;
        if (r.size < head + 1) {
            cell(r, rec::Label, 1, 0);
            return;
        }
        const std::size_t cch = std::min<std::size_t>(d[head], r.size - head - 1u);
        cell(r, rec::Label, 0, 2 + cch);
        put16(out_.data() + 6, static_cast<std::uint16_t>(cch));
        std::memcpy(out_.data() + 8, d + head + 1, cch);
        return;
    }
    case kString2: {
        const std::size_t cch = r.size == 0 ? 0 : std::min<std::size_t>(d[0], r.size - 1u);
        out_.resize(2 + cch);
        put16(out_.data(), static_cast<std::uint16_t>(cch));
        std::memcpy(out_.data() + 2, d + 1, cch);
        emit(r, rec::String);
        return;
    }
    default:
        return;
    }
}

} // namespace sheets::xls
