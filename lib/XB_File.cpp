// File helpers over the platform layer's DOS paths and C run-time streams.
#include "lib/XB_File.h"

#include "lib/StreamCloser.h"
#include "lib/XB_Err.h"
#include "lib/XB_Mem.h"
#include "lib/XB_log.h"
#include "lib/xb_str.h"
#include "platform/crt.h"
#include "platform/drives.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

/// Releases a block of the library allocator on every way out of the function.
class tcBlockReleaser {
public:
    // Owns the block from here on; copying is deleted because two owners would free it twice.
    explicit tcBlockReleaser(void* block) : block_(block) {}
    ~tcBlockReleaser() { FreeBlock(block_); }
    tcBlockReleaser(const tcBlockReleaser&) = delete;
    tcBlockReleaser& operator=(const tcBlockReleaser&) = delete;

private:
    void* block_;
};

constexpr unsigned COPY_CHUNK_SIZE = 60000;

bool IsEmpty(const char* text) {
    return text == nullptr || text[0] == '\0';
}

/// The current directory in DOS form, or false with the ERR_SYSTEM incident.
bool SaveCurrentDirectory(char (&saved)[crt::MAX_PATH_BUFFER]) {
    if (crt::getcwd(saved, crt::MAX_PATH_BUFFER) == nullptr) {
        g_errorRegistry.ReportEx(ERR_SYSTEM, errno, "Failed to retrieve the current directory!");
        return false;
    }
    return true;
}

// True for exactly a letter and a colon, such as "C:", but not for "C:x". Index 2 is looked at
// only when index 1 holds the colon, so a one-letter component is not read past its terminator.
bool IsDriveComponent(const char* component) {
    const unsigned char letter = static_cast<unsigned char>(component[0]);
    const bool isLetter = (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
    return isLetter && component[1] == ':' && component[2] == '\0';
}

/// Enters or creates each level of the work copy `path`, which this function cuts into levels.
bool WalkAndCreate(char* path) {
    // Works by moving the process's current directory, so the caller has to save and restore it.
    // "C:\A\B" enters "C:\", then "A", then "B", each relative to the one before, and missing
    // levels are created on the way. An empty path succeeds without moving.
    char* cursor = path;
    if (*cursor == PATH_SEPARATOR && !ChangeDirectory("\\"))
        return false;

    bool first = true;
    while (*cursor != '\0') {
        while (*cursor == PATH_SEPARATOR)
            ++cursor;
        if (*cursor == '\0')
            break;
        char* component = cursor;
        while (*cursor != '\0' && *cursor != PATH_SEPARATOR)
            ++cursor;
        // Steps over the separator only when there was one; at the terminator the cursor stays
        // put, so the outer loop ends.
        if (*cursor != '\0')
            *cursor++ = '\0';

        // A drive counts only at the very start: in "\C:" the component begins behind path and is
        // treated as an ordinary name. A bare "C:" would mean the drive's current directory, so
        // the separator is added to begin at its root.
        if (first && component == path && IsDriveComponent(component)) {
            const char root[] = {component[0], ':', PATH_SEPARATOR, '\0'};
            if (!ChangeDirectory(root))
                return false;
            first = false;
            continue;
        }
        first = false;

        // Entering doubles as the existence test. A failed try leaves an ERR_SYSTEM incident from
        // ChangeDirectory even when mkdir then succeeds.
        if (ChangeDirectory(component))
            continue;
        if (crt::mkdir(component) != 0) {
            g_errorRegistry.Report(ERR_OPEN, "Failed to create the directory '%s'!", component);
            return false;
        }
        if (!ChangeDirectory(component))
            return false;
    }
    return true;
}

/// The allocation-size check of the whole-file readers.
bool FitsAllocation(long size, const char* path) {
    // Keeping the size strictly below UINT_MAX lets ReadWholeFile add one byte for the terminator
    // without wrapping to 0.
    if (size < 0 || static_cast<unsigned long>(size) >= UINT_MAX) {
        g_errorRegistry.Report(
            ERR_MEMORY,
            "Cannot read the file '%s' as it's size exceeds the maximum allocation size!", path);
        return false;
    }
    return true;
}

} // namespace

bool ChangeDirectory(const char* path) {
    if (crt::chdir(path) == 0)
        return true;
    g_errorRegistry.ReportEx(ERR_SYSTEM, errno, "Directory '%s' is not valid!",
                             path != nullptr ? path : "");
    return false;
}

