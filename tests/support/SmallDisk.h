#pragma once

// A small file system of its own (tmpfs) on a fresh folder, for the tests of what the program
// does when the disk is full: Fill() takes every free block, so the next write fails with
// ENOSPC as on a real full disk, while renames and new names still work. Mounting needs root
// (CAP_SYS_ADMIN); elsewhere Mounted() is false and the tests skip.

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes = 512 * 1024)
    {
        char folder[] = "/tmp/tabulix-small-disk-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            return;
        }
        FPath = folder;
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
        FMounted = ::mount("tabulix-test", FPath.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                           options.c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (FMounted) {
            ::umount2(FPath.c_str(), MNT_DETACH);
        }
        if (!FPath.empty()) {
            ::rmdir(FPath.c_str());
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return FMounted; }
    // The mounted folder, without a trailing "/".
    const std::string& Path() const { return FPath; }

    // Writes a filler file until the disk refuses more.
    void Fill() const
    {
        const std::string filler = FPath + "/.filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) {
            return;
        }
        const std::vector<char> block(4096, 'x');
        std::size_t size = block.size();
        while (size > 0) {
            if (::write(fd, block.data(), size) < 0) {
                size /= 2; // fill the last page's remainder too
            }
        }
        ::close(fd);
    }
    // Gives the filler's space back.
    void Free() const { ::unlink((FPath + "/.filler").c_str()); }

private:
    std::string FPath;
    bool FMounted = false;
};
