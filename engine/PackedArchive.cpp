// Packed archive: extraction of the two entries of packed.dat.
#include "engine/PackedArchive.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/Explode.h"
#include "lib/StreamCloser.h"
#include "lib/XB_Err.h"
#include "lib/xb_str.h"
#include "platform/crt.h"

tcExtractState g_extractState;

namespace {

std::int32_t ReadLittle32(const unsigned char* bytes) {
    std::uint32_t value =
        static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
        static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    return static_cast<std::int32_t>(value);
}

/// Formats a message and records it through ReportArchiveError.
void ReportArchiveErrorFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReportArchiveErrorFormatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = FormatToStringV(format, args);
    va_end(args);
    ReportArchiveError(text.c_str());
}

/// Why the decoder refused a block header, in words for the failure message.
const char* HeaderFailureReason(ExplodeResult result) {
    switch (result) {
    case ExplodeResult::UnsupportedLiterals:
        return "coded literals are not supported";
    case ExplodeResult::BadDictionary:
        return "bad dictionary size byte";
    default:
        return "bad literal mode byte, or the archive ends there";
    }
}

const char* ArchiveName() {
    return g_extractState.archivePath != nullptr ? g_extractState.archivePath : "";
}

/// Records "The archive '<path>' is damaged: <what>!".
void ReportDamage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReportDamage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string what = FormatToStringV(format, args);
    va_end(args);
    ReportArchiveErrorFormatted("The archive '%s' is damaged: %s!", ArchiveName(), what.c_str());
}

/// The smallest block: its prefix and the two header bytes.
constexpr std::int64_t MIN_BLOCK_BYTES = PACKED_BLOCK_PREFIX + 2;

std::string DescribeSpan(const PackedSpan& span) {
    if (span.entryName != nullptr) {
        return FormatToString("the data of the entry '%s'", span.entryName);
    }
    return span.isTable ? "its entry table" : "its header";
}

/// False, recorded, when the entry's data overlaps a part of the archive found before it.
bool CheckEntrySpan(const PackedSpan& span) {
    const tcExtractState& state = g_extractState;
    for (int i = 0; i < state.spanCount; ++i) {
        const PackedSpan& other = state.spans[i];
        // An empty entry reads nothing, so it takes no bytes that could collide.
        if (span.start < span.end && span.start < other.end && other.start < span.end) {
            ReportDamage("the data of the entry '%s' (offsets %lld to %lld) overlaps %s (offsets "
                         "%lld to %lld)",
                         span.entryName, static_cast<long long>(span.start),
                         static_cast<long long>(span.end - 1), DescribeSpan(other).c_str(),
                         static_cast<long long>(other.start),
                         static_cast<long long>(other.end - 1));
            return false;
        }
    }
    return true;
}

/// Adds the entry's data to the parts of the archive; false, recorded, when it overlaps one of
/// them. Bytes after the last part are not the extractor's business: the archive may hold more
/// than the two entries it reads.
bool AddEntrySpan(const PackedSpan& span) {
    if (!CheckEntrySpan(span)) {
        return false;
    }
    tcExtractState& state = g_extractState;
    if (state.spanCount == 0 || state.spanCount >= static_cast<int>(std::size(state.spans))) {
        return true; // an entry extracted on its own, outside ExtractPackedArchive
    }
    state.spans[state.spanCount++] = span;
    return true;
}

