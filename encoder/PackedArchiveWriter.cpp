// Packed archive writer: the layout that ExtractPackedArchive reads, for tools and tests.
#include "encoder/PackedArchiveWriter.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "encoder/Implode.h"
#include "lib/StreamCloser.h"
#include "lib/XB_Err.h"
#include "platform/crt.h"

namespace {

/// Longest entry name: an 8.3 name.
constexpr std::size_t MAX_ENTRY_NAME = PACKED_NAME_SIZE - 1;

// Stores a value as four bytes, lowest byte first, whatever the host's own byte order. The shifts
// work on an unsigned copy, so a negative value would come out as its two's complement pattern.
// For example, 300 is 0x12C and gives the bytes 2C 01 00 00.
void WriteLittle32(unsigned char* bytes, std::int32_t signedValue) {
    auto value = static_cast<std::uint32_t>(signedValue);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

/// Records a writer failure with ERR_CUSTOM.
void ReportWriterError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReportWriterError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    g_errorRegistry.ReportV(ERR_CUSTOM, 0, format, args);
    va_end(args);
}

bool IsValidInput(const PackedArchiveInput& input) {
    // The plain-name check gets a C string and so sees nothing behind a NUL. The separate search
    // for '\0' refuses a std::string that hides more characters there, which WriteTable would
    // otherwise copy into the name field.
    if (input.name.size() > MAX_ENTRY_NAME || !IsPlainEntryName(input.name.c_str()) ||
        input.name.find('\0') != std::string::npos) {
        ReportWriterError("The entry name '%s' is not a file name of 1 to %u characters!",
                          input.name.c_str(), static_cast<unsigned>(MAX_ENTRY_NAME));
        return false;
    }
    // The table keeps the size as a signed 32-bit number, so INT32_MAX is the largest size the
    // cast in WriteTable can carry.
    if (input.data.size() > static_cast<std::size_t>(INT32_MAX)) {
        ReportWriterError("The entry '%s' is larger than 2 GiB!", input.name.c_str());
        return false;
    }
    return true;
}

/// Writes the archive's parts in order, keeping the position and the first failure.
class tcArchiveWriter {
public:
    // Borrows both the stream and the path, so they must outlive the writer. The stream has to
    // stand at its start, because position counts from 0.
    tcArchiveWriter(FILE* output, const char* outputPath) : stream(output), path(outputPath) {}

    // The other writing methods go through here, so one place reports short writes and enforces
    // the size limit. After a false answer the file holds partial data, and the caller is expected
    // to give up.
    bool Write(const void* bytes, std::size_t length) {
        if (length != 0 && std::fwrite(bytes, 1, length, stream) != length) {
            ReportWriterError("Failed to write the archive '%s'!", path);
            return false;
        }
        // The sum is kept in 64 bits, so it can pass INT32_MAX without wrapping and be caught by
        // the next test. Offsets taken from position after a successful write therefore fit the
        // archive's 32-bit fields.
        position += static_cast<std::int64_t>(length);
        if (position > INT32_MAX) {
            ReportWriterError("The archive '%s' would be larger than 2 GiB!", path);
            return false;
        }
        return true;
    }

    // length may be at most PACKED_BLOCK_PREFIX, the size of the zero array it writes from.
    bool WriteZeros(std::size_t length) {
        static constexpr unsigned char zeros[PACKED_BLOCK_PREFIX] = {};
        return Write(zeros, length);
    }

    /// Writes the entry's blocks; the entry's dataOffset is where they begin.
    bool WriteBlocks(const PackedArchiveInput& input, const PackedArchiveLayout& layout,
                     std::int32_t* dataOffset) {
        *dataOffset = static_cast<std::int32_t>(position);
        std::span<const std::uint8_t> rest(input.data.data(), input.data.size());
        // Cuts the entry into pieces of blockSize bytes, the last one shorter: 10000 bytes with a
        // block size of 4096 give blocks of 4096, 4096 and 1808. An empty entry skips the loop, so
        // its offset equals the place where the next part goes.
        while (!rest.empty()) {
            std::size_t length = rest.size() < static_cast<std::size_t>(layout.blockSize)
                                     ? rest.size()
                                     : static_cast<std::size_t>(layout.blockSize);
            // Each piece becomes a complete stream with its own header and end code, so no match
            // refers back into an earlier block.
            std::vector<std::uint8_t> block =
                ImplodeBuffer(rest.first(length), layout.dictionarySize);
            if (!WriteZeros(PACKED_BLOCK_PREFIX) || !Write(block.data(), block.size())) {
                return false;
            }
            rest = rest.subspan(length);
        }
        return true;
    }

