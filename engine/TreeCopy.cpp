// Tree copy with progress: one directory at a time, 10000 bytes at a time, a report per chunk.
#include "engine/TreeCopy.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/StreamCloser.h"
#include "lib/XB_Err.h"
#include "lib/XB_log.h"
#include "lib/xb_str.h"
#include "platform/crt.h"

tcTransferState g_transferState;

namespace {

/// Stream buffers of a source and its destination, one set for each file a copy has open at a
/// time (the one it reports and those a directory copy opened ahead). Chunks of 10000 bytes
/// passed on one by one would cost a system call per chunk each way and a partial page at
/// every chunk boundary; these let the streams move 256 KiB per call, from fixed memory rather
/// than an allocation per file (memory that is only ever touched where the bytes pass through
/// the program).
constexpr std::size_t STREAM_BUFFER_SIZE = 262144;
/// Files a directory copy opens ahead of the one it reports.
constexpr std::size_t FILES_AHEAD = 4;
constexpr std::size_t BUFFER_SETS = FILES_AHEAD + 1;
alignas(4096) char g_readBehind[BUFFER_SETS][STREAM_BUFFER_SIZE];
alignas(4096) char g_writeBehind[BUFFER_SETS][STREAM_BUFFER_SIZE];
/// Which sets are in use (one bit each); only the reporting thread takes and gives them.
unsigned g_setsInUse = 0;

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
    crt::closetempdir();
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

namespace {

struct tcOpenedCopy;
/// Takes the file back from the movers that have it, if any (defined with them).
void ReleaseFromMovers(tcOpenedCopy& file);

/// One file opened for its copy: the source, its length, the new file and how far the bytes
/// are in it.
struct tcOpenedCopy {
    FILE* input = nullptr;
    std::int64_t size = 0;
    std::unique_ptr<tcReplacementFile> output;
    tcCopyCursor cursor;
    std::size_t bufferSet = BUFFER_SETS; ///< the stream buffers it holds
    // Shared with the movers while they have the file (guarded by their mutex).
    std::int64_t moved = 0; ///< bytes a mover has put in the copy
    bool finished = false;  ///< the movers are done with the file and touch it no more
    bool stop = false;      ///< the mover is to stop at its next step
    bool submitted = false; ///< given to the movers, which are then owner
    class tcMovers* owner = nullptr;

    tcOpenedCopy() = default;
    tcOpenedCopy(const tcOpenedCopy&) = delete;
    tcOpenedCopy& operator=(const tcOpenedCopy&) = delete;
    ~tcOpenedCopy();
};

tcOpenedCopy::~tcOpenedCopy() {
    ReleaseFromMovers(*this);
    output.reset(); // a new file never put in place goes
    if (input != nullptr) {
        std::fclose(input);
    }
    if (bufferSet < BUFFER_SETS) {
        g_setsInUse &= ~(1u << bufferSet);
    }
}

/// Opens source and the new file for destination. With `report`, a failure is recorded as
/// CopyFileWithProgress describes it and the length is given to the progress record once
/// known; without, nothing is recorded (a file opened ahead, which is opened again in its turn
/// should this fail). Null on failure, and without `report` also when no stream buffers are
/// free.
std::unique_ptr<tcOpenedCopy> OpenForCopy(const char* source, const char* destination,
                                          bool report) {
    auto opened = std::make_unique<tcOpenedCopy>();
    for (std::size_t set = 0; set < BUFFER_SETS; ++set) {
        if ((g_setsInUse & (1u << set)) == 0) {
            opened->bufferSet = set;
            g_setsInUse |= 1u << set;
            break;
        }
    }
    if (opened->bufferSet == BUFFER_SETS && !report) {
        return nullptr;
    }
    // The reporting thread's own file always has a set: those ahead leave it one.
    const std::size_t set = opened->bufferSet < BUFFER_SETS ? opened->bufferSet : 0;
    opened->input = crt::fopen(source, "rb");
    if (opened->input == nullptr) {
        if (report) {
            ReportWithReason(errno, NO_REASON, "Failed to open the file '%s' for reading!", source);
        }
        return nullptr;
    }
    std::setvbuf(opened->input, g_readBehind[set], _IOFBF, STREAM_BUFFER_SIZE);
    opened->size = crt::filelengthi64(opened->input);
    if (opened->size < 0) {
        if (report && errno == ESPIPE) {
            ReportTransferError("The file '%s' is not a regular file (it is a pipe, socket or "
                                "device) and cannot be copied!",
                                source);
        } else if (report) {
            ReportWithReason(errno, NO_REASON, "Failed to find the size of the file '%s'!", source);
        }
        return nullptr;
    }
    if (report) {
        g_transferState.progress.fileSize = opened->size;
    }
    opened->output = std::make_unique<tcReplacementFile>(destination, "wb");
    if (opened->output->Stream() == nullptr) {
        if (report) {
            ReportWithReason(errno, NO_REASON, "Failed to open the file '%s' for writing!",
                             destination);
        }
        return nullptr;
    }
    std::setvbuf(opened->output->Stream(), g_writeBehind[set], _IOFBF, STREAM_BUFFER_SIZE);
    return opened;
}

/// The threads that move the bytes of a directory copy's files while the copy reports them in
/// order: each takes the next file submitted and moves what the system moves (crt::copychunk
/// between plain files) in the steps of MoveBySystem, so the files opened ahead are copied side
/// by side while one is reported. What they cannot move stays for the reporting thread, which
/// touches a file's streams only once the movers are finished with it.
class tcMovers {
public:
    explicit tcMovers(unsigned count) {
        try {
            for (unsigned i = 0; i < count; ++i) {
                threads_.emplace_back([this] { Run(); });
            }
        } catch (...) {
            Quit();
            throw;
        }
    }
    ~tcMovers() { Quit(); }
    tcMovers(const tcMovers&) = delete;
    tcMovers& operator=(const tcMovers&) = delete;