/// What can be checked of the table before anything is written: names, sizes, where the data
/// begins, and that the table leaves the header alone.
bool CheckTable(const PackedHeader& header, const PackedEntry* table) {
    const std::int64_t archiveSize = g_extractState.archiveSize;
    if (header.tableOffset < PACKED_HEADER_SIZE) {
        ReportDamage("its entry table at offset %d overlaps its header", header.tableOffset);
        return false;
    }
    for (int i = 0; i < PACKED_ENTRY_COUNT; ++i) {
        const PackedEntry& entry = table[i];
        if (!IsPlainEntryName(entry.name)) {
            ReportDamage("the entry name '%s' is not a plain file name", entry.name);
            return false;
        }
        if (entry.size < 0) {
            ReportDamage("the entry '%s' has a negative size (%d)", entry.name, entry.size);
            return false;
        }
        // An empty entry reads no block, so its data may begin at the very end.
        const std::int64_t needed = entry.size > 0 ? MIN_BLOCK_BYTES : 0;
        if (entry.dataOffset < 0 || entry.dataOffset + needed > archiveSize) {
            ReportDamage("the data of the entry '%s' at offset %d lies outside it (%lld bytes)",
                         entry.name, entry.dataOffset, static_cast<long long>(archiveSize));
            return false;
        }
    }
    if (crt::stricmp(table[0].name, table[1].name) == 0) {
        // The second would take the place of the first.
        ReportDamage("both entries are named '%s'", table[1].name);
        return false;
    }
    return true;
}

/// The length of the archive, with the stream put back at its start.
bool FindArchiveSize(FILE* archive) {
    long size = -1;
    if (std::fseek(archive, 0, SEEK_END) == 0) {
        size = std::ftell(archive);
    }
    if (size < 0 || std::fseek(archive, 0, SEEK_SET) != 0) {
        ReportArchiveErrorFormatted("Failed to find the size of the archive '%s'!", ArchiveName());
        return false;
    }
    g_extractState.archiveSize = size;
    return true;
}

void DecodeEntry(const unsigned char* raw, PackedEntry* entry) {
    entry->size = ReadLittle32(raw + PACKED_ENTRY_SIZE_OFFSET);
    entry->reserved = ReadLittle32(raw + PACKED_ENTRY_RESERVED_OFFSET);
    std::memcpy(entry->name, raw + PACKED_ENTRY_NAME_OFFSET, PACKED_NAME_SIZE);
    entry->name[PACKED_NAME_SIZE] = '\0';
    entry->dataOffset = ReadLittle32(raw + PACKED_ENTRY_DATA_OFFSET);
}

} // namespace

bool IsPlainEntryName(const char* name) {
    if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        return false;
    }
    return std::strpbrk(name, "\\/:") == nullptr;
}

int NotifyExtractProgress() {
    if (g_extractState.callback == nullptr) {
        return 0;
    }
    return g_extractState.callback(&g_extractState.progress, g_extractState.value);
}

void ReportArchiveError(const char* message) {
    g_errorRegistry.Report(ERR_CUSTOM, "%s", message);
}

FILE* OpenFileReported(const char* path, const char* mode) {
    FILE* file = nullptr;
    try {
        file = crt::fopen(path, mode);
    } catch (...) {
        ReportArchiveError("Exception opening the file!");
        return nullptr;
    }
    if (file == nullptr) {
        ReportArchiveError("Failed to open the file!");
    }
    return file;
}

bool ReadArchiveHeader(FILE* archive, PackedHeader* header) {
    unsigned char raw[PACKED_HEADER_SIZE];
    if (std::fread(raw, 1, sizeof raw, archive) != sizeof raw) {
        ReportArchiveError("Read error, failed to input the header data!");
        return false;
    }
    header->tableOffset = ReadLittle32(raw);
    header->reserved = ReadLittle32(raw + 4);
    return true;
}

bool ReadEntryTable(FILE* archive, PackedEntry* table, const PackedHeader& header) {
    if (std::fseek(archive, header.tableOffset, SEEK_SET) != 0) {
        ReportArchiveError("Seek error, failed to find the record data!");
        return false;
    }
    // The table is read as 25 units of two bytes; a half unit at the end counts as missing.
    unsigned char raw[PACKED_TABLE_SIZE];
    if (std::fread(raw, 2, PACKED_TABLE_SIZE / 2, archive) != PACKED_TABLE_SIZE / 2) {
        ReportArchiveError("Read error, failed to input the record data!");
        return false;
    }
    for (int i = 0; i < PACKED_ENTRY_COUNT; ++i) {
        DecodeEntry(raw + static_cast<std::ptrdiff_t>(i) * PACKED_ENTRY_SIZE, &table[i]);
    }
    return true;
}

