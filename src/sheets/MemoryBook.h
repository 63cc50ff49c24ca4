#pragma once

#include <memory>
#include <string>
#include <utility>

#include "sheets/BookReader.h"

// A workbook read from bytes in memory rather than from its file: the package inside an
// encrypted file exists only once it has been decrypted. The readers' memory entry points need
// the bytes to outlive them, so this keeps the bytes and the reader together and passes every
// call on.
namespace sheets {

class MemoryBook final : public BookReader {
public:
    MemoryBook(std::shared_ptr<const std::string> bytes, std::unique_ptr<BookReader> reader)
        : bytes_(std::move(bytes)), reader_(std::move(reader))
    {}
    const std::vector<SheetInfo>& sheets() const override { return reader_->sheets(); }
    std::size_t activeSheet() const override { return reader_->activeSheet(); }
    DateSystem dateSystem() const override { return reader_->dateSystem(); }
    bool hasMacros() const override { return reader_->hasMacros(); }
    void readSheet(std::size_t index, SheetSink& sink) override { reader_->readSheet(index, sink); }

private:
    // In this order, so that the reader is destroyed before the bytes it reads from.
    std::shared_ptr<const std::string> bytes_;
    std::unique_ptr<BookReader> reader_;
};

} // namespace sheets
