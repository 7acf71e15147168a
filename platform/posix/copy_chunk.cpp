// crt::copychunk: bytes moved from one file to another by the kernel (copy_file_range), so that a
// copy costs no reads and writes through the program's memory; from a CD image whose sectors lie
// in its file as they are, the move starts at the file's offset in the image.
#include "platform/crt.h"
#include "platform/posix/cd_image.h"

#include <algorithm>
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

/// Files up to this size are read whole by the kernel's default read-ahead: a hint to read
/// further ahead would only cost a call.
constexpr std::int64_t DEFAULT_READ_AHEAD = 131072;

/// Refuses a move from the file open as `from` unless it is a regular file without holes, and
/// asks the kernel to read a larger one ahead twice as far as by default: a copy reads each file
/// from start to end. 0, or -1 with errno.
int PrepareSource(int from) {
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
    if (static_cast<std::int64_t>(info.st_size) > DEFAULT_READ_AHEAD)
        ::posix_fadvise(from, 0, 0, POSIX_FADV_SEQUENTIAL);
    return 0;
}

/// Moves up to `length` bytes from `from` to `to`, from `offset` on when it is given (the
/// descriptor's own position then stays), else from the descriptor's position. The count, or 0
/// with errno 0 at the end of input, or -1 with errno when the first call moved nothing.
std::int64_t Move(int from, off64_t* offset, int to, std::int64_t length) {
    std::int64_t moved = 0;
    while (moved < length) {
        const ssize_t count = ::copy_file_range(from, offset, to, nullptr,
                                                static_cast<std::size_t>(length - moved), 0);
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

/// A stream over a CD image file's extent has no descriptor; when the extent lies in the image's
/// file as it is, the bytes move from there (the image's descriptor keeps its offset, as pread
/// does) and the stream's position moves on past them, as a descriptor's would.
std::int64_t MoveFromImage(FILE* input, int to, std::int64_t length) {
    cdimage::tcPlainExtent extent;
    if (!cdimage::PlainExtent(input, extent)) {
        errno = EBADF;
        return -1;
    }
    if (PrepareSource(extent.fd) != 0) {
        return -1;
    }
    if (extent.position >= extent.size) {
        errno = 0;
        return 0;
    }
    auto offset = static_cast<off64_t>(extent.start + extent.position);
    const std::int64_t moved = Move(
        extent.fd, &offset, to,
        std::min<std::int64_t>(length, static_cast<std::int64_t>(extent.size - extent.position)));
    if (moved > 0) {
        cdimage::SkipPlain(input, static_cast<std::uint64_t>(moved));
    }
    return moved;
}

} // namespace

std::int64_t copychunk(FILE* input, FILE* output, std::int64_t length) {
    if (input == nullptr || output == nullptr || length <= 0) {
        errno = EINVAL;
        return -1;
    }
    const int from = ::fileno(input);
    const int to = ::fileno(output);
    if (to < 0) {
        errno = EBADF;
        return -1;
    }
    // Flushing hands on what the output holds and gives back what the input read ahead, so
    // both descriptors stand at their streams' positions (and the streams keep no position of
    // their own that the moves could make stale).
    if (std::fflush(input) != 0 || std::fflush(output) != 0) {
        return -1;
    }
    if (from < 0) {
        return MoveFromImage(input, to, length);
    }
    if (PrepareSource(from) != 0) {
        return -1;
    }
    return Move(from, nullptr, to, length);
}

} // namespace crt