bool ExtractEntryBlocks(FILE* archive, FILE* output, const PackedEntry& entry) {
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[PACKED_BLOCK_LIMIT]);
    if (!buffer) {
        ReportArchiveError("Critical memory error!");
        return false;
    }
    std::int64_t total = 0;
    std::int64_t dataEnd = entry.dataOffset;
    while (total < entry.size) {
        long blockStart = std::ftell(archive);
        if (blockStart + 2 > g_extractState.archiveSize && g_extractState.archiveSize > 0) {
            ReportDamage("the entry '%s' decodes to %lld bytes before the archive ends, but its "
                         "table gives %d",
                         entry.name, static_cast<long long>(total), entry.size);
            return false;
        }
        std::size_t produced = 0;
        ExplodeResult result;
        {
            // The reader reads ahead; it must have put the stream back at the end of the block
            // (its destructor) before the seek past the next prefix.
            tcBitstream reader(archive);
            tcExplodeDecoder decoder(&reader);
            result = decoder.DecodeBlock(buffer.get(), produced, PACKED_BLOCK_LIMIT);
        }
        if (IsHeaderFailure(result)) {
            ReportArchiveErrorFormatted(
                "The block header at offset %ld of the entry '%s' in the archive '%s' is "
                "damaged (%s)!",
                blockStart, entry.name, ArchiveName(), HeaderFailureReason(result));
            return false;
        }
        if (result == ExplodeResult::LimitReached) {
            ReportDamage("the block at offset %ld of the entry '%s' decodes to %d bytes or more",
                         blockStart, entry.name, PACKED_BLOCK_LIMIT);
            return false;
        }
        if (result != ExplodeResult::EndOfStream) {
            // Every stream ends with its code; a stream that runs into the end of the file was
            // cut.
            ReportDamage("the block at offset %ld of the entry '%s' ends before its end-of-stream "
                         "code",
                         blockStart, entry.name);
            return false;
        }
        dataEnd = std::ftell(archive);
        if (std::fseek(archive, PACKED_BLOCK_PREFIX, SEEK_CUR) != 0) {
            ReportArchiveError("Seek error, failed to find the compressed data!");
            return false;
        }
        if (std::fwrite(buffer.get(), 1, produced, output) != produced) {
            ReportArchiveError("Write error, failed to output the file data!");
            return false;
        }
        total += static_cast<std::int64_t>(produced);
        g_extractState.progress.entryBytesDone = total;
        if (NotifyExtractProgress() < 0) {
            return false;
        }
    }
    if (total != entry.size) {
        ReportDamage("the entry '%s' decodes to %lld bytes, but its table gives %d", entry.name,
                     static_cast<long long>(total), entry.size);
        return false;
    }
    return AddEntrySpan({entry.name, false, entry.dataOffset, dataEnd});
}

namespace {

/// An entry decoded into a new file beside its output, waiting to take the output's place. The
/// new file is removed unless it was put in place.
class tcDecodedEntry {
public:
    tcDecodedEntry() = default;
    tcDecodedEntry(const tcDecodedEntry&) = delete;
    tcDecodedEntry& operator=(const tcDecodedEntry&) = delete;
    ~tcDecodedEntry() {
        if (!temporary.empty()) {
            crt::remove(temporary.c_str());
        }
    }

    /// Puts the new file in the output's place; false, recorded, when that fails.
    bool Place() {
        const std::string placing = std::move(temporary);
        temporary.clear();
        if (crt::replacefile(placing.c_str(), output) != 0) { // removes it on failure
            const int error = errno;
            ReportArchiveErrorFormatted("Failed to put the file '%s' in place (%s)!", output,
                                        GetSystemErrorText(error));
            return false;
        }
        return true;
    }

