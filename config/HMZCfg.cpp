// Reading, editing and writing the game's Z.CFG through a small text-stream wrapper.
#include "config/HMZCfg.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "lib/XB_Err.h"
#include "lib/XB_File.h"
#include "lib/XB_Mem.h"
#include "lib/xb_str.h"
#include "platform/crt.h"

namespace {

struct tcZCfgDefault {
    const char* key;
    const char* value;
};

// The file a fresh install of the game expects; "path" and "pathCD" keep exactly one backslash
// after each directory name.
constexpr tcZCfgDefault ZCFG_DEFAULTS[ZCFG_DEFAULT_COUNT] = {
    {"type", "hmoor_huge"},
    {"path", "halven\\vault2\\"},
    {"pathCD", "halven\\vault2\\"},
    {"fadecolor", "0"},
    {"mapfile", "d"},
    {"rendergame", "1"},
    {"user", "1"},
    {"startMap", "179"},
    {"region", "17"},
    {"helmet", "0"},
    {"maxSpeed", "200"},
    {"controls", "betaplyr.dat"},
    {"maps", "mapsave.sav"},
    {"cheatmode", "1"},
};

/// The first control character of text that a line cannot carry (below 0x20 or 0x7F, a tab
/// excepted), or null.
const char* FindControlCharacter(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
            return c;
    }
    return nullptr;
}

/// Reading trims blanks and tabs around keys and values, so neither can stand at an end.
bool IsWhiteSpaceAtAnEnd(const char* text) {
    const std::size_t length = std::strlen(text);
    const auto isWhite = [](char c) { return c == ' ' || c == '\t'; };
    return length > 0 && (isWhite(text[0]) || isWhite(text[length - 1]));
}

/// Why a record of key and value would not be written as one line that reads back as itself;
/// empty when it would.
std::string WhyUnstorable(const char* key, const char* value) {
    for (const char* text : {key, value}) {
        if (text == nullptr)
            continue;
        if (const char* control = FindControlCharacter(text))
            return FormatToString("it holds the control character 0x%02X",
                                  static_cast<unsigned char>(*control));
        if (IsWhiteSpaceAtAnEnd(text))
            return "a blank or tab at the start or end of its key or value would not read back";
    }
    if (value == nullptr && std::strchr(key, '\t') != nullptr)
        return "a tab in a key without a value would split the key";
    return {};
}

/// A record as text for a message: control characters as \xhh, cut after 60 characters.
std::string Printable(const char* key, const char* value) {
    std::string text = key;
    if (value != nullptr)
        text = text + " " + value;
    std::string shown;
    for (char c : text.substr(0, 60)) {
        const auto byte = static_cast<unsigned char>(c);
        shown +=
            (byte < 0x20 || byte == 0x7F) ? FormatToString("\\x%02X", byte) : std::string(1, c);
    }
    return text.size() > 60 ? shown + "..." : shown;
}

/// The sub-code of the incident just recorded, or 0.
int NewestSubCode() {
    const tcErrorIncident* newest = g_errorRegistry.GetIncident(0);
    return newest != nullptr ? newest->subCode : 0;
}

} // namespace

// --- tcTextFile -------------------------------------------------------------------------------

tcTextFile::~tcTextFile() {
    Close();
}

void tcTextFile::Destroy() {
    Close();
}

void tcTextFile::Close() {
    if (stream != nullptr)
        std::fclose(stream);
    stream = nullptr;
    if (!replacement.empty())
        crt::remove(replacement.c_str());
    replacement.clear();
    replacedPath.clear();
}

bool tcTextFile::Open(const char* path, const char* mode) {
    Close();
    return OpenFileStreamInto(&stream, path, mode);
}

bool tcTextFile::OpenReplacement(const char* path, const char* mode) {
    Close();
    std::string created;
    stream = crt::opentemp(path, mode, created);
    if (stream == nullptr) {
        const int error = errno;
        g_errorRegistry.ReportEx(ERR_SYSTEM, error, "Failed to create a new file beside '%s' (%s)!",
                                 path != nullptr ? path : "", GetSystemErrorText(error));
        return false;
    }
    replacement = std::move(created);
    replacedPath = path;
    return true;
}