    /// Queues a file; it stays the caller's, who releases it before destroying it.
    void Submit(tcOpenedCopy& file) {
        file.submitted = true;
        file.owner = this;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(&file);
        }
        wake_.notify_one();
    }

    /// Waits until the bytes up to `end` are in the copy or the movers are finished with the
    /// file, and sets its cursor to what they moved.
    void WaitFor(tcOpenedCopy& file, std::int64_t end) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return file.moved >= end || file.finished; });
        file.cursor.moved = file.moved;
    }

    /// Stops the movers' work on the file and waits until they no longer touch it; the rest of
    /// the file is the caller's to move.
    void Release(tcOpenedCopy& file) {
        std::unique_lock<std::mutex> lock(mutex_);
        file.stop = true;
        const auto queued = std::find(queue_.begin(), queue_.end(), &file);
        if (queued != queue_.end()) {
            queue_.erase(queued);
            file.finished = true;
        }
        done_.wait(lock, [&] { return file.finished; });
        file.cursor.moved = file.moved;
        file.cursor.bySystem = false;
        file.submitted = false;
    }

private:
    void Quit() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
        threads_.clear();
    }

    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return quit_ || !queue_.empty(); });
            if (quit_) {
                return;
            }
            tcOpenedCopy& file = *queue_.front();
            queue_.pop_front();
            while (!file.stop && file.moved < file.size) {
                const std::int64_t moved = file.moved;
                lock.unlock();
                const std::int64_t until =
                    std::min(file.size, (moved / SYSTEM_MOVE_SIZE + 1) * SYSTEM_MOVE_SIZE);
                const std::int64_t count =
                    crt::copychunk(file.input, file.output->Stream(), until - moved);
                lock.lock();
                if (count <= 0) {
                    break;
                }
                file.moved += count;
                done_.notify_all();
            }
            file.finished = true;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_; ///< for the movers: work or the end
    std::condition_variable done_; ///< for the reporting thread: bytes moved, a file finished
    std::deque<tcOpenedCopy*> queue_;
    bool quit_ = false;
    std::vector<std::thread> threads_;
};

/// Files smaller than this are copied by the reporting thread itself: handing them to a mover
/// and waiting for it would cost more than their bytes.
constexpr std::int64_t MOVER_MIN_SIZE = 65536;

void ReleaseFromMovers(tcOpenedCopy& file) {
    if (file.submitted && file.owner != nullptr) {
        file.owner->Release(file);
    }
}

