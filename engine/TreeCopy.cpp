// Tree copy with progress: one directory at a time, 10000 bytes at a time, a report per chunk.
#include "engine/TreeCopy.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "lib/StreamCloser.h"
#include "lib/XB_Err.h"
#include "lib/XB_log.h"
#include "lib/xb_str.h"
#include "platform/crt.h"

tcTransferState g_transferState;

namespace {

/// Stream buffers of the one source and the one destination open at a time. Chunks of 10000
/// bytes passed on one by one would cost a system call per chunk each way and a partial page at
/// every chunk boundary; these let the streams move 256 KiB per call, from fixed memory rather
/// than an allocation per file.
constexpr std::size_t STREAM_BUFFER_SIZE = 262144;
alignas(4096) char g_readBehind[STREAM_BUFFER_SIZE];
alignas(4096) char g_writeBehind[STREAM_BUFFER_SIZE];

/// The one place where the tree copy composes a path: first + second + third into a buffer of
/// TRANSFER_PATH_BUFFER characters. A path that does not fit is refused with a recorded error,
/// never cut.
bool ComposePath(char (&buffer)[TRANSFER_PATH_BUFFER], const char* first, const char* second,
                 const char* third) {
    int length = std::snprintf(buffer, sizeof buffer, "%s%s%s", first, second, third);
    if (length >= 0 && length < TRANSFER_PATH_BUFFER) {
        return true;
    }
    buffer[0] = '\0';
    ReportTransferError("The path '%s%s%s' is longer than %d characters!", first, second, third,
                        TRANSFER_PATH_BUFFER - 1);
    return false;
}

/// Records a failure whose cause the system gave as `error` (an errno value): the formatted
/// message, and on the next line the system's text for the error, or `otherwise` when the
/// system gave none (0).
void ReportWithReason(int error, const char* otherwise, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void ReportWithReason(int error, const char* otherwise, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string message = FormatToStringV(format, args);
    va_end(args);
    ReportTransferError("%s\n%s", message.c_str(),
                        error != 0 ? GetSystemErrorText(error) : otherwise);
}

/// Said when a call failed without the system giving a reason.
constexpr const char* NO_REASON = "The system gave no reason.";

/// The bytes the system moves in one call when it copies a file itself: the reports still come for
/// every 10000 bytes, but from the bytes already moved. It is the read-ahead of the input stream,
/// so a source changed behind a report is seen as soon as the copy through the program sees it.
constexpr std::int64_t SYSTEM_MOVE_SIZE = STREAM_BUFFER_SIZE;

/// Where one file copy stands: [0, moved) of the source is in the copy, and whether the system
/// may still be asked to move the next bytes.
struct tcCopyCursor {
    std::int64_t moved = 0;
    bool bySystem = true;
};

/// Lets the system move the source's bytes up to `end` (of `size`), in calls that end on a
/// multiple of SYSTEM_MOVE_SIZE or at the end of the file. Where the system cannot or will not,
/// bySystem goes false and the rest is for the program to move.
void MoveBySystem(FILE* input, FILE* output, tcCopyCursor& cursor, std::int64_t end,
                  std::int64_t size) {
    while (cursor.bySystem && cursor.moved < end) {
        const std::int64_t until =
            std::min(size, (end + SYSTEM_MOVE_SIZE - 1) / SYSTEM_MOVE_SIZE * SYSTEM_MOVE_SIZE);
        const std::int64_t count = crt::copychunk(input, output, until - cursor.moved);
        if (count <= 0) {
            cursor.bySystem = false;
        } else {
            cursor.moved += count;
        }
    }
}

/// True when all `length` bytes (at least one) are zero.
bool IsAllZero(const unsigned char* bytes, std::size_t length) {
    return bytes[0] == 0 && std::memcmp(bytes, bytes + 1, length - 1) == 0;
}

/// Passes one chunk on to the output. A chunk of zeros other than the last is skipped over, so
/// the zeros of a sparse source stay holes in the copy instead of taking disk space; the last
/// chunk is always written, which gives the copy its full length.
bool WriteChunk(FILE* output, const unsigned char* bytes, std::size_t length, bool last) {
    if (!last && IsAllZero(bytes, length)) {
        return std::fseek(output, static_cast<long>(length), SEEK_CUR) == 0;
    }
    return std::fwrite(bytes, 1, length, output) == length;
}

} // namespace

void ReportTransferError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    g_errorRegistry.ReportV(ERR_CUSTOM, 0, format, args);
    va_end(args);
}

void BeginTransfer(ProgressCallback callback, void* context, std::int32_t expectedFiles,
                   std::int64_t expectedBytes) {
    g_transferState.callback = callback;
    g_transferState.context = context;
    CopyProgress& progress = g_transferState.progress;
    progress.fileBytesDone = 0;
    progress.fileSize = 0;
    progress.bytesCopied = 0;
    progress.filesFound = 0;
    progress.fileName = nullptr;
    progress.expectedFiles = expectedFiles;
    progress.expectedBytes = expectedBytes;
}

void EndTransfer() {
    g_transferState.progress.fileBytesDone = 0;
    g_transferState.progress.fileName = "";
    NotifyProgress();
}

int NotifyProgress() {
    if (g_transferState.callback == nullptr) {
        return 0;
    }
    return g_transferState.callback(&g_transferState.progress, g_transferState.context);
}

bool EnsureDirectory(const char* path) {
    if (crt::chdir(path) == 0) {
        return true;
    }
    if (crt::mkdir(path) == 0) {
        return true;
    }
    ReportWithReason(errno, NO_REASON, "Failed to create the directory '%s'!", path);
    return false;
}

