/*
 * Provides thin POSIX file helpers: a whole-file read, an atomic replace through a temporary file
 * and rename, and a line append. Each one retries calls interrupted by signals and closes its
 * descriptor on every path. The writers first create missing parent folders and ignore errors
 * there, so such a failure shows when the file itself cannot be opened.
 */
#include "core/foundation/file_io.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hm {

namespace {

bool WriteAll(int fd, std::string_view bytes)
{
    // write may take fewer bytes than asked, so the loop resumes after the bytes already taken and
    // retries on EINTR.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void MakeParent(const std::string& path)
{
    std::error_code error;
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        std::filesystem::create_directories(parent, error);
    }
}

} // namespace

std::optional<std::string> ReadWholeFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string bytes;
    struct stat info {};
    // The size only reserves memory; reading still runs until read returns 0.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, mode_t mode)
{
    MakeParent(path);
    // The temporary sits in the same folder, so rename stays on one file system and replaces the
    // target in one step.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return false;
    }
    // mkstemp creates the file with mode 0600, so the requested mode is set before any byte lands,
    // and fsync makes the bytes durable before the rename.
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // close is checked even after an earlier failure, and an error from close alone also fails the
    // write.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) {
        return true;
    }
    ::unlink(temp.c_str());
    return false;
}

bool AppendLine(const std::string& path, std::string_view line, mode_t mode)
{
    MakeParent(path);
    // Opens with O_RDWR rather than write-only because pread below reads the last byte.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    std::string bytes;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size > 0) {
        char last = '\n';
        // Only a last byte other than LF or CR adds a CR LF, so an empty file gets none.
        if (::pread(fd, &last, 1, size - 1) == 1 && last != '\n' && last != '\r') {
            bytes = "\r\n";
        }
    }
    bytes.append(line);
    const bool ok = WriteAll(fd, bytes);
    return (::close(fd) == 0) && ok;
}

} // namespace hm