bool tcTextFile::CommitReplacement() {
    const std::string target = replacedPath;
    int error = replacement.empty() ? EBADF : 0;
    if (error == 0 && std::fflush(stream) != 0)
        error = errno;
    // Closed here whatever happened, so that a failed close is seen and nothing is left open.
    FILE* closing = stream;
    stream = nullptr;
    if (closing != nullptr && std::fclose(closing) != 0 && error == 0)
        error = errno;
    if (error == 0) {
        if (crt::replacefile(replacement.c_str(), target.c_str()) != 0)
            error = errno;
        replacement.clear(); // in place, or already removed by replacefile
    }
    Close();
    if (error != 0) {
        g_errorRegistry.ReportEx(ERR_SYSTEM, error, "Failed to replace the file '%s' (%s)!",
                                 target.c_str(), GetSystemErrorText(error));
        return false;
    }
    return true;
}

bool tcTextFile::AtEnd() const {
    return !IsOpen() || std::feof(stream) != 0;
}

int tcTextFile::ReadLine(char* buffer, unsigned maximum) {
    return ::ReadLine(stream, buffer, maximum);
}

int tcTextFile::ReadLine(std::string& line) {
    line.clear();
    for (;;) {
        const int c = std::fgetc(stream);
        if (c == EOF)
            return std::ferror(stream) != 0 ? READLINE_FAILED : READLINE_END;
        if (c == '\n')
            return READLINE_LINE;
        line += static_cast<char>(c);
    }
}

bool tcTextFile::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const bool written = VPrintf(format, args);
    va_end(args);
    return written;
}

bool tcTextFile::VPrintf(const char* format, va_list args) {
    if (!IsOpen()) {
        g_errorRegistry.Report(ERR_WRITE, "File is not open!");
        return false;
    }
    if (std::vfprintf(stream, format, args) < 0) {
        const int error = errno;
        g_errorRegistry.ReportEx(ERR_SYSTEM, error, "Error outputting a formatted string to file!");
        return false;
    }
    return Flush();
}

bool tcTextFile::Flush() {
    if (std::fflush(stream) != 0) {
        const int error = errno;
        g_errorRegistry.ReportEx(ERR_SYSTEM, error, "Failed to flush file stream!");
        return false;
    }
    return true;
}

// --- tcZCfgFile -------------------------------------------------------------------------------

tcZCfgFile::~tcZCfgFile() {
    tcZCfgFile::Destroy();
}

void tcZCfgFile::Destroy() {
    for (int i = 0; i < recordCount; ++i) {
        FreeBlock(records[i].key);
        FreeBlock(records[i].value);
        records[i] = tcZCfgRecord{};
    }
    recordCount = 0;
    file.Destroy();
}

const tcZCfgRecord* tcZCfgFile::GetRecord(int index) const {
    if (index < 0 || index >= recordCount)
        return nullptr;
    return &records[index];
}

bool tcZCfgFile::Add(const char* key, const char* value) {
    if (key == nullptr) {
        g_errorRegistry.Report(ERR_INPUT, "A Z.CFG record cannot be stored without a key!");
        return false;
    }
    if (const std::string why = WhyUnstorable(key, value); !why.empty()) {
        g_errorRegistry.Report(ERR_INPUT, "The Z.CFG record '%s' cannot be stored: %s!",
                               Printable(key, value).c_str(), why.c_str());
        return false;
    }
    return AddRecord(key, value);
}

bool tcZCfgFile::AddRecord(const char* key, const char* value) {
    if (recordCount >= MAX_ZCFG_RECORDS) {
        g_errorRegistry.Report(ERR_MAXSIZE, "Exceeded the number of Z.CFG records (%d)!",
                               MAX_ZCFG_RECORDS);
        return false;
    }
    records[recordCount].key = DupString(key);
    records[recordCount].value = DupString(value);
    ++recordCount;
    return true;
}

int tcZCfgFile::Find(const char* key) const {
    if (key == nullptr)
        return -1;
    for (int i = 0; i < recordCount; ++i) {
        if (records[i].key != nullptr && crt::stricmp(records[i].key, key) == 0)
            return i;
    }
    return -1;
}

bool tcZCfgFile::Set(const char* key, const char* value) {
    const int index = Find(key);
    if (index < 0)
        return Add(key, value);
    const char* storedKey = records[index].key;
    if (const std::string why = WhyUnstorable(storedKey, value); !why.empty()) {
        g_errorRegistry.Report(ERR_INPUT, "The Z.CFG record '%s' cannot be stored: %s!",
                               Printable(storedKey, value).c_str(), why.c_str());
        return false;
    }
    // Copy before freeing: the new value may be the record's own text.
    char* copy = DupString(value);
    FreeBlock(records[index].value);
    records[index].value = copy;
    return true;
}

bool tcZCfgFile::CreateDefaults() {
    Destroy();
    bool allAdded = true;
    for (const tcZCfgDefault& entry : ZCFG_DEFAULTS) {
        if (!Add(entry.key, entry.value))
            allAdded = false;
    }
    return allAdded;
}

