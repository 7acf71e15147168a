// The program log: timestamped, indented lines in a text file, and console copies of diagnostics.
#include "lib/XB_log.h"

#include "platform/crt.h"
#include "platform/system.h"

#include <ctime>

// Writes log lines to a text file and, on request, copies of them to another stream. Printf and
// PrintfTo both pass their arguments to WriteLineV, which puts out the prefix, the tabs, the text
// and the newline and then flushes. Open and Close send their own banner, date and memory lines
// through Printf, so `file` has to be set before the first of them and stay set until the last.
// The null state of `file` is the only mark of a closed log.
tcLogFile::tcLogFile() = default;

tcLogFile::tcLogFile(const char* path, bool append) {
    Open(path, append);
}

tcLogFile::~tcLogFile() {
    Close();
}

bool tcLogFile::Open(const char* path, bool append) {
    // Closing first keeps the old stream from being lost when `file` is overwritten. Close also
    // clears `tabs`, so reopening an open log starts without indentation. If Close fails, the new
    // path is not opened.
    if (IsOpen() && !Close())
        return false;
    file = crt::fopen(path, append ? "at" : "wt");
    if (file == nullptr)
        return false;
    if (!Printf("==================== Opened Logfile %s ================", path))
        return false;
    return WriteDate();
}

bool tcLogFile::Close() {
    if (!IsOpen())
        return false;
    // The results of these two closing lines are dropped, so a full disk cannot keep the log open.
    Printf("Closing Log File...");
    WriteMemoryStatus();
    // fclose gives up the stream even when it reports an error, so the pointer is cleared in both
    // cases.
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    tabs = 0;
    return closed;
}

bool tcLogFile::Printf(const char* format, ...) {
    if (!IsOpen())
        return false;
    va_list args;
    va_start(args, format);
    const bool written = WriteLineV(format, args);
    va_end(args);
    return written;
}

bool tcLogFile::PrintfTo(FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    bool ok = true;
    if (IsOpen()) {
        // vfprintf uses up a va_list, so the file line gets a copy and `args` stays fresh for the
        // stream below.
        va_list fileArgs;
        va_copy(fileArgs, args);
        ok = WriteLineV(format, fileArgs);
        va_end(fileArgs);
    }
    // `ok` is still true when the log is closed, so the stream gets its copy without a file.
    if (ok && stream != nullptr) {
        ok = WriteTabs(stream) && std::vfprintf(stream, format, args) >= 0 &&
             std::fputs("\n", stream) >= 0 && std::fflush(stream) == 0;
    }
    va_end(args);
    return ok;
}

void tcLogFile::IncTabs() {
    // A step refused at the limit is not remembered: at 20, IncTabs followed by DecTabs leaves 19.
    if (tabs < MAX_LOG_TABS)
        ++tabs;
}

void tcLogFile::DecTabs() {
    if (tabs > 0)
        --tabs;
}

void tcLogFile::SetTabs(int level) {
    if (level >= 0 && level <= MAX_LOG_TABS)
        tabs = level;
}

// Needs an open file; both callers test IsOpen first.
bool tcLogFile::WriteLineV(const char* format, va_list args) {
    if (!WritePrefix() || !WriteTabs(file))
        return false;
    va_list hookArgs;
    // The copy is taken before vfprintf consumes `args`; the hook could not read them afterwards.
    va_copy(hookArgs, args);
    bool ok = std::vfprintf(file, format, args) >= 0;
    // The hook runs in the middle of a line. If it logged through the same object, its text would
    // land before this newline and the hook would be called again.
    if (ok && lineHook != nullptr)
        lineHook(format, hookArgs);
    va_end(hookArgs);
    return ok && std::fputs("\n", file) >= 0 && std::fflush(file) == 0;
}

bool tcLogFile::WritePrefix() {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    if (local == nullptr)
        return false;
    char timeText[16];
    std::strftime(timeText, sizeof timeText, "%H:%M:%S", local);
    return std::fprintf(file, "%s (%ld) - ", timeText, static_cast<long>(std::clock())) >= 0;
}

bool tcLogFile::WriteTabs(FILE* stream) {
    for (int i = 0; i < tabs; ++i)
        if (std::fputc('\t', stream) == EOF)
            return false;
    return true;
}

bool tcLogFile::WriteDate() {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    if (local == nullptr)
        return false;
    // "Wednesday, 30 of September, 2026" is 33 bytes with its terminator: one more than the
    // line has always used, so strftime would leave nothing. Such a date is written whole.
    char dateText[40];
    // strftime returns 0 when the text does not fit and leaves the array unspecified, so it is
    // emptied before %s reads it.
    if (std::strftime(dateText, sizeof dateText, "%A, %d of %B, %Y", local) == 0)
        dateText[0] = '\0';
    return Printf("The current date is %s.", dateText);
}

bool tcLogFile::WriteMemoryStatus() {
    unsigned long used = 0;
    unsigned long freeBytes = 0;
    unsigned long total = 0;
    // GetUsedMemory makes its own queries, so used plus free need not add up exactly to the total
    // printed.
    bool ok = GetUsedMemory(&used) && GetFreeMemory(&freeBytes) && GetTotalMemory(&total);
    if (ok)
        ok = Printf("Used/Free/Total Memory: %lu/%lu/%lu bytes", used, freeBytes, total);
    else
        ok = Printf("Error attempting to retrieve memory usage!");
    // Printf stands before `&& ok` so that the heap line is written even after the memory line
    // failed.
    return Printf("Heap Status: %s", GetHeapStatusText()) && ok;
}

bool GetFreeMemory(unsigned long* bytes) {
    win32::MEMORYSTATUS status;
    win32::GlobalMemoryStatus(&status);
    *bytes = status.dwAvailVirtual;
    return true;
}

bool GetTotalMemory(unsigned long* bytes) {
    win32::MEMORYSTATUS status;
    win32::GlobalMemoryStatus(&status);
    *bytes = status.dwTotalVirtual;
    return true;
}

bool GetUsedMemory(unsigned long* bytes) {
    unsigned long total = 0;
    unsigned long freeBytes = 0;
    if (!GetTotalMemory(&total) || !GetFreeMemory(&freeBytes))
        return false;
    *bytes = total - freeBytes;
    return true;
}

int GetHeapStatus() {
    return HEAP_STATUS_UNDEFINED;
}

// The texts are string literals: callers may keep the pointer and must not free it.
const char* GetHeapStatusText(int status) {
    switch (status) {
    case HEAP_STATUS_OK:
        return "Ok";
    case HEAP_STATUS_CORRUPT:
        return "Corrupt";
    case HEAP_STATUS_EMPTY:
        return "Empty or not Initialized";
    case HEAP_STATUS_UNDEFINED:
        return "Status Not Defined in Current System";
    default:
        return "Error, Invalid Heap Status";
    }
}

const char* GetHeapStatusText() {
    return GetHeapStatusText(GetHeapStatus());
}