bool IsDirectory(const char* path) {
    char saved[crt::MAX_PATH_BUFFER];
    if (crt::getcwd(saved, crt::MAX_PATH_BUFFER) != nullptr) {
        // Being able to enter the path is the proof. The current directory belongs to the whole
        // process, so relative paths used by another thread in the meantime would resolve
        // elsewhere.
        if (!ChangeDirectory(path))
            return false;
        ChangeDirectory(saved);
        return true;
    }
    // A current directory deeper than a path buffer has no name to come back by, so the test
    // does not move: a directory is one whose own "." entry a search finds.
    if (errno != ENAMETOOLONG) {
        g_errorRegistry.ReportEx(ERR_SYSTEM, errno, "Failed to retrieve the current directory!");
        return false;
    }
    std::string pattern = path != nullptr ? path : "";
    const char last = pattern.empty() ? '\0' : pattern.back();
    // Adds a separator only where the path lacks one: "C:\Data" becomes "C:\Data\.", while "C:"
    // becomes "C:." and keeps meaning the drive's current directory.
    if (!pattern.empty() && last != PATH_SEPARATOR && last != '/' && last != ':')
        pattern += PATH_SEPARATOR;
    pattern += '.';
    crt::finddata_t entry;
    const std::intptr_t search = IsEmpty(path) ? -1 : crt::findfirst(pattern.c_str(), &entry);
    // errno is captured before findclose can change it. An empty path does not reach findfirst, so
    // ENOENT stands in; 0 means an entry was found, which turns into ENOTDIR below if it is no
    // directory.
    const int error = search == -1 ? (IsEmpty(path) ? ENOENT : errno) : 0;
    if (search != -1)
        crt::findclose(search);
    if (search == -1 || (entry.attrib & crt::A_SUBDIR) == 0) {
        g_errorRegistry.ReportEx(ERR_SYSTEM, error != 0 ? error : ENOTDIR,
                                 "Directory '%s' is not valid!", path != nullptr ? path : "");
        return false;
    }
    return true;
}

namespace {

/// True when the file opens in the mode; nothing is recorded or logged.
bool OpensInMode(const char* path, const char* mode) {
    if (IsEmpty(path))
        return false;
    FILE* stream = crt::fopen(path, mode);
    if (stream == nullptr)
        return false;
    std::fclose(stream);
    return true;
}

} // namespace

bool FileExists(const char* path) {
    return OpensInMode(path, "r");
}

bool IsFileWritable(const char* path) {
    // Append mode leaves existing content alone, which "wb" would not, but it creates a missing
    // file, so a true answer can leave a new empty file behind.
    return OpensInMode(path, "ab");
}

char* GetWorkingDirectory(char* buffer, int size) {
    if (buffer == nullptr || size < 1)
        return buffer;
    // Three bytes are the least that hold ".\" and its terminator. Passing size - 1 to getcwd
    // keeps one byte free for the separator TerminatePath may add.
    if (size >= 3 && crt::getcwd(buffer, size - 1) != nullptr)
        return TerminatePath(buffer);
    // The caller needs a terminated path even when the name cannot be had; ".\" keeps meaning
    // this directory for as long as nobody changes it.
    if (size >= 3)
        std::strcpy(buffer, ".\\");
    else
        buffer[0] = '\0';
    return buffer;
}

bool CreateDirectoryPath(const char* path) {
    if (path == nullptr)
        return false;
    // Checked before the copy, so a long path is refused rather than cut, which would create a
    // different directory.
    if (std::strlen(path) > drives::MAX_DOS_PATH) {
        g_errorRegistry.Report(ERR_OVERFLOW, "The path '%.100s...' is longer than %d characters!",
                               path, static_cast<int>(drives::MAX_DOS_PATH));
        return false;
    }
    char work[crt::MAX_PATH_BUFFER];
    CopyString(work, path, static_cast<unsigned>(drives::MAX_DOS_PATH));
    char saved[crt::MAX_PATH_BUFFER];
    if (!SaveCurrentDirectory(saved))
        return false;

    // WalkAndCreate writes terminators into its path, hence the work copy. The way back is taken
    // on success and failure alike; levels already created stay.
    const bool result = WalkAndCreate(work);
    ChangeDirectory(saved);
    return result;
}

FILE* OpenFileStream(const char* path, const char* mode) {
    FILE* stream = nullptr;
    if (!IsEmpty(path) && !IsEmpty(mode))
        stream = crt::fopen(path, mode);
    if (stream == nullptr) {
        g_errorRegistry.ReportEx(ERR_SYSTEM, errno, "Failed to open the file '%s' (mode was '%s')!",
                                 path != nullptr ? path : "", mode != nullptr ? mode : "");
        return nullptr;
    }
    g_logFile.Printf("Opened file '%s' in mode '%s'...", path, mode);
    return stream;
}

