// The writer of the game's packed archive layout (engine/PackedArchive.h), for tools and tests.
// The installer itself only reads archives and links none of this.
#pragma once

#include <span>
#include <string>

#include "engine/PackedArchive.h"

/// One entry's contents for the writer.
struct PackedArchiveInput {
    std::string name;                    ///< 1 to 12 characters, no path
    std::span<const unsigned char> data; ///< the decoded contents
};

/// How the writer lays the archive out.
struct PackedArchiveLayout {
    int dictionarySize = 4096;                 ///< 1024, 2048 or 4096
    int blockSize = PACKED_DEFAULT_BLOCK_SIZE; ///< decoded bytes per block, 1 to 1048575
    bool tableFirst = true; ///< table right after the header, else after the data
};

/// Writes an archive of the two entries: header, table, and each entry's data as blocks of at
/// most blockSize decoded bytes, each behind a zero-filled 36-byte prefix. An empty entry has no
/// blocks. False with an ERR_CUSTOM incident naming what was wrong (a bad name, dictionary or
/// block size, an entry over 2 GiB, a file that cannot be written); an archive that could not be
/// completed is removed.
bool CreatePackedArchive(const char* archivePath, const PackedArchiveInput& first,
                         const PackedArchiveInput& second, const PackedArchiveLayout& layout = {});

/// As above with the contents of two files, each entry named by its file's last path
/// component. False with an ERR_CUSTOM incident when an input cannot be read.
bool CreatePackedArchive(const char* archivePath, const char* file1, const char* file2,
                         int dictionarySize, int blockSize, bool tableFirst);