    // Builds the whole table in memory and writes it in one go. Its size does not depend on the
    // contents, which lets WriteArchive write it early and later replace it in place.
    bool WriteTable(const PackedArchiveInput* inputs, const std::int32_t* dataOffsets) {
        unsigned char raw[PACKED_TABLE_SIZE] = {};
        for (int i = 0; i < PACKED_ENTRY_COUNT; ++i) {
            unsigned char* entry = raw + static_cast<std::size_t>(i) * PACKED_ENTRY_SIZE;
            WriteLittle32(entry + PACKED_ENTRY_SIZE_OFFSET,
                          static_cast<std::int32_t>(inputs[i].data.size()));
            // At most 12 characters: the zeroed 13th byte ends the name.
            std::copy(inputs[i].name.begin(), inputs[i].name.end(),
                      entry + PACKED_ENTRY_NAME_OFFSET);
            WriteLittle32(entry + PACKED_ENTRY_DATA_OFFSET, dataOffsets[i]);
        }
        return Write(raw, sizeof raw);
    }

    // Moves position along with the stream. Without that, bytes written over earlier ones would be
    // counted a second time towards the size limit.
    bool Rewind(long offset) {
        if (std::fseek(stream, offset, SEEK_SET) != 0) {
            ReportWriterError("Failed to seek in the archive '%s'!", path);
            return false;
        }
        position = offset;
        return true;
    }

    std::int64_t Position() const { return position; }

private:
    FILE* stream;
    const char* path;
    // Offset in the file where the next byte goes; it drops back after Rewind, so it is not the
    // file's size.
    std::int64_t position = 0;
};

// Either layout ends by going back to fill in offsets that were unknown at first, so the output
// must be seekable. The two layouts differ in what is rewritten: the table when it comes first,
// the header when it comes last.
bool WriteArchive(tcArchiveWriter& writer, const PackedArchiveInput* inputs,
                  const PackedArchiveLayout& layout) {
    unsigned char header[PACKED_HEADER_SIZE] = {};
    // Zeros until WriteBlocks fills them in; with the table first, its first pass writes these
    // zeros to reserve the room.
    std::int32_t dataOffsets[PACKED_ENTRY_COUNT] = {};
    std::int32_t tableOffset = PACKED_HEADER_SIZE;
    if (layout.tableFirst) {
        // The table's offsets are known only after the blocks: write it twice.
        WriteLittle32(header, tableOffset);
        if (!writer.Write(header, sizeof header) || !writer.WriteTable(inputs, dataOffsets)) {
            return false;
        }
    } else if (!writer.Write(header, sizeof header)) {
        return false;
    }
    for (int i = 0; i < PACKED_ENTRY_COUNT; ++i) {
        if (!writer.WriteBlocks(inputs[i], layout, &dataOffsets[i])) {
            return false;
        }
    }
    if (layout.tableFirst) {
        // The second table has the same length as the first, so it ends exactly where the first
        // entry's blocks begin.
        return writer.Rewind(PACKED_HEADER_SIZE) && writer.WriteTable(inputs, dataOffsets);
    }
    // Must be read before the table is written, while position still marks the end of the last
    // block.
    tableOffset = static_cast<std::int32_t>(writer.Position());
    WriteLittle32(header, tableOffset);
    return writer.WriteTable(inputs, dataOffsets) && writer.Rewind(0) &&
           writer.Write(header, sizeof header);
}

/// Reads a whole file for the writer.
bool ReadInputFile(const char* path, std::vector<std::uint8_t>* contents) {
    FILE* input = crt::fopen(path, "rb");
    if (input == nullptr) {
        ReportWriterError("Failed to open the file '%s' for reading!", path);
        return false;
    }
    tcStreamCloser closer(input);
    std::uint8_t chunk[65536];
    std::size_t got = 0;
    // fread answers 0 both at the end of the file and on an error; the ferror test after the loop
    // tells them apart.
    while ((got = std::fread(chunk, 1, sizeof chunk, input)) > 0) {
        contents->insert(contents->end(), chunk, chunk + got);
        // Tested after each chunk, so an oversized file is given up at most 64 KiB past the limit
        // instead of being read to its end.
        if (contents->size() > static_cast<std::size_t>(INT32_MAX)) {
            ReportWriterError("The file '%s' is larger than 2 GiB!", path);
            return false;
        }
    }
    if (std::ferror(input) != 0) {
        ReportWriterError("Failed to read the file '%s'!", path);
        return false;
    }
    return true;
}

/// The last component of a DOS or host path.
std::string LastComponent(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        // Both slashes and the drive colon count as separators on any host: "C:\GAME\A.DAT" and
        // "C:A.DAT" both give "A.DAT". A path that ends in a separator gives an empty name.
        if (*p == '\\' || *p == '/' || *p == ':') {
            name = p + 1;
        }
    }
    return name;
}

} // namespace

