// The error registry: the table of known error codes and the newest reported incidents.
#ifndef HM_LIB_XB_ERR_H
#define HM_LIB_XB_ERR_H

#include <cstdarg>
#include <cstdint>

// Error codes. There is no code 10.
inline constexpr int ERR_NONE = 0;     ///< no error
inline constexpr int ERR_MEMORY = 1;   ///< allocation failure, or a file too large to read
inline constexpr int ERR_OPEN = 2;     ///< a file or directory could not be opened or created
inline constexpr int ERR_READ = 3;     ///< reading failed
inline constexpr int ERR_WRITE = 4;    ///< writing failed
inline constexpr int ERR_OVERFLOW = 5; ///< input that would overflow
inline constexpr int ERR_INPUT = 6;    ///< invalid input
inline constexpr int ERR_INDEX = 7;    ///< index outside an array
inline constexpr int ERR_MAXSIZE = 8;  ///< a table is full
inline constexpr int ERR_SYSTEM = 9;   ///< C run-time failure; the sub-code is the errno value
inline constexpr int ERR_WINDOWS = 11; ///< operating-system failure; the sub-code is its code
inline constexpr int ERR_CUSTOM = 12;  ///< the installation engine

/// Most incidents the registry holds; the next report empties the list first.
inline constexpr int MAX_ERROR_INCIDENTS = 50;
/// Longest message an incident stores, and longest text a display shows, in characters.
inline constexpr int MAX_ERROR_MESSAGE = 1024;
/// Most incidents ShowErrorList lists.
inline constexpr int MAX_ERROR_LIST = 10;

/// Computes the standard text of a code from an incident's sub-code.
using tErrorTextFunc = const char* (*)(std::int32_t subCode);

/// One known error code and its standard text.
class tcErrorRecord {
public:
    tcErrorRecord() = default;
    tcErrorRecord(const tcErrorRecord&) = delete;
    tcErrorRecord& operator=(const tcErrorRecord&) = delete;
    virtual ~tcErrorRecord();
    /// Frees the message and returns to the empty state (code 0, level -1, no function, no next).
    virtual void Destroy();

    /// textFunc(subCode) when a text function is set, otherwise `message` (may be null).
    const char* GetText(std::int32_t subCode) const;

    std::int32_t code = 0;
    char* message = nullptr;           ///< owned standard text, may be null
    std::int32_t level = -1;           ///< severity: 0 none, 1..3 errors, -1 not given
    tErrorTextFunc textFunc = nullptr; ///< computes the text from the sub-code when set
    tcErrorRecord* next = nullptr;     ///< the record registered before this one
};

/// The table of known error codes, newest registration first.
class tcErrorDatabase {
public:
    /// Registers the twelve built-in records (RegisterDefaults).
    tcErrorDatabase();
    tcErrorDatabase(const tcErrorDatabase&) = delete;
    tcErrorDatabase& operator=(const tcErrorDatabase&) = delete;
    virtual ~tcErrorDatabase();
    /// Deletes every record; RegisterDefaults may then run again.
    virtual void Destroy();

    /// Adds the built-in records unless they were added already.
    void RegisterDefaults();
    /// Registers `code` with an owned copy of `message` (may be null) and `level`. A code
    /// registered again is found with its newest record; the older one stays until Destroy.
    void Add(std::int32_t code, const char* message, std::int32_t level);
    /// Registers `code` with a text computed from the sub-code (level -1, no message).
    void AddCallback(std::int32_t code, tErrorTextFunc textFunc);
    /// The newest record of `code`, or null. Borrowed.
    const tcErrorRecord* Find(std::int32_t code) const;

    std::int32_t GetCount() const { return count; }
    bool IsInitialised() const { return initialised; }

private:
    tcErrorRecord* head = nullptr; ///< owning; newest record
    bool initialised = false;
    std::int32_t count = 0;
};

/// One reported occurrence of an error.
class tcErrorIncident {
public:
    tcErrorIncident() = default;
    tcErrorIncident(const tcErrorIncident&) = delete;
    tcErrorIncident& operator=(const tcErrorIncident&) = delete;
    virtual ~tcErrorIncident();
    /// Frees the message; code and sub-code 0, no next.
    virtual void Destroy();

    /// Formats the message. A text of up to MAX_ERROR_MESSAGE characters replaces `message`;
    /// a longer one leaves it as it was.
    void SetMessage(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    std::int32_t code = 0;
    std::int32_t subCode = 0;
    char* message = nullptr;         ///< owned formatted text; null when none was stored
    tcErrorIncident* next = nullptr; ///< the incident reported before this one
};

/// The program's record of why things failed: the newest incidents (at most
/// MAX_ERROR_INCIDENTS, newest first), their standard texts and their display.
class tcErrorRegistry {
public:
    /// Replaces the message box of the display operations: (caption, text).
    using DisplayHook = void (*)(const char* caption, const char* text);
    /// Observes every report: (hook data, the raw format, its arguments).
    using ReportHook = void (*)(void* data, const char* format, va_list args);

