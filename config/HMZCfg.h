// Z.CFG, the game's configuration file: a store of key/value lines read, edited and written back.
#ifndef HM_CONFIG_HMZCFG_H
#define HM_CONFIG_HMZCFG_H

#include <cstdarg>
#include <cstdio>

/// How many records the store holds.
constexpr int MAX_ZCFG_RECORDS = 32;

/// How many characters the line reader hands over at once; a longer line arrives in pieces of
/// this length, which Read joins again.
constexpr int ZCFG_LINE_LENGTH = 292;

/// How many records CreateDefaults adds.
constexpr int ZCFG_DEFAULT_COUNT = 14;

/// One line of Z.CFG. Both texts are owned by the store (library allocator).
struct tcZCfgRecord {
    char* key = nullptr;   ///< never null while the record is in use; may be empty
    char* value = nullptr; ///< null when the line had no value
};

/// A C stream opened by path in one of the fopen modes, closed between uses. Every formatted
/// write is flushed at once, so a failure shows on the record that caused it.
class tcTextFile {
public:
    tcTextFile() = default;
    tcTextFile(const tcTextFile&) = delete;
    tcTextFile& operator=(const tcTextFile&) = delete;
    /// Closes the stream.
    virtual ~tcTextFile();

    /// Closes the stream.
    virtual void Destroy();
    /// Closes the stream if one is open; afterwards IsOpen() is false.
    virtual void Close();
    /// Closes any open stream, then opens `path` (a DOS or host path) in `mode` ("rt", "wt", ...)
    /// through OpenFileStreamInto, which logs the opening. False when it cannot be opened; the
    /// reason is then recorded in the error registry (ERR_SYSTEM with errno).
    virtual bool Open(const char* path, const char* mode);

    bool IsOpen() const { return stream != nullptr; }
    /// True when no stream is open or the stream's end-of-file indicator is set.
    bool AtEnd() const;
    /// One line of the open stream into `buffer` (`maximum` + 1 bytes): the status of the
    /// library's ReadLine: 0 a whole line, 1 the first `maximum` characters of a longer one,
    /// 2 the text after the last line feed, -1 failure (recorded). Only call it while open.
    int ReadLine(char* buffer, unsigned maximum);

    /// Formatted write followed by Flush. False when no stream is open (ERR_WRITE, "File is not
    /// open!"), when the output fails (ERR_SYSTEM with errno, "Error outputting a formatted
    /// string to file!") or when the flush fails.
    bool Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool VPrintf(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    /// Flushes the open stream. False when that fails (ERR_SYSTEM with errno, "Failed to flush
    /// file stream!").
    bool Flush();

private:
    FILE* stream = nullptr; ///< null while closed
};

/// The records of one Z.CFG file in file order, followed by those that Set or Add appended. Keys
/// are compared without regard to case and need not be unique (lookup finds the first); keys and
/// values are plain text, never interpreted.
///
/// The text format: a line is the text up to a line feed, and the text after the last line feed
/// is one more line, even when empty. A line is trimmed of white space at both ends, then split
/// at its first space, or at its first tab when it has no space; the key loses its trailing white
/// space and the value starts at the first non-white-space character after the split. A line
/// without space and tab is a key without value; a blank line is a record with an empty key.
/// A record is written as "key value" or "key" and a line end. Files are read and written in DOS
/// text mode, so line ends on disk are CR LF and CR LF reads back as a line feed.
class tcZCfgFile {
public:
    tcZCfgFile() = default;
    tcZCfgFile(const tcZCfgFile&) = delete;
    tcZCfgFile& operator=(const tcZCfgFile&) = delete;
    /// Releases every record and closes the stream.
    virtual ~tcZCfgFile();

    /// Releases every record (the store becomes empty) and closes the stream.
    virtual void Destroy();

    /// Replaces the content by the records of the file at `path`. When the file cannot be
    /// opened, the result is CreateDefaults() if `createDefaults` is set and false otherwise; the
    /// open failure stays recorded in both cases.
    /// A line longer than ZCFG_LINE_LENGTH is kept whole as one record.
    /// False, with the records read so far kept, when a line cannot be read (recorded by the line
    /// reader) and when the file holds more lines than the store: each refused line leaves its
    /// ERR_MAXSIZE incident from Add, followed by one ERR_MAXSIZE incident naming the file, so
    /// that writing the store back cannot drop lines. The empty text after a final line feed is
    /// not a line that could be lost, and is dropped without complaint when the store is full.
    bool Read(const char* path, bool createDefaults);

    /// Creates or empties the file at `path` and writes every record in order. False when the
    /// file cannot be opened or a record cannot be written; in the second case the stream is
    /// closed and the records before the failing one are in the file. The store is not changed.
    bool Write(const char* path);

    /// Gives the first record whose key matches `key` (without regard to case) a copy of
    /// `value` (null for none), keeping its key and place; without a match the record is added
    /// at the end. False only when it had to be added and the store is full.
    bool Set(const char* key, const char* value);

    /// Appends a record holding copies of `key` and `value` (null stays null); no check for an
    /// existing key. False when the store already holds MAX_ZCFG_RECORDS records (ERR_MAXSIZE,
    /// "Exceeded the number of Z.CFG records (32)!"); the store is then unchanged.
    bool Add(const char* key, const char* value);

    /// Index of the first record whose key equals `key` without regard to case; -1 for no match
    /// and for a null key.
    int Find(const char* key) const;

    /// Replaces the content by the 14 built-in records ("type hmoor_huge" ... "cheatmode 1").
    /// True when all of them were added.
    bool CreateDefaults();

    /// Number of records in use, 0 to MAX_ZCFG_RECORDS.
    int GetRecordCount() const { return recordCount; }
    /// The record at `index`, or null when `index` is not in use. Borrowed until the store
    /// changes.
    const tcZCfgRecord* GetRecord(int index) const;

private:
    bool AddLine(char* line);

    tcTextFile file;                             ///< used by Read and Write; closed between calls
    tcZCfgRecord records[MAX_ZCFG_RECORDS] = {}; ///< in use below recordCount
    int recordCount = 0;
};

#endif