bool CreatePackedArchive(const char* archivePath, const PackedArchiveInput& first,
                         const PackedArchiveInput& second, const PackedArchiveLayout& layout) {
    // The checks on layout and entries come before the file is opened, because mode "wb" empties
    // an existing file. A refused argument thus leaves an older archive as it was.
    if (!IsImplodeDictionarySize(layout.dictionarySize)) {
        ReportWriterError("The dictionary size %d is not 1024, 2048 or 4096!",
                          layout.dictionarySize);
        return false;
    }
    if (layout.blockSize < 1 || layout.blockSize >= PACKED_BLOCK_LIMIT) {
        ReportWriterError("The block size %d is not between 1 and %d!", layout.blockSize,
                          PACKED_BLOCK_LIMIT - 1);
        return false;
    }
    if (!IsValidInput(first) || !IsValidInput(second)) {
        return false;
    }
    FILE* archive = crt::fopen(archivePath, "wb");
    if (archive == nullptr) {
        ReportWriterError("Failed to open the archive '%s' for writing!", archivePath);
        return false;
    }
    tcStreamCloser closer(archive);
    tcArchiveWriter writer(archive, archivePath);
    const PackedArchiveInput inputs[PACKED_ENTRY_COUNT] = {first, second};
    bool result = WriteArchive(writer, inputs, layout);
    // Buffered bytes may reach the disk only on closing, so a write error can first show here.
    // Close stands first in the condition so that it also runs after a failure, while testing
    // result keeps a second report from following the first.
    if (!closer.Close() && result) {
        ReportWriterError("Failed to write the archive '%s'!", archivePath);
        result = false;
    }
    if (!result) {
        // Runs after the close, since some systems refuse to remove an open file.
        crt::remove(archivePath);
    }
    return result;
}

bool CreatePackedArchive(const char* archivePath, const char* file1, const char* file2,
                         int dictionarySize, int blockSize, bool tableFirst) {
    std::vector<std::uint8_t> contents[PACKED_ENTRY_COUNT];
    // Both inputs are read completely before the archive is created, so an unreadable input leaves
    // archivePath untouched.
    if (!ReadInputFile(file1, &contents[0]) || !ReadInputFile(file2, &contents[1])) {
        return false;
    }
    // The input holds a view of the vector, not a copy, so contents must stay unchanged until the
    // archive is written.
    PackedArchiveInput first{LastComponent(file1), contents[0]};
    PackedArchiveInput second{LastComponent(file2), contents[1]};
    return CreatePackedArchive(archivePath, first, second,
                               PackedArchiveLayout{dictionarySize, blockSize, tableFirst});
}
