// Tree copy with progress: one directory at a time, 10000 bytes at a time, a report per chunk.
#include "engine/TreeCopy.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "engine/StreamCloser.h"
#include "lib/XB_Err.h"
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
/// 260 characters. A path that does not fit is refused with a recorded error, never cut.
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

/// Adds without the undefined behaviour of a signed overflow: a damaged archive may claim sizes
/// whose sum leaves the 32-bit range, and the counters then wrap as they would in the machine.
std::int32_t WrappingAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

/// The length of an open stream, leaving it at its start; -1 when it cannot be measured or is
/// beyond the signed 32-bit sizes of the progress record.
long MeasureStream(FILE* stream) {
    if (std::fseek(stream, 0, SEEK_END) != 0) {
        return -1;
    }
    long size = std::ftell(stream);
    if (std::fseek(stream, 0, SEEK_SET) != 0 || size > INT32_MAX) {
        return -1;
    }
    return size;
}

} // namespace

void ReportTransferError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    g_errorRegistry.ReportV(ERR_CUSTOM, 0, format, args);
    va_end(args);
}

void BeginTransfer(ProgressCallback callback, void* context, std::int32_t expectedFiles,
                   std::int32_t expectedBytes) {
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
    ReportTransferError("Failed to create the directory '%s'!", path);
    return false;
}

bool CopyFileWithProgress(const char* source, const char* destination) {
    CopyProgress& progress = g_transferState.progress;
    progress.fileName = source;
    ++progress.filesFound;
    progress.fileBytesDone = 0;

    FILE* input = crt::fopen(source, "rb");
    if (input == nullptr) {
        ReportTransferError("Failed to open the file '%s' for reading!", source);
        return false;
    }
    tcStreamCloser inputCloser(input);
    std::setvbuf(input, g_readBehind, _IOFBF, sizeof g_readBehind);
    long size = MeasureStream(input);
    if (size < 0) {
        ReportTransferError("Failed to find the size of the file '%s'!", source);
        return false;
    }
    progress.fileSize = static_cast<std::int32_t>(size);

    FILE* output = crt::fopen(destination, "wb");
    if (output == nullptr) {
        ReportTransferError("Failed to open the file '%s' for writing!", destination);
        return false;
    }
    tcStreamCloser outputCloser(output);
    std::setvbuf(output, g_writeBehind, _IOFBF, sizeof g_writeBehind);

    bool result = false;
    std::int32_t done = 0;
    for (;;) {
        if (NotifyProgress() < 0) {
            break;
        }
        if (done >= progress.fileSize) {
            result = true;
            break;
        }
        int chunk = progress.fileSize - done < TRANSFER_CHUNK_SIZE ? progress.fileSize - done
                                                                   : TRANSFER_CHUNK_SIZE;
        std::size_t length = static_cast<std::size_t>(chunk);
        if (std::fread(g_transferState.buffer, 1, length, input) != length) {
            ReportTransferError("Failed to read %d byte!", chunk);
            break;
        }
        if (std::fwrite(g_transferState.buffer, 1, length, output) != length) {
            ReportTransferError("Failed to write %d byte!", chunk);
            break;
        }
        done += chunk;
        progress.fileBytesDone += chunk;
        progress.bytesCopied = WrappingAdd(progress.bytesCopied, chunk);
    }

    // The stream may still hold the last chunks: a disk that refuses them fails the copy.
    if (!outputCloser.Close() && result) {
        ReportTransferError("Failed to write the end of the file '%s'!", destination);
        result = false;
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
        if (!ComposePath(source, sourceRoot, sourceSub, entry.name) ||
            !ComposePath(destination, destRoot, destSub, entry.name) ||
            !CopyFileWithProgress(source, destination)) {
            result = false;
            break;
        }
    } while (crt::findnext(search, &entry) == 0);
    crt::findclose(search);
    return result;
}

int OnExtractProgress(ExtractProgress* report, int /*value*/) {
    CopyProgress& progress = g_transferState.progress;
    if (report->entryBytesDone == 0) {
        progress.fileName = report->entryName;
        ++progress.filesFound;
        progress.fileSize = report->entrySize;
        progress.bytesCopied = WrappingAdd(progress.bytesCopied, report->entrySize);
    }
    progress.fileBytesDone = report->entryBytesDone;
    return NotifyProgress();
}
