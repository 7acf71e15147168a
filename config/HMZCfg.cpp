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
}

bool tcTextFile::Open(const char* path, const char* mode) {
    Close();
    return OpenFileStreamInto(&stream, path, mode);
}

bool tcTextFile::AtEnd() const {
    return !IsOpen() || std::feof(stream) != 0;
}

int tcTextFile::ReadLine(char* buffer, unsigned maximum) {
    return ::ReadLine(stream, buffer, maximum);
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
bool tcZCfgFile::AddLine(char* line) {
    TrimTrailingSpace(line);
    char* key = SkipLeadingSpace(line);
    char* split = std::strchr(key, ' ');
    if (split == nullptr)
        split = std::strchr(key, '\t');
    if (split == nullptr)
        return Add(key, nullptr);
    *split = '\0';
    const char* value = SkipLeadingSpace(split + 1);
    TrimTrailingSpace(key);
    return Add(key, value);
}

bool tcZCfgFile::Read(const char* path, bool createDefaults) {
    Destroy();
    if (!file.Open(path, "rt"))
        return createDefaults ? CreateDefaults() : false;

    char piece[ZCFG_LINE_LENGTH + 1];
    std::string line;
    int status = 0;
    int lineCount = 0;
    int refusedCount = 0;
    while (!file.AtEnd()) {
        // The reader hands a long line over in pieces; joined again, the line stays one record
        // and is written back as one line.
        line.clear();
        do {
            status = file.ReadLine(piece, ZCFG_LINE_LENGTH);
            if (status != READLINE_FAILED)
                line += piece;
        } while (status == READLINE_TRUNCATED);
        if (status == READLINE_FAILED)
            break;
        // The empty text after a final line feed is no line of the file; written back, the line
        // end before it already stands for it.
        if (status == READLINE_END && line.empty() && recordCount >= MAX_ZCFG_RECORDS)
            break;
        ++lineCount;
        if (!AddLine(line.data()))
            ++refusedCount;
    }
    file.Close();

    if (status == READLINE_FAILED)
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
    if (!file.Open(path, "wt"))
        return false;
    for (int i = 0; i < recordCount; ++i) {
        const tcZCfgRecord& record = records[i];
        const char* key = record.key != nullptr ? record.key : "";
        const bool written = record.value != nullptr ? file.Printf("%s %s\n", key, record.value)
                                                     : file.Printf("%s\n", key);
        if (!written) {
            file.Close();
            return false;
        }
    }
    file.Close();
    return true;
}
