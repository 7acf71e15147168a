// Tree copy with progress: the program-wide transfer state, the directory copy and the adapter
// that folds the archive extractor's reports into the same progress stream.
#pragma once

#include "platform/crt.h"

#include <cstdint>

/// The progress record of a transfer, handed to the ProgressCallback at every report. The
/// receiver copies what it wants to keep: the record changes between reports.
/// Byte counts are 64-bit: a tree or a single file may hold more than 2 GiB.
struct CopyProgress {
    std::int64_t fileSize = 0;      ///< bytes of the file being transferred
    std::int64_t fileBytesDone = 0; ///< bytes of that file so far; 0 in its first report
    const char* fileName = nullptr; ///< source path or entry name; borrowed, valid during a report
    std::int32_t expectedFiles = 0; ///< files a complete transfer handles
    std::int32_t filesFound = 0;    ///< files begun so far (counted before they succeed or fail)
    std::int64_t expectedBytes = 0; ///< bytes a complete transfer handles
    std::int64_t bytesCopied = 0;   ///< bytes transferred so far, all files together
};

/// Receives every report of a transfer with the context given to BeginTransfer. A negative
/// answer stops the operation in progress; zero or positive goes on. It may dispatch window
/// messages but must not start another transfer.
using ProgressCallback = int (*)(CopyProgress* progress, void* context);

/// The archive extractor's per-entry progress record.
struct ExtractProgress {
    const char* entryName = nullptr; ///< the entry's file name; borrowed
    std::int64_t entrySize = 0;      ///< the entry's decoded size in bytes
    std::int64_t entryBytesDone = 0; ///< bytes of the entry written so far; 0 in its first report
};

/// The archive extractor's callback: the record and the int value its caller chose. Answers as a
/// ProgressCallback does (negative = stop).
using ExtractCallback = int (*)(ExtractProgress* progress, int value);

/// Bytes moved per chunk, and the size of the one transfer buffer.
constexpr int TRANSFER_CHUNK_SIZE = 10000;
/// Size of every path buffer of the tree copy: the platform's (drives::MAX_DOS_PATH characters
/// and the terminator).
constexpr int TRANSFER_PATH_BUFFER = crt::MAX_PATH_BUFFER;

/// The state of the one transfer that can run at a time. All zero at program start.
struct tcTransferState {
    CopyProgress progress;               ///< the record every report hands out
    ProgressCallback callback = nullptr; ///< null: reports go nowhere and answer 0
    void* context = nullptr;             ///< given back to the callback with every report
    unsigned char buffer[TRANSFER_CHUNK_SIZE] = {}; ///< bytes the system does not move pass here
};

/// The program-wide transfer state.
extern tcTransferState g_transferState;

/// Starts a transfer: stores callback and context, zeroes fileSize, fileBytesDone, filesFound
/// and bytesCopied, sets fileName to null and stores the two expected totals.
void BeginTransfer(ProgressCallback callback, void* context, std::int32_t expectedFiles,
                   std::int64_t expectedBytes);

/// Ends a transfer: the directory kept open for new files is let go (crt::closetempdir), then
/// fileBytesDone 0, fileName "" (not null), and one last report whose answer is ignored. The
/// other fields keep their values; the callback stays set.
void EndTransfer();

/// One report: the callback's answer for the current record, or 0 when no callback is set.
int NotifyProgress();

/// Makes sure the directory exists. When it already exists it becomes the process's current
/// directory (and stays so); otherwise that one directory is created, its parent must exist,
/// and the current directory does not change. False, with "Failed to create the directory
/// '%s'!" and the system's reason on the next line recorded, when it can be neither entered
/// nor created.
bool EnsureDirectory(const char* path);

