/*
 * Provides the two byte sources the compound-file reader draws from: one reads a regular file by
 * offset with pread, the other serves a caller's span of memory. Both read exactly n bytes or
 * throw sheets::Error naming the display path, so callers never see a short read. The factories
 * hand back a unique_ptr to the abstract ByteSource, and the file source owns its descriptor and
 * closes it on destruction.
 */
#include "sheets/xls/ByteSource.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sheets/Error.h"
#include "sheets/Messages.h"

namespace sheets::xls {

namespace {

class FileSource final : public ByteSource {
public:
    FileSource(int fd, std::uint64_t size, std::string path)
        : fd_(fd), size_(size), path_(std::move(path))
    {}
    ~FileSource() override { ::close(fd_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::uint64_t size() const override { return size_; }
    const std::string& path() const override { return path_; }

    // The loop is needed because pread may return fewer bytes than asked. EINTR retries the same
    // offset, and a zero return means the file ended before n bytes, since size_ was fixed by
    // fstat at open.
    void read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) const override
    {
        while (n > 0) {
            const ssize_t got = ::pread(fd_, dst, n, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                throw Error(msg::cannotOpen(path_, msg::systemReason(errno)));
            }
            if (got == 0) {
                // Someone truncated the file while we were reading it.
                throw Error(msg::cannotOpen(path_, "the file became shorter while it was read"));
            }
            dst += got;
            offset += static_cast<std::uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
    }

private:
    int fd_;
    std::uint64_t size_;
    std::string path_;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(std::span<const std::uint8_t> bytes, std::string path)
        : bytes_(bytes), path_(std::move(path))
    {}
    std::uint64_t size() const override { return bytes_.size(); }
    const std::string& path() const override { return path_; }
    void read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) const override
    {
        // Offset is checked first and then n is compared with size - offset, so offset + n is
        // never computed and cannot overflow; for example size 100, offset 90 and n 20 throws.
        if (offset > bytes_.size() || n > bytes_.size() - offset) {
            throw Error(msg::cannotOpen(path_, "a read past the end of the data"));
        }
        if (n > 0) {
            std::memcpy(dst, bytes_.data() + offset, n);
        }
    }

private:
    // This is a non-owning view, so the caller's bytes must outlive this source.
    std::span<const std::uint8_t> bytes_;
    std::string path_;
};

} // namespace

std::unique_ptr<ByteSource> openFileSource(const std::string& path)
{
    // Without O_NONBLOCK, opening a named pipe waits for a writer that may never come.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        throw Error(msg::cannotOpen(path, msg::openFailure(errno)));
    }
    // Only a regular file gets past this check. A directory, pipe or device that the non-blocking
    // open let through is refused here.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw Error(msg::notARegularFile(path));
    }
    return std::make_unique<FileSource>(fd, static_cast<std::uint64_t>(st.st_size), path);
}

std::unique_ptr<ByteSource> memorySource(std::span<const std::uint8_t> bytes,
                                         std::string displayPath)
{
    return std::make_unique<MemorySource>(bytes, std::move(displayPath));
}

} // namespace sheets::xls
