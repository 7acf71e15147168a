// The game's packed archive (packed.dat): extraction of its two entries. The writer of the same
// layout, for tools and tests, is encoder/PackedArchiveWriter.h.
//
// Layout (little-endian, absolute offsets):
//   header   8 bytes at 0: tableOffset (int32), 4 bytes not interpreted
//   table    50 bytes at tableOffset: two entries of 25 bytes, no gap
//   entry    size (int32), 4 bytes not interpreted, name (13 bytes, zero-terminated),
//            dataOffset (int32, unaligned)
//   data     at dataOffset: blocks, each a 36-byte prefix (not read) and one DCL implode stream;
//            the next prefix starts at the byte after the stream's last byte. Blocks are read
//            until their decoded lengths together reach the entry's size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/TreeCopy.h"

constexpr int PACKED_HEADER_SIZE = 8;
constexpr int PACKED_ENTRY_SIZE = 25;
constexpr int PACKED_ENTRY_COUNT = 2;
constexpr int PACKED_TABLE_SIZE = PACKED_ENTRY_SIZE * PACKED_ENTRY_COUNT;
constexpr int PACKED_NAME_SIZE = 13; ///< name field: at most 12 characters and the zero
constexpr int PACKED_BLOCK_PREFIX = 36;
constexpr int PACKED_BLOCK_LIMIT = 1048576; ///< every block decodes to fewer bytes than this
constexpr int PACKED_DEFAULT_BLOCK_SIZE = 65536;
/// Field offsets inside one 25-byte table entry.
constexpr int PACKED_ENTRY_SIZE_OFFSET = 0;
constexpr int PACKED_ENTRY_RESERVED_OFFSET = 4;
constexpr int PACKED_ENTRY_NAME_OFFSET = 8;
constexpr int PACKED_ENTRY_DATA_OFFSET = 21;

/// The 8-byte archive header.
struct PackedHeader {
    std::int32_t tableOffset = 0; ///< where the entry table begins
    std::int32_t reserved = 0;    ///< not interpreted
};

/// One entry of the table, decoded from its 25 bytes.
struct PackedEntry {
    std::int32_t size = 0;                ///< decoded size in bytes
    std::int32_t reserved = 0;            ///< not interpreted
    char name[PACKED_NAME_SIZE + 1] = {}; ///< always terminated, even when the field is not
    std::int32_t dataOffset = 0;          ///< where the entry's first block prefix begins
};

/// A byte range [start, end) of the archive that one of its parts takes.
struct PackedSpan {
    const char* entryName = nullptr; ///< the entry whose data it is; null for header or table
    bool isTable = false;            ///< the entry table (else the header, when no entry)
    std::int64_t start = 0;
    std::int64_t end = 0;
};

/// The state of the one extraction that can run at a time.
struct tcExtractState {
    ExtractProgress progress;           ///< the record every report hands out
    ExtractCallback callback = nullptr; ///< null: reports answer 0
    int value = 0;                      ///< given back to the callback with every report
    const char* archivePath = nullptr;  ///< the archive being extracted, for messages
    std::int64_t archiveSize = 0;       ///< its length in bytes; 0 outside an extraction
    /// The parts found so far: header, table, then each entry's data once it is decoded. No two
    /// may overlap; what follows the last part is left alone.
    PackedSpan spans[2 + PACKED_ENTRY_COUNT];
    int spanCount = 0;
};

/// The program-wide extraction state. ExtractPackedArchive leaves callback and value set.
extern tcExtractState g_extractState;

/// Extracts the two entries of the archive, in table order, into files named by the entries in
/// outDir (a backslash is added between them when outDir lacks one). Reports to the callback at
/// the start of each entry (the answer is ignored) and after each block (negative stops: false,
/// nothing recorded). Each entry is written to a new file beside its output, and the two take
/// their outputs' places only once both decoded whole and the layout proved sound: a failure
/// leaves no partial output, and existing outputs stay as they were. The second entry is not
/// attempted after the first failed.
///
/// The archive has no checksum: a damaged byte inside a compressed stream may decode to other
/// bytes of the right length, and that cannot be seen. Everything else is checked, and on
/// failure one incident with ERR_CUSTOM is recorded and the answer is false:
///   "Exception opening the file!", "Failed to open the file!",
///   "Read error, failed to input the header data!", "Seek error, failed to find the record
///   data!", "Read error, failed to input the record data!", "Seek error, failed to find the
///   compressed data!", "Critical memory error!", "Write error, failed to output the file data!",
///   "Failed to find the size of the archive '<path>'!",
///   "Failed to put the file '<path>' in place (<reason>)!",
///   an output path over drives::MAX_DOS_PATH characters: "The output path for '<name>' in
///   '<dir>' is longer than 259 characters!",
///   a damaged block header (also a truncated archive): "The block header at offset <n> of
///   the entry '<name>' in the archive '<path>' is damaged (<reason>)!",
///   and "The archive '<path>' is damaged: <what>!" where <what> is one of
///   - "the entry name '<name>' is not a plain file name" (\ / : or . or .., or empty),
///   - "both entries are named '<name>'" (names compared without regard to case),
///   - "the entry '<name>' has a negative size (<n>)",
///   - "its entry table at offset <n> overlaps its header",
///   - "the data of the entry '<name>' at offset <n> lies outside it (<size> bytes)",
///   - "the block at offset <n> of the entry '<name>' ends before its end-of-stream code",
///   - "the block at offset <n> of the entry '<name>' decodes to 1048576 bytes or more",
///   - "the entry '<name>' decodes to <n> bytes, but its table gives <size>",
///   - "the data of the entry '<name>' (offsets <a> to <b>) overlaps <part> (offsets <c> to
///     <d>)", <part> being "its header", "its entry table" or "the data of the entry '<name>'".
/// Bytes after the last part (more entries, padding) are allowed and never read.
bool ExtractPackedArchive(const char* archivePath, const char* outDir, ExtractCallback callback,
                          int value);

/// Reads the 8-byte header at the stream's position.
bool ReadArchiveHeader(FILE* archive, PackedHeader* header);
/// Seeks to the table and reads and decodes its two entries into table[0] and table[1].
bool ReadEntryTable(FILE* archive, PackedEntry* table, const PackedHeader& header);
/// Seeks past the entry's first prefix, reports the entry's start, creates the replacement of
/// its output file (crt::opentemp, "wb") and extracts the entry into it; the replacement takes
/// the output's place on success and is removed on failure.
bool ExtractEntry(FILE* archive, const char* outDir, const PackedEntry& entry);
/// Decodes the entry's blocks from the stream's position and writes them to output. Each block
/// must end with its end-of-stream code and decode to fewer than PACKED_BLOCK_LIMIT bytes, the
/// blocks together to exactly the entry's size; the entry's data joins the spans of the
/// extraction state, which must not overlap.
bool ExtractEntryBlocks(FILE* archive, FILE* output, const PackedEntry& entry);
/// Opens a file through the platform; on failure records why and answers null.
FILE* OpenFileReported(const char* path, const char* mode);
/// One extraction report: the callback's answer, or 0 without a callback.
int NotifyExtractProgress();
/// An entry name must name a file in the output directory and nothing else: false for an empty
/// name, "." or "..", and a name holding a separator or a drive colon, any of which would let
/// the archive write elsewhere.
bool IsPlainEntryName(const char* name);
/// Records message (taken as plain text) with ERR_CUSTOM; the sub-code is the last OS error.
void ReportArchiveError(const char* message);