/// Whether the movers may take the file: its source is a plain file of the host (a CD image's
/// streams are read by the reporting thread alone) and it is large enough.
bool MoversMayTake(const tcOpenedCopy& file) {
    return file.size >= MOVER_MIN_SIZE && ::fileno(file.input) >= 0;
}

/// The reports and the writing of one opened file, as CopyFileWithProgress describes them;
/// with `movers` (the file submitted to them) they move the bytes they can. `beforeOwnMoves`
/// runs once, before this thread moves any byte itself after the movers gave up on the file.
bool TransferOpened(tcOpenedCopy& file, const char* source, const char* destination,
                    tcMovers* movers, const std::function<void()>& beforeOwnMoves) {
    CopyProgress& progress = g_transferState.progress;
    FILE* output = file.output->Stream();
    bool result = false;
    std::int64_t done = 0;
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
        if (movers != nullptr) {
            movers->WaitFor(file, end);
            if (file.cursor.moved < end) {
                movers->Release(file);
                movers = nullptr;
                if (beforeOwnMoves) {
                    beforeOwnMoves();
                }
            }
        } else {
            MoveBySystem(file.input, output, file.cursor, end, progress.fileSize);
        }
        // What the system did not move passes through the transfer buffer, where a fault shows
        // in the chunk it belongs to.
        if (file.cursor.moved < end) {
            const auto length = static_cast<std::size_t>(end - file.cursor.moved);
            errno = 0;
            if (std::fread(g_transferState.buffer, 1, length, file.input) != length) {
                ReportWithReason(errno, "The file ended before its last byte.",
                                 "Failed to read %d byte! (file '%s')", chunk, source);
                break;
            }
            errno = 0;
            if (!WriteChunk(output, g_transferState.buffer, length, end >= progress.fileSize)) {
                ReportWithReason(errno, NO_REASON, "Failed to write %d byte! (file '%s')", chunk,
                                 destination);
                break;
            }
            file.cursor.moved = end;
        }
        done += chunk;
        progress.fileBytesDone += chunk;
        progress.bytesCopied += chunk;
    }
    if (movers != nullptr) {
        movers->Release(file);
    }

    // The stream may still hold the last chunks: a disk that refuses them fails the copy. Only a
    // complete copy takes the destination's place; otherwise the new file goes.
    errno = 0;
    if (result && !file.output->Flush()) {
        ReportWithReason(errno, NO_REASON, "Failed to write the end of the file '%s'!",
                         destination);
        return false;
    }
    if (result && !file.output->Commit()) {
        ReportWithReason(errno, NO_REASON, "Failed to put the copy in the place of the file '%s'!",
                         destination);
        return false;
    }
    return result;
}

/// Counts a file in the progress record as it begins.
void BeginFile(const char* source) {
    CopyProgress& progress = g_transferState.progress;
    progress.fileName = source;
    ++progress.filesFound;
    progress.fileBytesDone = 0;
}

} // namespace

bool CopyFileWithProgress(const char* source, const char* destination) {
    BeginFile(source);
    const std::unique_ptr<tcOpenedCopy> file = OpenForCopy(source, destination, true);
    return file != nullptr && TransferOpened(*file, source, destination, nullptr, {});
}

namespace {

/// The two paths of a file to copy.
struct tcFilePaths {
    char source[TRANSFER_PATH_BUFFER];
    char destination[TRANSFER_PATH_BUFFER];
};

/// first + second + third, when it fits, without recording anything.
bool ComposeQuietly(char (&buffer)[TRANSFER_PATH_BUFFER], const char* first, const char* second,
                    const char* third) {
    const int length = std::snprintf(buffer, sizeof buffer, "%s%s%s", first, second, third);
    return length >= 0 && length < TRANSFER_PATH_BUFFER;
}

/// An entry of the directory search read ahead, and the file it names opened ahead (quietly)
/// with its paths, when it is one.
struct tcAheadEntry {
    crt::finddata_t entry;
    tcFilePaths paths;
    std::unique_ptr<tcOpenedCopy> opened;
};

/// How many movers a directory copy starts: some of the machine's processors, never all.
unsigned MoverCount() {
    const unsigned processors = std::thread::hardware_concurrency();
    return processors > 2 ? std::min(3u, processors - 1) : 1;
}

/// A directory copy's movers, started on first use; null where no thread can be started (the
/// reporting thread then moves every byte itself).
class tcLazyMovers {
public:
    tcMovers* Get() {
        if (!movers_ && !unavailable_) {
            try {
                movers_.emplace(MoverCount());
            } catch (const std::exception&) {
                unavailable_ = true;
            }
        }
        return movers_ ? &*movers_ : nullptr;
    }