    /// An empty registry that looks standard texts up in `database` (borrowed, must outlive it).
    explicit tcErrorRegistry(const tcErrorDatabase* database);
    tcErrorRegistry(const tcErrorRegistry&) = delete;
    tcErrorRegistry& operator=(const tcErrorRegistry&) = delete;
    virtual ~tcErrorRegistry();
    /// Clear, then removes both hooks.
    virtual void Destroy();

    /// Records an incident whose sub-code is the last OS error, read before anything else.
    /// `format` may be null (no message).
    void Report(std::int32_t code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    /// Records an incident with the given sub-code.
    void ReportEx(std::int32_t code, std::int32_t subCode, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    /// Records an incident: when MAX_ERROR_INCIDENTS are held the list is emptied first (and
    /// "Clearing %u error incidents..." logged); then the new incident goes to the head, the
    /// report hook sees the format and arguments, and the incident is logged. Running out of
    /// memory raises the out-of-memory exception.
    void ReportV(std::int32_t code, std::int32_t subCode, const char* format, va_list args)
        __attribute__((format(printf, 4, 0)));

    /// Deletes every incident; both counters 0.
    void Clear();

    /// The text shown for the newest incident: its message, else its standard text;
    /// "No recorded errors." when none is held. Borrowed: valid until the incident is deleted
    /// (or, for an operating-system text, until the next GetWindowsErrorText).
    const char* GetLastErrorText() const;
    /// The standard text of the newest incident's code for its sub-code; "No recorded errors."
    /// when none is held, "No message available for the error!" when the code is unknown.
    const char* GetLastStandardText() const;
    /// Writes the newest incident to the log (two lines); nothing when none is held.
    void LogLastIncident() const;

    /// The incident `n` steps from the newest (0 is the newest), or null. Borrowed.
    const tcErrorIncident* GetIncident(int n) const;
    /// Unlinks the newest incident and hands it over (release with delete); null when empty.
    /// The reported count is unchanged.
    tcErrorIncident* PopIncident();

    /// Shows a text of at most MAX_ERROR_MESSAGE characters (longer ones are cut) under
    /// `caption`: through the display hook when one is set, otherwise in a task-modal error
    /// message box without owner.
    void ShowMessage(const char* caption, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    /// Shows the newest incident's standard text and message; nothing when none is held.
    void ShowLastError(const char* caption);
    /// As ShowLastError, with `text` (when not null) in place of the standard text of a known
    /// code.
    void ShowLastErrorAs(const char* text, const char* caption);
    /// Shows `title` and the messages of the newest incidents (at most MAX_ERROR_LIST and at
    /// most the reported count), numbered from 1 for the newest; nothing when none is held.
    void ShowErrorList(const char* title, const char* caption);
    /// ShowLastError, then a normal exit with status 1.
    [[noreturn]] void ExitWithError(const char* caption);
    /// ShowLastError, then an immediate exit with status 1 (no exit handlers, no flushing).
    [[noreturn]] void AbortWithError(const char* caption);

    std::int32_t GetCount() const { return count; }
    std::int32_t GetReportedCount() const { return reportedCount; }

    /// Installs the display hook (null restores message boxes).
    void SetDisplayHook(DisplayHook hook) { displayHook = hook; }
    /// Installs the report hook and its data (null removes it).
    void SetReportHook(ReportHook hook, void* data) {
        reportHook = hook;
        hookData = data;
    }

private:
    void Display(const char* caption, const char* text);
    void ShowIncident(const char* standardText, const char* caption);

    tcErrorIncident* head = nullptr; ///< owning; newest incident
    std::int32_t count = 0;
    const tcErrorDatabase* database = nullptr;
    DisplayHook displayHook = nullptr;
    ReportHook reportHook = nullptr;
    void* hookData = nullptr;
    std::int32_t reportedCount = 0;
};

/// The C run-time's text for an error number; "Invalid system error code!" for a negative
/// number or one not below the run-time's count of error texts. Static text.
const char* GetSystemErrorText(std::int32_t number);

/// The operating system's text for a code, trailing line break included, in one static buffer
/// that the next call overwrites; "Error creating Windows error message!" when the system has
/// no text for it.
const char* GetWindowsErrorText(std::int32_t code);

/// The program-wide database and registry (defined with the other program-wide objects,
/// XB_Globals.h).
extern tcErrorDatabase g_errorDatabase;
extern tcErrorRegistry g_errorRegistry;

#endif
