#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sheets::xlsx {
class PartStream;
}

// The record layer of the binary workbook parts (BIFF12): a record type of one or two bytes and
// a size of one to four bytes, both 7 bits to the byte with the high bit saying that another
// byte follows, then the record's data. Reads a part held in memory or one inflated chunk by
// chunk; a record never reaches past the part's declared size, so a hostile size costs nothing.
namespace sheets::xlsb {

struct Record {
    std::uint16_t type = 0;
    std::span<const std::uint8_t> data; // valid until the next call of next()
    std::uint64_t offset = 0;           // of the record's header in the part
};

// Thrown when the part's bytes are not a sequence of records; the reader names the part.
struct DamagedRecords {
    std::uint64_t offset;
    std::string detail;
};

class RecordStream {
public:
    // A whole part in memory (the bytes must outlive the stream).
    explicit RecordStream(std::string_view bytes);
    // A part inflated chunk by chunk; partSize is what its zip entry declares, which the zip
    // layer holds it to.
    RecordStream(std::unique_ptr<xlsx::PartStream> stream, std::uint64_t partSize);
    ~RecordStream();
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;

    // The next record; false at the end of the part. Throws DamagedRecords for a record cut
    // short or a header that is not one.
    bool next(Record& out);

private:
    // At least n bytes from pos_ in the buffer, unless the part ends first.
    bool fill(std::size_t n);

    std::unique_ptr<xlsx::PartStream> stream_;
    std::uint64_t partSize_ = 0;
    std::vector<std::uint8_t> buffer_; // bytes of a streamed part not yet consumed
    const std::uint8_t* data_ = nullptr;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::uint64_t consumed_ = 0; // part offset of data_[0]
    bool ended_ = false;         // the stream has given its last chunk
};

} // namespace sheets::xlsb