    /// Hands the file to the movers where they may take it.
    void Offer(tcOpenedCopy& file) {
        if (MoversMayTake(file)) {
            if (tcMovers* movers = Get()) {
                movers->Submit(file);
            }
        }
    }

    /// Takes the file back from the movers, if they had it.
    void Release(tcOpenedCopy& file) { ReleaseFromMovers(file); }

private:
    std::optional<tcMovers> movers_;
    bool unavailable_ = false;
};

} // namespace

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

    // Declared first, ended last: the files opened ahead go back to it as they go.
    tcLazyMovers movers;
    std::deque<tcAheadEntry> ahead(1);
    std::intptr_t search = crt::findfirst(pattern, &ahead.front().entry);
    if (search == -1) {
        return true;
    }
    // The entries after the one being reported are read ahead and their files opened (quietly:
    // one that fails is opened again in its turn, and recorded then), so that the movers copy
    // them meanwhile. Everything recorded or logged comes in the order of a copy of one file
    // after the other. Once the movers give up on a file (a full disk, a source the system will
    // not move), the files opened ahead are let go and no more are opened: what they took on
    // the disk must not fail the file before them.
    bool searching = true;
    bool openAhead = true;
    const auto readAhead = [&] {
        while (searching && ahead.size() < FILES_AHEAD) {
            tcAheadEntry next;
            if (crt::findnext(search, &next.entry) != 0) {
                searching = false;
                break;
            }
            if (openAhead && (next.entry.attrib & (crt::A_SUBDIR | crt::A_DEVICE)) == 0 &&
                next.entry.size >= static_cast<std::uint64_t>(MOVER_MIN_SIZE) &&
                ComposeQuietly(next.paths.source, sourceRoot, sourceSub, next.entry.name) &&
                ComposeQuietly(next.paths.destination, destRoot, destSub, next.entry.name)) {
                next.opened = OpenForCopy(next.paths.source, next.paths.destination, false);
                if (next.opened != nullptr) {
                    movers.Offer(*next.opened);
                }
            }
            ahead.push_back(std::move(next));
        }
    };
    const auto letGoAhead = [&] {
        openAhead = false;
        for (tcAheadEntry& next : ahead) {
            if (next.opened != nullptr) {
                movers.Release(*next.opened);
                next.opened.reset();
            }
        }
    };

    bool result = true;
    for (;;) {
        if (ahead.empty()) {
            readAhead();
            if (ahead.empty()) {
                break;
            }
        }
        tcAheadEntry current = std::move(ahead.front());
        ahead.pop_front();
        const crt::finddata_t& entry = current.entry;
        if ((entry.attrib & crt::A_SUBDIR) != 0) {
            continue;
        }
        tcFilePaths paths;
        if (!ComposePath(paths.source, sourceRoot, sourceSub, entry.name)) {
            result = false;
            break;
        }
        // A pipe, socket or device has no contents to copy, and opening one may wait for ever.
        if ((entry.attrib & crt::A_DEVICE) != 0) {
            g_logFile.Printf("Skipped '%s': not a regular file (a pipe, socket or device).",
                             paths.source);
            continue;
        }
        if (!ComposePath(paths.destination, destRoot, destSub, entry.name)) {
            result = false;
            break;
        }
        BeginFile(paths.source);
        std::unique_ptr<tcOpenedCopy> opened = std::move(current.opened);
        if (opened != nullptr) {
            g_transferState.progress.fileSize = opened->size;
        } else {
            opened = OpenForCopy(paths.source, paths.destination, true);
            if (opened == nullptr) {
                result = false;
                break;
            }
            if (openAhead) {
                movers.Offer(*opened);
            }
        }
        readAhead();
        const bool copied = TransferOpened(*opened, paths.source, paths.destination,
                                           opened->submitted ? movers.Get() : nullptr, letGoAhead);
        opened.reset();
        if (!copied) {
            result = false;
            break;
        }
    }
    letGoAhead();
    ahead.clear();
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
