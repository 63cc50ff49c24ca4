/*
 * Reads a flat document from disk. The file is opened read-only and close-on-exec, and each call
 * to next fills one reused 256 KiB buffer, so each span lasts only until the next call. An empty
 * span means end of file; interrupted reads are retried and other failures throw.
 */
#include "sheets/ods/FileStream.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "sheets/Error.h"
#include "sheets/Messages.h"

namespace sheets::ods {

FileStream::FileStream(const std::string& path)
    : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), buffer_(std::size_t{256} << 10)
{
    if (fd_ < 0) {
        throw Error(msg::cannotOpen(path, msg::openFailure(errno)));
    }
}

FileStream::~FileStream()
{
    ::close(fd_);
}

std::span<const char> FileStream::next()
{
    for (;;) {
        const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
        if (got >= 0) {
            return {buffer_.data(), static_cast<std::size_t>(got)};
        }
        if (errno != EINTR) {
            throw Error(msg::cannotOpen(path_, msg::systemReason(errno)));
        }
    }
}

} // namespace sheets::ods