bool OpenFileStreamInto(FILE** stream, const char* path, const char* mode) {
    *stream = OpenFileStream(path, mode);
    return *stream != nullptr;
}

int ReadLine(FILE* stream, char* buffer, unsigned maximum) {
    // Fails only once an earlier read has hit the end. After a final line break the flag is not
    // set yet, so the next call returns READLINE_END with an empty text and the one after it
    // READLINE_FAILED.
    if (std::feof(stream)) {
        g_errorRegistry.Report(ERR_READ, "Could not read line, already at the end of the file!");
        return READLINE_FAILED;
    }
    unsigned count = 0;
    int result = READLINE_LINE;
    for (;;) {
        // Held as an int, since EOF must stay distinct from the byte 0xFF.
        const int c = std::fgetc(stream);
        if (c == EOF) {
            if (std::feof(stream)) {
                result = READLINE_END;
            } else {
                g_errorRegistry.ReportEx(ERR_SYSTEM, errno, "Failed to read line from file!");
                result = READLINE_FAILED;
            }
            break;
        }
        if (c == '\n')
            break;
        // A null buffer skips the rest of the line without storing it, whatever the maximum.
        if (buffer == nullptr)
            continue;
        if (maximum == 0) {
            // No room for even one character: leave it for a caller with a larger buffer.
            std::ungetc(c, stream);
            g_logFile.Printf("ReadLine() - Maximum string length %u reached!", maximum);
            result = READLINE_TRUNCATED;
            break;
        }
        buffer[count++] = static_cast<char>(c);
        // The maximum leaves out the terminator, so the buffer needs maximum + 1 bytes. With 5,
        // the line "abcdefg" gives "abcde" as truncated and "fg" on the next call. A line of
        // exactly 5 is also reported as truncated, and the next call then reads an empty rest.
        if (count == maximum) {
            g_logFile.Printf("ReadLine() - Maximum string length %u reached!", maximum);
            result = READLINE_TRUNCATED;
            break;
        }
    }
    if (buffer != nullptr)
        buffer[count] = '\0';
    return result;
}

char* TerminatePath(char* path) {
    const std::size_t length = std::strlen(path);
    if (length == 0 || path[length - 1] != PATH_SEPARATOR) {
        path[length] = PATH_SEPARATOR;
        path[length + 1] = '\0';
    }
    return path;
}

std::string& TerminatePath(std::string& path) {
    if (path.empty() || path.back() != PATH_SEPARATOR)
        path.push_back(PATH_SEPARATOR);
    return path;
}

bool CopyFileContents(const char* source, const char* destination) {
    FILE* in = OpenFileStream(source, "rb");
    if (in == nullptr)
        return false;
    tcStreamCloser closeIn(in);
    FILE* out = OpenFileStream(destination, "wb");
    if (out == nullptr)
        return false;
    tcStreamCloser closeOut(out);

    char* chunk = CreateString(static_cast<int>(COPY_CHUNK_SIZE));
    tcBlockReleaser releaseChunk(chunk);
    for (;;) {
        // A source of 130000 bytes arrives as 60000, 60000 and 10000. One of exactly 60000 takes a
        // second, empty read, which ends the loop after the flush.
        const std::size_t read = std::fread(chunk, 1, COPY_CHUNK_SIZE, in);
        const std::size_t written = read > 0 ? std::fwrite(chunk, 1, read, out) : 0;
        // A full disk may only show when the last buffered bytes go out.
        const bool last = read < COPY_CHUNK_SIZE;
        const bool flushFailed = last && std::fflush(out) != 0;
        if (written != read || std::ferror(in) || std::ferror(out) || flushFailed) {
            g_errorRegistry.ReportEx(ERR_SYSTEM, errno, "Failed to copy file '%s' to '%s'!", source,
                                     destination);
            return false;
        }
        if (last)
            return true;
    }
}

bool QueryStreamSize(long* size, FILE* stream) {
    // Remembered so that the caller can go on reading where it was. *size may already be
    // overwritten when a later step fails, so it counts only when the result is true.
    const long position = std::ftell(stream);
    if (position < 0) {
        g_errorRegistry.ReportEx(ERR_SYSTEM, errno, "Could not retrieve current position in file!");
        return false;
    }
    if (std::fseek(stream, 0, SEEK_END) < 0) {
        g_errorRegistry.ReportEx(ERR_SYSTEM, errno, "Could not move file position to end of file!");
        return false;
    }
    *size = std::ftell(stream);
    if (*size < 0) {
        g_errorRegistry.ReportEx(ERR_SYSTEM, errno, "Could not retrieve current position in file!");
        return false;
    }
    if (std::fseek(stream, position, SEEK_SET) < 0) {
        g_errorRegistry.ReportEx(ERR_SYSTEM, errno,
                                 "Could not move file position to previous location!");
        return false;
    }
    return true;
}

