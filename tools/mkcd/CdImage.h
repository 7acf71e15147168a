// mkcd's model of a synthetic game CD: what goes where, and the writer that puts it on disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mkcd {

/// What the caller chooses about the CD.
struct tcCdOptions {
    std::int64_t files = 1562;      ///< files over the transfer, the two extracted entries included
    std::int64_t bytes = 540393000; ///< bytes over the transfer, the entries' sizes included
    std::int32_t entrySizes[2] = {4000000, 1000000}; ///< decoded sizes of the archive's entries
    int setupExitCode = 0;                           ///< exit code of the stand-in sound setup
    int patchExitCode = 100; ///< exit code of the stand-in patch (100 is success)
    bool sparse = false;     ///< filler files are holes (zeros) instead of written data
    std::uint64_t seed = 1;  ///< seed of every generated content and size
};

/// The options of --small: a few files, well under 2 MB on disk.
tcCdOptions SmallCdOptions();

/// One file to write below the CD root (or the start directory).
struct tcCdFile {
    std::string path;      ///< relative, '/' separated ("halven/vault2/books/book0001.txt")
    std::int64_t size = 0; ///< bytes
};

/// The filler files' plan: sizes and places of every copied file other than the fixed ones.
/// fixedBytes is what the fixed files (stand-ins, icon, archive) take. False with why in error
/// when the counts cannot be met.
bool PlanFillerFiles(const tcCdOptions& options, std::int64_t fixedBytes,
                     std::vector<tcCdFile>& plan, std::string& error);

/// Writes the CD below outDir/cd, the start directory outDir/start and the archive entries'
/// sources as plain files in outDir/entries (none of them may exist yet; outDir is created when
/// missing, its parent must exist). Prints nothing; false with why in error, and then nothing of
/// what was begun is left. Host paths and DOS paths are both accepted.
bool WriteCd(const std::string& outDir, const tcCdOptions& options, std::string& error);

/// The names used on the CD.
inline constexpr const char* ARCHIVE_ENTRY_NAMES[2] = {"terrain.dat", "objects.dat"};

} // namespace mkcd
