/*
 * Splits a binary workbook part into records, reading either bytes held in memory or chunks
 * inflated from a zip stream. For memory, data_ points at the caller's bytes and ended_ starts
 * true, so fill() never asks for more. For a stream, fill() drops the consumed prefix of buffer_
 * and appends chunks, while consumed_ keeps each Record::offset measured from the start of the
 * part. next() decodes the variable-length type and size, checks the size against partSize_ before
 * buffering anything, and then moves pos_ past the record.
 */
#include "sheets/xlsb/RecordStream.h"

#include "sheets/xlsx/ZipPackage.h"

namespace sheets::xlsb {

RecordStream::RecordStream(std::string_view bytes)
    : partSize_(bytes.size()), data_(reinterpret_cast<const std::uint8_t*>(bytes.data())),
      end_(bytes.size()), ended_(true)
{}

RecordStream::RecordStream(std::unique_ptr<xlsx::PartStream> stream, std::uint64_t partSize)
    : stream_(std::move(stream)), partSize_(partSize)
{}

RecordStream::~RecordStream() = default;

bool RecordStream::fill(std::size_t n)
{
    if (end_ - pos_ >= n) {
        return true;
    }
    if (ended_) {
        return false;
    }
    // Keep the unread tail, then append chunks until n bytes are there.
    if (pos_ > 0) {
        // Dropping the consumed prefix moves the bytes that the previous Record's span pointed at,
        // which is why a record's data lasts only until the next call of next(); consumed_ grows
        // by the same amount, so offsets stay absolute.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos_));
        consumed_ += pos_;
        pos_ = 0;
    }
    while (buffer_.size() < n) {
        const std::span<const char> chunk = stream_->next();
        if (chunk.empty()) {
            ended_ = true;
            break;
        }
        buffer_.insert(buffer_.end(), reinterpret_cast<const std::uint8_t*>(chunk.data()),
                       reinterpret_cast<const std::uint8_t*>(chunk.data()) + chunk.size());
    }
    // insert may have reallocated buffer_, so data_ has to be taken again after the loop.
    data_ = buffer_.data();
    end_ = buffer_.size();
    return end_ - pos_ >= n;
}

bool RecordStream::next(Record& out)
{
    // The longest header: two bytes of type, four of size.
    fill(6);
    // The result of fill(6) is ignored because the last record can be shorter than six bytes; each
    // header byte below is checked against end_ instead, and no bytes at all means the part ended
    // cleanly.
    if (pos_ == end_) {
        return false;
    }
    const std::uint64_t offset = consumed_ + pos_;
    std::size_t at = pos_;
    std::uint32_t type = data_[at++];
    // A set high bit means a second type byte follows: for 0x81 0x01 the type is 0x01 | (1 << 7) =
    // 129. Two bytes give at most 14 bits, so the uint16_t cast below loses nothing.
    if ((type & 0x80) != 0) {
        if (at == end_) {
            throw DamagedRecords{offset, "the last record is cut short"};
        }
        const std::uint8_t second = data_[at++];
        if ((second & 0x80) != 0) {
            throw DamagedRecords{offset, "a record's type takes more than two bytes"};
        }
        type = (type & 0x7F) | (static_cast<std::uint32_t>(second) << 7);
    }
    std::uint32_t size = 0;
    // The size is 7 bits per byte, low bits first: 0x85 0x02 gives 5 | (2 << 7) = 261. A
    // continuation bit on the fourth byte (shift 21) throws, so a size never exceeds 28 bits.
    for (int shift = 0;; shift += 7) {
        if (at == end_) {
            throw DamagedRecords{offset, "the last record is cut short"};
        }
        const std::uint8_t byte = data_[at++];
        size |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) {
            break;
        }
        if (shift == 21) {
            throw DamagedRecords{offset, "a record's size takes more than four bytes"};
        }
    }
    const std::size_t header = at - pos_;
    // Whatever the size says, the record must lie inside the part.
    if (offset + header > partSize_ || size > partSize_ - (offset + header)) {
        throw DamagedRecords{offset, "a record of " + std::to_string(size) +
                                         " bytes reaches past the end of the part"};
    }
    // A stream can still end short of what its declared part size promised.
    if (!fill(header + size)) {
        throw DamagedRecords{offset, "the last record is cut short"};
    }
    out.type = static_cast<std::uint16_t>(type);
    out.data = {data_ + pos_ + header, size};
    out.offset = offset;
    pos_ += header + size;
    return true;
}

} // namespace sheets::xlsb
