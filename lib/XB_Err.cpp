// The error registry: the table of known error codes and the newest reported incidents.
#include "lib/XB_Err.h"

#include "lib/XB_Mem.h"
#include "lib/XB_log.h"
#include "lib/xb_str.h"
#include "platform/system.h"

#include <cstdio>
#include <memory>

namespace {

// Both texts have static storage, so the registry can hand them out through the same kind of
// pointer as an incident's message; callers must free neither.
constexpr const char* NO_RECORDED_ERRORS = "No recorded errors.";
constexpr const char* NO_MESSAGE_AVAILABLE = "No message available for the error!";

// A display text holds MAX_ERROR_MESSAGE characters and its terminator.
using tMessageBuffer = char[MAX_ERROR_MESSAGE + 1];

const char* TextOrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

} // namespace

// ---- records ----

tcErrorRecord::~tcErrorRecord() {
    // Virtual dispatch stops at this class inside its destructor, so an override of Destroy in a
    // derived class does not run from here; the qualified name spells that out.
    tcErrorRecord::Destroy();
}

// Drops the link without deleting the record behind it: the list belongs to the database, which
// walks it itself.
void tcErrorRecord::Destroy() {
    FreeBlock(message);
    message = nullptr;
    code = 0;
    level = -1;
    textFunc = nullptr;
    next = nullptr;
}

const char* tcErrorRecord::GetText(std::int32_t subCode) const {
    return textFunc != nullptr ? textFunc(subCode) : message;
}

// ---- database ----

tcErrorDatabase::tcErrorDatabase() {
    RegisterDefaults();
}

tcErrorDatabase::~tcErrorDatabase() {
    tcErrorDatabase::Destroy();
}

// Reads each link before the delete, since the record takes it along. Clearing initialised lets
// RegisterDefaults fill the table again, and a second call finds an empty list and changes
// nothing.
void tcErrorDatabase::Destroy() {
    while (head != nullptr) {
        tcErrorRecord* next = head->next;
        delete head;
        head = next;
    }
    initialised = false;
    count = 0;
}

void tcErrorDatabase::RegisterDefaults() {
    if (initialised)
        return;
    // The registration order is part of the table: a later registration of a code wins.
    Add(ERR_NONE, "No error generated.", 0);
    Add(ERR_MEMORY, "Failed to allocate memory!", 3);
    Add(ERR_OPEN, "Failed to open file!", 2);
    Add(ERR_READ, "Failed to read from file!", 2);
    Add(ERR_WRITE, "Failed to write to file!", 2);
    Add(ERR_INDEX, "Index exceeds array limits!", 1);
    Add(ERR_MAXSIZE, "Array has reached it's maximum size!", 1);
    Add(ERR_INPUT, "Invalid input was received!", 1);
    Add(ERR_OVERFLOW, "Received input that would result in an overflow!", 2);
    Add(ERR_CUSTOM, "Custom application error!", 2);
    // These two codes carry no fixed text: GetText passes the incident's sub-code to the function,
    // so one record serves many different errno values or system codes.
    AddCallback(ERR_SYSTEM, GetSystemErrorText);
    AddCallback(ERR_WINDOWS, GetWindowsErrorText);
    initialised = true;
}

void tcErrorDatabase::Add(std::int32_t code, const char* message, std::int32_t level) {
    // Held by a unique_ptr until linked, so a failing text copy leaks nothing.
    std::unique_ptr<tcErrorRecord> record(NewObject<tcErrorRecord>());
    record->code = code;
    record->message = DupString(message);
    record->level = level;
    // Linking in front makes Find meet the newest record of a code first.
    record->next = head;
    head = record.release();
    ++count;
}

void tcErrorDatabase::AddCallback(std::int32_t code, tErrorTextFunc textFunc) {
    // Needs no unique_ptr, as nothing between the allocation and the linking can fail.
    auto* record = NewObject<tcErrorRecord>();
    record->code = code;
    record->textFunc = textFunc;
    record->next = head;
    head = record;
    ++count;
}

const tcErrorRecord* tcErrorDatabase::Find(std::int32_t code) const {
    for (const tcErrorRecord* record = head; record != nullptr; record = record->next)
        if (record->code == code)
            return record;
    return nullptr;
}

// ---- incidents ----

tcErrorIncident::~tcErrorIncident() {
    tcErrorIncident::Destroy();
}

void tcErrorIncident::Destroy() {
    FreeBlock(message);
    message = nullptr;
    code = 0;
    subCode = 0;
    next = nullptr;
}