bool QueryFileSize(long* size, const char* path) {
    FILE* stream = IsEmpty(path) ? nullptr : crt::fopen(path, "rb");
    if (stream == nullptr) {
        g_errorRegistry.ReportEx(ERR_SYSTEM, errno, "Could not open the file '%s'!",
                                 path != nullptr ? path : "");
        return false;
    }
    tcStreamCloser close(stream);
    return QueryStreamSize(size, stream);
}

long FileSize(const char* path) {
    long size = 0;
    // 0 stands for both an empty file and a failure; QueryFileSize tells them apart.
    return QueryFileSize(&size, path) ? size : 0;
}

long StreamSize(FILE* stream) {
    long size = 0;
    return QueryStreamSize(&size, stream) ? size : 0;
}

bool ReadWholeFile(char** buffer, unsigned* count, const char* path, bool textMode) {
    *buffer = nullptr;
    *count = 0;
    FILE* stream = OpenFileStream(path, textMode ? "rt" : "rb");
    if (stream == nullptr)
        return false;
    tcStreamCloser close(stream);
    long size = 0;
    if (!QueryStreamSize(&size, stream) || !FitsAllocation(size, path))
        return false;

    const unsigned fileSize = static_cast<unsigned>(size);
    // The extra byte holds the terminator. The block passes to the caller on success and is freed
    // here on a read error.
    char* data = static_cast<char*>(AllocBlock(fileSize + 1));
    *count = static_cast<unsigned>(std::fread(data, 1, fileSize, stream));
    // Text mode folds CR LF pairs, so the bytes after the count are not file content.
    data[*count] = '\0';
    // Where text mode folds, a 10-byte file with 2 CR LF pairs reads as 8 characters, and the
    // terminators land at 8 and 10.
    data[fileSize] = '\0';
    if (std::ferror(stream)) {
        g_errorRegistry.ReportEx(ERR_SYSTEM, errno,
                                 "Could not read the entire file '%s' (%u of %u bytes read)!", path,
                                 *count, fileSize);
        FreeBlock(data);
        return false;
    }
    *buffer = data;
    return true;
}

bool ReadFileInto(void* buffer, unsigned* count, const char* path, unsigned bufferSize,
                  bool textMode) {
    *count = 0;
    FILE* stream = OpenFileStream(path, textMode ? "rt" : "rb");
    if (stream == nullptr)
        return false;
    tcStreamCloser close(stream);
    long size = 0;
    if (!QueryStreamSize(&size, stream) || !FitsAllocation(size, path))
        return false;

    char* bytes = static_cast<char*>(buffer);
    // Reads no more than fits; a larger file is cut without an error.
    const unsigned amount =
        static_cast<unsigned>(size) < bufferSize ? static_cast<unsigned>(size) : bufferSize;
    *count = static_cast<unsigned>(std::fread(bytes, 1, amount, stream));
    bool result = true;
    if (std::ferror(stream)) {
        g_errorRegistry.ReportEx(ERR_SYSTEM, errno,
                                 "Could not read the file '%s' (%u of %u bytes read)!", path,
                                 *count, amount);
        result = false;
    }
    // Binary mode gets no terminator. With a 10-byte buffer, 4 bytes read put it at index 4; a
    // file of 10 or more bytes can fill the buffer, and index 9 then gives up its byte to the
    // terminator.
    if (textMode && bufferSize > 0) {
        if (*count < bufferSize)
            bytes[*count] = '\0';
        bytes[amount < bufferSize ? amount : bufferSize - 1] = '\0';
    }
    return result;
}

bool WriteWholeFile(const void* data, unsigned size, const char* path, bool textMode) {
    FILE* stream = OpenFileStream(path, textMode ? "wt" : "wb");
    if (stream == nullptr)
        return false;
    tcStreamCloser close(stream);
    // data is not touched when size is 0, so it may then be null; the file is still created or
    // emptied.
    const std::size_t written = size > 0 ? std::fwrite(data, 1, size, stream) : 0;
    // Buffered bytes that cannot be written only fail when they are flushed.
    std::fflush(stream);
    // A failed fwrite and a failed fflush both set the stream's error flag, so this one test
    // covers both.
    if (std::ferror(stream)) {
        g_errorRegistry.ReportEx(ERR_SYSTEM, errno,
                                 "Failed to write to the file '%s' (only %u of %u bytes output)!",
                                 path, static_cast<unsigned>(written), size);
        return false;
    }
    return true;
}
