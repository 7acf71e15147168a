// crt::copychunk: bytes moved from one file to another by the kernel (copy_file_range), so that a
// copy costs no reads and writes through the program's memory.
#include "platform/crt.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crt {
namespace {

/// Bytes st_blocks counts in.
constexpr std::int64_t STAT_BLOCK_SIZE = 512;

/// Whether the file takes fewer disk blocks than its length needs: it has holes (or its data is
/// stored in some packed form), which a move inside the kernel would fill with written zeros.
bool MayHaveHoles(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_blocks) * STAT_BLOCK_SIZE <
           static_cast<std::int64_t>(info.st_size);
}

} // namespace

std::int64_t copychunk(FILE* input, FILE* output, std::int64_t length) {
    if (input == nullptr || output == nullptr || length <= 0) {
        errno = EINVAL;
        return -1;
    }
    const int from = ::fileno(input);
    const int to = ::fileno(output);
    if (from < 0 || to < 0) {
        errno = EBADF;
        return -1;
    }
    // Flushing hands on what the output holds and gives back what the input read ahead, so
    // both descriptors stand at their streams' positions (and the streams keep no position of
    // their own that the moves could make stale).
    if (std::fflush(input) != 0 || std::fflush(output) != 0) {
        return -1;
    }
    struct stat info;
    if (::fstat(from, &info) != 0) {
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    if (MayHaveHoles(info)) {
        errno = ENOTSUP;
        return -1;
    }
    // Reading ahead twice as far as by default: a copy reads each file from start to end.
    ::posix_fadvise(from, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::int64_t moved = 0;
    while (moved < length) {
        const ssize_t count = ::copy_file_range(
            from, nullptr, to, nullptr, static_cast<std::size_t>(length - moved), 0);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            if (moved > 0) {
                break;
            }
            if (count == 0) {
                errno = 0;
            }
            return count;
        }
        moved += count;
    }
    return moved;
}

} // namespace crt