// Formats into a local buffer first, so a negative result from FormatStringV returns before the
// stored message is touched.
void tcErrorIncident::SetMessage(const char* format, va_list args) {
    tMessageBuffer text;
    if (FormatStringV(text, MAX_ERROR_MESSAGE, format, args) < 0)
        return;
    ReplaceString(&message, text);
}

// ---- registry ----

tcErrorRegistry::tcErrorRegistry(const tcErrorDatabase* errorDatabase) : database(errorDatabase) {}

tcErrorRegistry::~tcErrorRegistry() {
    tcErrorRegistry::Destroy();
}

// hookData may stay as it is, because it is read only when a report hook is set, and SetReportHook
// replaces both together.
void tcErrorRegistry::Destroy() {
    Clear();
    displayHook = nullptr;
    reportHook = nullptr;
}

void tcErrorRegistry::Report(std::int32_t code, const char* format, ...) {
    // Read first, because later work such as the allocation in ReportV may change the thread's
    // last error.
    const auto subCode = static_cast<std::int32_t>(win32::GetLastError());
    va_list args;
    va_start(args, format);
    ReportV(code, subCode, format, args);
    va_end(args);
}

void tcErrorRegistry::ReportEx(std::int32_t code, std::int32_t subCode, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ReportV(code, subCode, format, args);
    va_end(args);
}

void tcErrorRegistry::ReportV(std::int32_t code, std::int32_t subCode, const char* format,
                              va_list args) {
    // The list is emptied whole rather than trimmed: with 50 held, the next report logs this line,
    // deletes all 50 and leaves both counters at 1.
    if (count >= MAX_ERROR_INCIDENTS) {
        g_logFile.Printf("Clearing %u error incidents...", static_cast<unsigned>(count));
        Clear();
    }
    // Held by a unique_ptr until linked, so a failing message copy leaks nothing.
    std::unique_ptr<tcErrorIncident> incident(NewObject<tcErrorIncident>());
    incident->code = code;
    incident->subCode = subCode;
    if (format != nullptr) {
        // Formatting uses up a va_list, and the report hook still needs args below, so the message
        // is built from a copy.
        va_list messageArgs;
        va_copy(messageArgs, args);
        incident->SetMessage(format, messageArgs);
        va_end(messageArgs);
    }
    incident->next = head;
    head = incident.release();
    ++count;
    ++reportedCount;
    // Runs after linking, so the hook can already reach this incident as GetIncident(0). It gets
    // the raw format, which may be null, and is the last reader of args.
    if (reportHook != nullptr)
        reportHook(hookData, format, args);
    LogLastIncident();
}

// Also runs from inside a report on a full list, so incident pointers and message texts borrowed
// from the registry may become invalid with a later report.
void tcErrorRegistry::Clear() {
    while (head != nullptr) {
        tcErrorIncident* next = head->next;
        delete head;
        head = next;
    }
    count = 0;
    reportedCount = 0;
}

const char* tcErrorRegistry::GetLastErrorText() const {
    if (count == 0 || head == nullptr)
        return NO_RECORDED_ERRORS;
    // An incident whose format was null, or whose text did not fit, has no message and falls
    // through to the standard text.
    if (head->message != nullptr)
        return head->message;
    return GetLastStandardText();
}

const char* tcErrorRegistry::GetLastStandardText() const {
    if (count == 0 || head == nullptr)
        return NO_RECORDED_ERRORS;
    const tcErrorRecord* record = database != nullptr ? database->Find(head->code) : nullptr;
    if (record == nullptr) {
        g_logFile.Printf("No message available for error %ld/%ld", static_cast<long>(head->code),
                         static_cast<long>(head->subCode));
        return NO_MESSAGE_AVAILABLE;
    }
    // A record without text (registered with a null message) reads like an unknown code.
    const char* text = record->GetText(head->subCode);
    return text != nullptr ? text : NO_MESSAGE_AVAILABLE;
}

void tcErrorRegistry::LogLastIncident() const {
    if (head == nullptr)
        return;
    const tcErrorRecord* record = database != nullptr ? database->Find(head->code) : nullptr;
    const char* text = record != nullptr ? record->GetText(head->subCode) : nullptr;
    // Tells two gaps apart: a code without a record gets the fixed notice, while a record without
    // text logs an empty string.
    g_logFile.Printf("Error (%ld / %ld): %s", static_cast<long>(head->code),
                     static_cast<long>(head->subCode),
                     record != nullptr ? TextOrEmpty(text) : "No database entry for error found!");
    g_logFile.Printf("\t\t User Message: %s", TextOrEmpty(head->message));
}

// Steps n links from the head: with 3 incidents held, 2 gives the oldest and 3 runs off the end to
// null.
const tcErrorIncident* tcErrorRegistry::GetIncident(int n) const {
    if (n < 0)
        return nullptr;
    const tcErrorIncident* incident = head;
    for (; incident != nullptr && n > 0; --n)
        incident = incident->next;
    return incident;
}