    char output[crt::MAX_PATH_BUFFER] = {}; ///< the output path
    std::string temporary;                  ///< the new file's host path; empty when none
};

/// ExtractEntry up to the point where the decoded entry would take its output's place.
bool DecodeToReplacement(FILE* archive, const char* outDir, const PackedEntry& entry,
                         tcDecodedEntry& decoded) {
    if (std::fseek(archive, static_cast<long>(entry.dataOffset) + PACKED_BLOCK_PREFIX, SEEK_SET) !=
        0) {
        ReportArchiveError("Seek error, failed to find the compressed data!");
        return false;
    }
    ExtractProgress& progress = g_extractState.progress;
    progress.entrySize = entry.size;
    progress.entryBytesDone = 0;
    progress.entryName = entry.name;
    NotifyExtractProgress();

    if (!IsPlainEntryName(entry.name)) {
        ReportArchiveErrorFormatted(
            "The archive '%s' is damaged: the entry name '%s' is not a plain file name!",
            ArchiveName(), entry.name);
        return false;
    }
    // A block that begins inside another part would decode that part's bytes.
    if (entry.size > 0 &&
        !CheckEntrySpan({entry.name, false, entry.dataOffset,
                         static_cast<std::int64_t>(entry.dataOffset) + MIN_BLOCK_BYTES})) {
        return false;
    }
    if (crt::makepath(decoded.output, nullptr, outDir, entry.name, nullptr) != 0) {
        ReportArchiveErrorFormatted(
            "The output path for '%s' in '%s' is longer than %d characters!", entry.name, outDir,
            crt::MAX_PATH_BUFFER - 1);
        return false;
    }
    FILE* output = crt::opentemp(decoded.output, "wb", decoded.temporary);
    if (output == nullptr) {
        ReportArchiveError("Failed to open the file!");
        return false;
    }
    tcStreamCloser outputCloser(output);
    // Unbuffered: each block goes to the file in one call, and a write that the disk refuses
    // fails in the block that met it.
    std::setvbuf(output, nullptr, _IONBF, 0);
    bool result = ExtractEntryBlocks(archive, output, entry);
    if (!outputCloser.Close() && result) {
        ReportArchiveError("Write error, failed to output the file data!");
        result = false;
    }
    return result;
}

} // namespace

bool ExtractEntry(FILE* archive, const char* outDir, const PackedEntry& entry) {
    tcDecodedEntry decoded;
    return DecodeToReplacement(archive, outDir, entry, decoded) && decoded.Place();
}

bool ExtractPackedArchive(const char* archivePath, const char* outDir, ExtractCallback callback,
                          int value) {
    g_extractState.callback = callback;
    g_extractState.value = value;
    FILE* archive = OpenFileReported(archivePath, "rb");
    if (archive == nullptr) {
        return false;
    }
    tcStreamCloser archiveCloser(archive);
    g_extractState.archivePath = archivePath;
    g_extractState.spanCount = 0;

    PackedHeader header;
    PackedEntry table[PACKED_ENTRY_COUNT];
    bool result = FindArchiveSize(archive) && ReadArchiveHeader(archive, &header) &&
                  ReadEntryTable(archive, table, header) && CheckTable(header, table);
    if (result) {
        g_extractState.spans[0] = {nullptr, false, 0, PACKED_HEADER_SIZE};
        g_extractState.spans[1] = {nullptr, true, header.tableOffset,
                                   static_cast<std::int64_t>(header.tableOffset) +
                                       PACKED_TABLE_SIZE};
        g_extractState.spanCount = 2;
        // Nothing takes an output's place before both entries decoded whole and the layout
        // proved sound, so a damaged archive changes no output at all.
        tcDecodedEntry decoded[PACKED_ENTRY_COUNT];
        result = DecodeToReplacement(archive, outDir, table[0], decoded[0]) &&
                 DecodeToReplacement(archive, outDir, table[1], decoded[1]) && decoded[0].Place() &&
                 decoded[1].Place();
    }
    g_extractState.archivePath = nullptr;
    g_extractState.archiveSize = 0;
    g_extractState.spanCount = 0;
    return result;
}