/// Copies one file byte for byte in chunks of 10000 bytes, reporting before the first chunk and
/// after every chunk (1 + ceil(size / 10000) reports). The file is counted in filesFound before
/// anything can fail. The copy is written to a new file (crt::opentempstream: without a name
/// where the host allows, else beside the destination), which takes the destination's place
/// only when every byte was copied and written out: a link at the destination is
/// replaced itself, never written through, and a failure or a stop leaves the destination as it
/// was and nothing beside it. Between two plain files the system moves the bytes itself
/// (crt::copychunk), up to 256 KiB ahead of the reports, which come exactly as listed above.
/// Otherwise (a CD image, another file system the kernel will not move across, a source with
/// holes) and from wherever the system stops, the bytes pass through the transfer buffer, where
/// chunks of zeros other than the last are skipped over, so a sparse source stays sparse. False,
/// with the message recorded, when:
/// - the source cannot be opened, measured or is no regular file ("Failed to open the file '%s'
///   for reading!", "Failed to find the size of the file '%s'!", "The file '%s' is not a
///   regular file (it is a pipe, socket or device) and cannot be copied!");
/// - the new file cannot be made ("Failed to open the file '%s' for writing!");
/// - a chunk cannot be read or written in full ("Failed to read %d byte! (file '%s')",
///   "Failed to write %d byte! (file '%s')");
/// - the last bytes cannot be written when the file is closed ("Failed to write the end of the
///   file '%s'!": a full disk is a failure, never a silent truncation), or the new file cannot
///   be put in place ("Failed to put the copy in the place of the file '%s'!");
/// - the callback answers negative (nothing recorded then).
/// Every message but the one for a pipe, socket or device has a second line: the system's
/// reason (or "The file ended before its last byte." for a source that shrank).
bool CopyFileWithProgress(const char* source, const char* destination);

/// Copies every regular file (not the sub-directories) of sourceRoot + sourceSub into
/// destRoot + destSub, in the order the directory search gives them; a pipe, socket or device
/// is passed over with a log line and not counted. Roots end in a backslash;
/// a sub-directory is empty or ends in one. The destination directory is made sure of first
/// (its failure answers false). A missing source directory copies nothing and answers true. The
/// first file that fails ends the copy with false; later files are not attempted. A composed
/// path of more than drives::MAX_DOS_PATH characters is refused with a recorded error and answers
/// false. Each file is copied as CopyFileWithProgress copies it, with the same reports, except
/// that up to four files of 64 KiB or more after the one being reported are opened ahead and
/// their bytes moved by the system on a few threads of their own meanwhile: the reports,
/// records and log lines still come as from one file after the other, a file is put in place
/// only in its turn, and whatever was opened ahead when the copy ends (a failure, a stop) goes
/// without a trace (an opening that fails ahead is tried again, and recorded, in its turn).
/// Once the system will not move a file's bytes (a full disk, a source it refuses), the files
/// opened ahead are let go and the rest of the directory is copied one file after the other, so
/// what they took on the disk never fails the file before them.
bool CopyDirectoryFiles(const char* sourceRoot, const char* destRoot, const char* sourceSub,
                        const char* destSub);

/// The ExtractCallback that a transfer gives to the archive extractor (value unused). A report
/// with entryBytesDone 0 begins a file: fileName, fileSize and one more filesFound, and the
/// whole entrySize added to bytesCopied at once. Then fileBytesDone = entryBytesDone and the
/// answer of NotifyProgress.
int OnExtractProgress(ExtractProgress* progress, int value);

/// A byte count as a position on a progress bar whose range ends at `whole` bytes, for bars that
/// take int ranges: `bytes` itself while `whole` is below INT32_MAX, otherwise `bytes` in units
/// of whole / INT32_MAX + 1 bytes, so that the range and every position fit an int.
int ProgressBarUnits(std::int64_t bytes, std::int64_t whole);

/// Records an incident: code ERR_CUSTOM, sub-code 0, the formatted message.
void ReportTransferError(const char* format, ...) __attribute__((format(printf, 1, 2)));