tcErrorIncident* tcErrorRegistry::PopIncident() {
    tcErrorIncident* incident = head;
    if (incident == nullptr)
        return nullptr;
    head = incident->next;
    // The link is cut so that the caller's incident no longer points into the list, whose members
    // the registry may delete later.
    incident->next = nullptr;
    --count;
    return incident;
}

void tcErrorRegistry::ShowMessage(const char* caption, const char* format, ...) {
    tMessageBuffer text;
    va_list args;
    va_start(args, format);
    FormatStringV(text, MAX_ERROR_MESSAGE, format, args);
    va_end(args);
    Display(caption, text);
}

// Takes finished text, not a format, so percent signs in a message are shown as they are. A
// display hook replaces the box entirely.
void tcErrorRegistry::Display(const char* caption, const char* text) {
    if (displayHook != nullptr) {
        displayHook(caption, text);
        return;
    }
    win32::MessageBoxA(nullptr, text, caption,
                       win32::MB_OK | win32::MB_ICONERROR | win32::MB_TASKMODAL);
}

void tcErrorRegistry::ShowLastError(const char* caption) {
    ShowIncident(nullptr, caption);
}

void tcErrorRegistry::ShowLastErrorAs(const char* text, const char* caption) {
    ShowIncident(text, caption);
}

void tcErrorRegistry::ShowIncident(const char* standardText, const char* caption) {
    if (head == nullptr)
        return;
    const tcErrorRecord* record = database != nullptr ? database->Find(head->code) : nullptr;
    // Without a record the code number is shown instead, and a standardText passed in is not used.
    if (record == nullptr) {
        ShowMessage(caption, "Unknown error code %ld!\n\r%s\n\r", static_cast<long>(head->code),
                    TextOrEmpty(head->message));
        return;
    }
    if (standardText == nullptr)
        standardText = record->GetText(head->subCode);
    ShowMessage(caption, "%s\r\n%s\r\n", TextOrEmpty(standardText), TextOrEmpty(head->message));
}

void tcErrorRegistry::ShowErrorList(const char* title, const char* caption) {
    if (head == nullptr)
        return;
    tMessageBuffer text;
    // Each piece is appended with a bounded format, so the list stops at MAX_ERROR_MESSAGE
    // characters; the result is shown as it stands, never read as a format again.
    int length = 0;
    auto append = [&](const char* format, auto... values) {
        if (length >= MAX_ERROR_MESSAGE)
            return;
        const int room = MAX_ERROR_MESSAGE - length;
        // With length at 1000 the room is 24; a negative result then sets length to 1024, and
        // later calls return at once.
        const int written = FormatString(text + length, room, format, values...);
        length = written < 0 ? MAX_ERROR_MESSAGE : length + written;
    };
    text[0] = '\0';
    append("%s\n\r", TextOrEmpty(title));
    const tcErrorIncident* incident = head;
    for (int number = 1; incident != nullptr && number <= MAX_ERROR_LIST && number <= reportedCount;
         ++number, incident = incident->next) {
        const char* message = incident->message;
        // Same fallback as GetLastErrorText, applied to each listed incident with its own code and
        // sub-code.
        if (message == nullptr) {
            const tcErrorRecord* record =
                database != nullptr ? database->Find(incident->code) : nullptr;
            message = record != nullptr ? record->GetText(incident->subCode) : nullptr;
        }
        append("      %d) %s\n\r", number, message != nullptr ? message : NO_MESSAGE_AVAILABLE);
    }
    Display(caption, text);
}

void tcErrorRegistry::ExitWithError(const char* caption) {
    ShowLastError(caption);
    crt::exit(1);
}

void tcErrorRegistry::AbortWithError(const char* caption) {
    ShowLastError(caption);
    crt::_exit(1);
}

// ---- computed texts ----

const char* GetSystemErrorText(std::int32_t number) {
    const char* text = crt::sys_errlist(number);
    return text != nullptr ? text : "Invalid system error code!";
}

const char* GetWindowsErrorText(std::int32_t code) {
    static char text[512];
    // IGNORE_INSERTS leaves placeholders such as %1 in the system's text as they are; without it
    // the call would look for arguments that are not passed here. FormatMessageA returns 0 on
    // failure.
    const win32::DWORD length = win32::FormatMessageA(
        win32::FORMAT_MESSAGE_FROM_SYSTEM | win32::FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<win32::DWORD>(code), win32::LANG_USER_DEFAULT, text, sizeof text - 1, nullptr);
    return length != 0 ? text : "Error creating Windows error message!";
}
