#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "sheets/xls/Text.h"
#include "sheets/xlsb/RecordStream.h"

// The fields of one BIFF12 record, read front to back: little-endian integers, doubles and the
// length-prefixed UTF-16 strings (XLWideString). A field that would reach past the record's end
// makes the record damaged, whatever length a string claims.
namespace sheets::xlsb {

class Fields {
public:
    explicit Fields(const Record& record)
        : data_(record.data), offset_(record.offset), type_(record.type)
    {}

    std::size_t left() const { return data_.size() - at_; }
    bool has(std::size_t n) const { return left() >= n; }

    std::uint8_t u8() { return take(1)[0]; }
    std::uint16_t u16()
    {
        const std::uint8_t* p = take(2);
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
    std::uint32_t u32()
    {
        const std::uint8_t* p = take(4);
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    double f64()
    {
        const std::uint8_t* p = take(8);
        std::uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) {
            bits = (bits << 8) | p[i];
        }
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    void skip(std::size_t n) { take(n); }
    // The next n bytes as they are.
    std::span<const std::uint8_t> bytes(std::size_t n) { return {take(n), n}; }

    // An XLWideString appended to out as UTF-8; a half surrogate becomes U+FFFD.
    void wideString(std::string& out)
    {
        const std::uint32_t units = u32();
        if (units > left() / 2) {
            fail("a string of " + std::to_string(units) + " characters is longer than its record");
        }
        char16_t pending = 0;
        xls::appendUtf16(out, take(std::size_t{units} * 2), units, pending);
        xls::finishUtf16(out, pending);
    }
    // An XLNullableWideString: 0xFFFFFFFF characters is no string at all.
    void nullableWideString(std::string& out)
    {
        if (has(4) && peek32() == 0xFFFFFFFFU) {
            skip(4);
            return;
        }
        wideString(out);
    }

    [[noreturn]] void fail(std::string detail) const
    {
        throw DamagedRecords{offset_, std::move(detail)};
    }

private:
    std::uint32_t peek32() const
    {
        const std::uint8_t* p = data_.data() + at_;
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    const std::uint8_t* take(std::size_t n)
    {
        if (!has(n)) {
            fail("a record of type " + std::to_string(type_) + " is too short");
        }
        const std::uint8_t* p = data_.data() + at_;
        at_ += n;
        return p;
    }

    std::span<const std::uint8_t> data_;
    std::uint64_t offset_;
    std::size_t at_ = 0;
    std::uint16_t type_ = 0;
};

} // namespace sheets::xlsb