bool CopyFileWithProgress(const char* source, const char* destination) {
    CopyProgress& progress = g_transferState.progress;
    progress.fileName = source;
    ++progress.filesFound;
    progress.fileBytesDone = 0;

    FILE* input = crt::fopen(source, "rb");
    if (input == nullptr) {
        ReportWithReason(errno, NO_REASON, "Failed to open the file '%s' for reading!", source);
        return false;
    }
    tcStreamCloser inputCloser(input);
    std::setvbuf(input, g_readBehind, _IOFBF, sizeof g_readBehind);
    const std::int64_t size = crt::filelengthi64(input);
    if (size < 0) {
        if (errno == ESPIPE) {
            ReportTransferError("The file '%s' is not a regular file (it is a pipe, socket or "
                                "device) and cannot be copied!",
                                source);
        } else {
            ReportWithReason(errno, NO_REASON, "Failed to find the size of the file '%s'!", source);
        }
        return false;
    }
    progress.fileSize = size;

    tcReplacementFile output(destination, "wb");
    if (output.Stream() == nullptr) {
        ReportWithReason(errno, NO_REASON, "Failed to open the file '%s' for writing!",
                         destination);
        return false;
    }
    std::setvbuf(output.Stream(), g_writeBehind, _IOFBF, sizeof g_writeBehind);

    bool result = false;
    std::int64_t done = 0;
    tcCopyCursor cursor;
    for (;;) {
        if (NotifyProgress() < 0) {
            break;
        }
        if (done >= progress.fileSize) {
            result = true;
            break;
        }
        const int chunk = progress.fileSize - done < TRANSFER_CHUNK_SIZE
                              ? static_cast<int>(progress.fileSize - done)
                              : TRANSFER_CHUNK_SIZE;
        const std::int64_t end = done + chunk;
        MoveBySystem(input, output.Stream(), cursor, end, progress.fileSize);
        // What the system did not move passes through the transfer buffer, where a fault shows
        // in the chunk it belongs to.
        if (cursor.moved < end) {
            const auto length = static_cast<std::size_t>(end - cursor.moved);
            errno = 0;
            if (std::fread(g_transferState.buffer, 1, length, input) != length) {
                ReportWithReason(errno, "The file ended before its last byte.",
                                 "Failed to read %d byte! (file '%s')", chunk, source);
                break;
            }
            errno = 0;
            if (!WriteChunk(output.Stream(), g_transferState.buffer, length,
                            end >= progress.fileSize)) {
                ReportWithReason(errno, NO_REASON, "Failed to write %d byte! (file '%s')", chunk,
                                 destination);
                break;
            }
            cursor.moved = end;
        }
        done += chunk;
        progress.fileBytesDone += chunk;
        progress.bytesCopied += chunk;
    }

    // The stream may still hold the last chunks: a disk that refuses them fails the copy. Only a
    // complete copy takes the destination's place; otherwise the new file goes.
    errno = 0;
    if (result && !output.Flush()) {
        ReportWithReason(errno, NO_REASON, "Failed to write the end of the file '%s'!",
                         destination);
        return false;
    }
    if (result && !output.Commit()) {
        ReportWithReason(errno, NO_REASON, "Failed to put the copy in the place of the file '%s'!",
                         destination);
        return false;
    }
    return result;
}

bool CopyDirectoryFiles(const char* sourceRoot, const char* destRoot, const char* sourceSub,
                        const char* destSub) {
    char pattern[TRANSFER_PATH_BUFFER];
    char target[TRANSFER_PATH_BUFFER];
    if (!ComposePath(pattern, sourceRoot, sourceSub, "*.*") ||
        !ComposePath(target, destRoot, destSub, "")) {
        return false;
    }
    if (!EnsureDirectory(target)) {
        return false;
    }

    crt::finddata_t entry;
    std::intptr_t search = crt::findfirst(pattern, &entry);
    if (search == -1) {
        return true;
    }
    bool result = true;
    do {
        if ((entry.attrib & crt::A_SUBDIR) != 0) {
            continue;
        }
        char source[TRANSFER_PATH_BUFFER];
        char destination[TRANSFER_PATH_BUFFER];
        if (!ComposePath(source, sourceRoot, sourceSub, entry.name)) {
            result = false;
            break;
        }
        // A pipe, socket or device has no contents to copy, and opening one may wait for ever.
        if ((entry.attrib & crt::A_DEVICE) != 0) {
            g_logFile.Printf("Skipped '%s': not a regular file (a pipe, socket or device).",
                             source);
            continue;
        }
        if (!ComposePath(destination, destRoot, destSub, entry.name) ||
            !CopyFileWithProgress(source, destination)) {
            result = false;
            break;
        }
    } while (crt::findnext(search, &entry) == 0);
    crt::findclose(search);
    return result;
}

int ProgressBarUnits(std::int64_t bytes, std::int64_t whole) {
    const std::int64_t unit = whole / INT32_MAX + 1;
    return static_cast<int>(bytes / unit);
}

int OnExtractProgress(ExtractProgress* report, int /*value*/) {
    CopyProgress& progress = g_transferState.progress;
    if (report->entryBytesDone == 0) {
        progress.fileName = report->entryName;
        ++progress.filesFound;
        progress.fileSize = report->entrySize;
        progress.bytesCopied += report->entrySize;
    }
    progress.fileBytesDone = report->entryBytesDone;
    return NotifyProgress();
}
