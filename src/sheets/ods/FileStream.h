#pragma once

#include <string>
#include <vector>

#include "sheets/xlsx/ZipPackage.h"

// A flat OpenDocument file is one XML document on disk: it is read in chunks like a package's
// part, so the same parser and handlers serve both.
namespace sheets::ods {

class FileStream final : public xlsx::PartStream {
public:
    // Throws sheets::Error when the file cannot be opened.
    explicit FileStream(const std::string& path);
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    std::span<const char> next() override;

private:
    std::string path_;
    int fd_ = -1;
    std::vector<char> buffer_;
};

} // namespace sheets::ods
