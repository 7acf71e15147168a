// The program log: timestamped, indented lines in a text file, and console copies of diagnostics.
#ifndef HM_LIB_XB_LOG_H
#define HM_LIB_XB_LOG_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>

/// Deepest indentation of log lines, in tab characters.
inline constexpr int MAX_LOG_TABS = 20;

/// A log file. Closed until Open succeeds; every write decides for itself whether there is
/// anywhere to write, so it can be used whether or not it is open. Lines in the file read
/// "HH:MM:SS (clock) - ", `tabs` tab characters, the text and a newline, and are flushed one by
/// one. The file is a DOS text stream. All-zero storage is a valid closed log, so writes made
/// before static construction reaches the program-wide instance are harmless.
class tcLogFile {
public:
    /// Observer of every line written to the file: gets the caller's format and arguments after
    /// the text is in the file and before its newline.
    using LineHook = void (*)(const char* format, va_list args);

    /// Closed, no indentation, no hook. Not constexpr on purpose: the program-wide log is built
    /// at its place in the start-up order (XB_Globals.h), after the error registry.
    tcLogFile();
    /// Opens `path` as Open does; the result is dropped (check IsOpen).
    tcLogFile(const char* path, bool append);
    tcLogFile(const tcLogFile&) = delete;
    tcLogFile& operator=(const tcLogFile&) = delete;
    /// Closes the log (Close).
    virtual ~tcLogFile();

    /// Closes the log if it is open (false when that fails), opens `path` (a DOS or host path)
    /// appending when `append` is true and truncating otherwise, then writes the banner line
    /// "==================== Opened Logfile <path> ================" and the date line
    /// "The current date is <Weekday, DD of Month, YYYY>.". False when the file cannot be opened
    /// (the log stays closed) or a line cannot be written (the log stays open). Keeps `tabs`.
    bool Open(const char* path, bool append);

    /// Writes "Closing Log File...", the memory line and the heap line, then closes the file.
    /// The log is closed and `tabs` 0 afterwards whatever happens. False when it was already
    /// closed (nothing is written) or when fclose failed.
    bool Close();

    bool IsOpen() const { return file != nullptr; }

    /// Writes one line to the file. False, and nothing written, while the log is closed; false
    /// when a write fails (the partial line stays in the file).
    bool Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    /// Writes the line to the file when the log is open, then a copy to `stream` (may be null):
    /// `tabs` tab characters, the text and a newline, no time prefix, flushed. When the file line
    /// fails the stream gets nothing. False on any write failure; true otherwise, including for
    /// a null stream.
    bool PrintfTo(FILE* stream, const char* format, ...) __attribute__((format(printf, 3, 4)));

    /// One more tab, up to MAX_LOG_TABS.
    void IncTabs();
    /// One tab fewer, down to 0.
    void DecTabs();
    /// Sets the indentation when 0 <= level <= MAX_LOG_TABS; other levels are ignored.
    void SetTabs(int level);
    int GetTabs() const { return tabs; }

    /// Installs the line observer (null removes it).
    void SetLineHook(LineHook hook) { lineHook = hook; }

private:
    bool WriteLineV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    bool WritePrefix();
    bool WriteTabs(FILE* stream);
    bool WriteDate();
    bool WriteMemoryStatus();

    FILE* file = nullptr;        ///< the open log file; null while closed
    std::int32_t tabs = 0;       ///< tab characters after each line's prefix, 0..MAX_LOG_TABS
    LineHook lineHook = nullptr; ///< optional observer of file lines
};

/// The program-wide log (defined with the other program-wide objects, XB_Globals.h). Nothing in
/// the program opens it, so only PrintfTo copies appear anywhere.
extern tcLogFile g_logFile;

/// Available virtual memory of the process in bytes; always true.
bool GetFreeMemory(unsigned long* bytes);
/// Total virtual memory of the process in bytes; always true.
bool GetTotalMemory(unsigned long* bytes);
/// Total minus free, from two separate queries; false when either fails.
bool GetUsedMemory(unsigned long* bytes);

/// Heap status codes of GetHeapStatus.
inline constexpr int HEAP_STATUS_OK = 1;
inline constexpr int HEAP_STATUS_CORRUPT = 0;
inline constexpr int HEAP_STATUS_EMPTY = -9;
inline constexpr int HEAP_STATUS_UNDEFINED = -10;

/// The heap's status; on this platform always HEAP_STATUS_UNDEFINED.
int GetHeapStatus();
/// The fixed text of a heap status code ("Ok", "Corrupt", "Empty or not Initialized",
/// "Status Not Defined in Current System", otherwise "Error, Invalid Heap Status").
const char* GetHeapStatusText(int status);
/// The text of GetHeapStatus().
const char* GetHeapStatusText();

#endif