// Splits one whole line in place and adds it. A tab before the first space stays inside the key,
// because the tab is only the separator of a line that has no space at all.
bool tcZCfgFile::AddLine(char* line, const char* path, int lineNumber, bool& refused) {
    TrimTrailingSpace(line);
    char* key = SkipLeadingSpace(line);
    char* split = std::strchr(key, ' ');
    if (split == nullptr)
        split = std::strchr(key, '\t');
    const char* value = nullptr;
    if (split != nullptr) {
        *split = '\0';
        value = SkipLeadingSpace(split + 1);
        TrimTrailingSpace(key);
    }
    // White space trimmed away is no concern; a control character inside a record would be
    // written back as it stands, where the game may read it as a line end.
    for (const char* text : {static_cast<const char*>(key), value}) {
        if (const char* control = text != nullptr ? FindControlCharacter(text) : nullptr) {
            g_errorRegistry.Report(
                ERR_INPUT,
                "The file '%s' holds the control character 0x%02X in line %d; it is kept as it is!",
                path, static_cast<unsigned char>(*control), lineNumber);
            return false;
        }
    }
    refused = !AddRecord(key, value);
    return true;
}

bool tcZCfgFile::Read(const char* path, bool createDefaults) {
    Destroy();
    if (!file.Open(path, "rt")) {
        const int error = NewestSubCode();
        if (error == ENOENT)
            return createDefaults ? CreateDefaults() : false;
        // The defaults written in its place would destroy a file that is there.
        g_errorRegistry.ReportEx(ERR_SYSTEM, error,
                                 "The file '%s' cannot be read (%s); it is kept as it is!",
                                 path != nullptr ? path : "", GetSystemErrorText(error));
        return false;
    }

    std::string line;
    int lineCount = 0;
    int refusedCount = 0;
    bool kept = true;
    while (kept && !file.AtEnd()) {
        const int status = file.ReadLine(line);
        if (status == READLINE_FAILED) {
            const int error = errno;
            g_errorRegistry.ReportEx(ERR_SYSTEM, error,
                                     "Failed to read the file '%s' (%s); it is kept as it is!",
                                     path, GetSystemErrorText(error));
            kept = false;
            break;
        }
        // The empty text after a final line feed (and an empty file) is no line: the line end
        // before it already stands for it when the records are written back.
        if (status == READLINE_END && line.empty())
            break;
        ++lineCount;
        if (line.find('\0') != std::string::npos) {
            // A record is a C text and would lose the bytes after the NUL.
            g_errorRegistry.Report(ERR_INPUT,
                                   "The file '%s' holds the control character 0x00 in line %d; "
                                   "it is kept as it is!",
                                   path, lineCount);
            kept = false;
            break;
        }
        bool refused = false;
        kept = AddLine(line.data(), path, lineCount, refused);
        if (refused)
            ++refusedCount;
    }
    file.Close();

    if (!kept)
        return false;
    if (refusedCount > 0) {
        // Writing this store back would drop the refused lines from the user's file.
        g_errorRegistry.Report(
            ERR_MAXSIZE,
            "The file '%s' has %d lines, more than the %d Z.CFG records that can be kept!", path,
            lineCount, MAX_ZCFG_RECORDS);
        return false;
    }
    return true;
}

bool tcZCfgFile::Write(const char* path) {
    // The second wall: whatever reached the store, nothing is written that could add a line.
    for (int i = 0; i < recordCount; ++i) {
        const tcZCfgRecord& record = records[i];
        const char* key = record.key != nullptr ? record.key : "";
        if (const std::string why = WhyUnstorable(key, record.value); !why.empty()) {
            g_errorRegistry.Report(ERR_INPUT, "The Z.CFG record %d ('%s') cannot be written: %s!",
                                   i + 1, Printable(key, record.value).c_str(), why.c_str());
            return false;
        }
    }
    if (!file.OpenReplacement(path, "wt"))
        return false;
    for (int i = 0; i < recordCount; ++i) {
        const tcZCfgRecord& record = records[i];
        const char* key = record.key != nullptr ? record.key : "";
        const bool written = record.value != nullptr ? file.Printf("%s %s\n", key, record.value)
                                                     : file.Printf("%s\n", key);
        if (!written) {
            const int error = NewestSubCode();
            file.Close();
            g_errorRegistry.ReportEx(ERR_SYSTEM, error,
                                     "Failed to write the new contents of '%s' (%s); the file is "
                                     "kept as it was!",
                                     path, GetSystemErrorText(error));
            return false;
        }
    }
    return file.CommitReplacement();
}
