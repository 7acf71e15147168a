// Test helpers: CD images made at test time from a directory tree (xorriso), and BIN/CUE
// images wrapped from them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace cdtest {

namespace fs = std::filesystem;

/// How an image names its files.
enum class Naming {
    LEVEL1, ///< ISO 9660 level 1 only: "SETUP.EXE;1"
    JOLIET, ///< plus a Joliet tree, no Rock Ridge
    ROCK,   ///< Rock Ridge names over level 1
};

/// Whether xorriso can be run; the tests that make images skip without it.
inline bool HasXorriso() {
    return std::system("xorriso -version >/dev/null 2>&1") == 0;
}

/// Writes an ISO of tree to iso with the volume label HALVENMOOR; true on success.
inline bool MakeIso(const fs::path& tree, const fs::path& iso, Naming naming) {
    std::string options = "-V HALVENMOOR";
    if (naming == Naming::LEVEL1)
        options += " --norock";
    else if (naming == Naming::JOLIET)
        options += " --norock -J";
    else
        options += " -R";
    const std::string command = "xorriso -as mkisofs " + options + " -o '" + iso.string() + "' '" +
                                tree.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

/// One data sector of iso (2048 bytes) as a raw 2352-byte sector of the given mode (1, or 2
/// form 1): 12 sync bytes, the address in BCD minutes:seconds:frames (150 frames of lead-in
/// added), the mode, for mode 2 an 8-byte subheader, the data and zero bytes for the error codes.
inline std::string RawSector(const std::string& data, std::uint32_t lsn, int mode) {
    const auto bcd = [](std::uint32_t n) { return static_cast<char>(((n / 10) << 4) | (n % 10)); };
    const std::uint32_t address = lsn + 150;
    std::string sector("\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12);
    sector += bcd(address / 4500);
    sector += bcd((address / 75) % 60);
    sector += bcd(address % 75);
    sector += static_cast<char>(mode);
    if (mode == 2)
        sector += std::string(8, '\0');
    sector += data;
    sector.resize(2352, '\0');
    return sector;
}

/// Wraps every sector of iso as a raw sector in bin, followed by audioSectors sectors of an
/// audio track; the number of data sectors, or 0 when iso cannot be read.
inline std::uint32_t WrapAsBin(const fs::path& iso, const fs::path& bin, int mode,
                               std::uint32_t audioSectors) {
    std::ifstream in(iso, std::ios::binary);
    std::ofstream out(bin, std::ios::binary | std::ios::trunc);
    std::string data(2048, '\0');
    std::uint32_t lsn = 0;
    while (in.read(data.data(), static_cast<std::streamsize>(data.size())))
        out << RawSector(data, lsn++, mode);
    for (std::uint32_t i = 0; i < audioSectors; ++i)
        out << std::string(2352, static_cast<char>(i & 0x7F));
    return out.good() ? lsn : 0;
}

/// A cue sheet for bin: a data track of the mode from 00:00:00 and an audio track after
/// dataSectors.
inline std::string CueText(const std::string& bin, int mode, std::uint32_t dataSectors) {
    const auto two = [](std::uint32_t n) {
        return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
    };
    const std::string audioStart =
        two(dataSectors / 4500) + ":" + two((dataSectors / 75) % 60) + ":" + two(dataSectors % 75);
    return "FILE \"" + bin + "\" BINARY\n  TRACK 01 MODE" + std::to_string(mode) +
           "/2352\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 " + audioStart + "\n";
}

/// Makes game.bin and game.cue beside iso (mode 1 data, 75 audio sectors); the cue's path, or
/// an empty path on failure.
inline fs::path MakeCueBin(const fs::path& iso, const fs::path& dir, const std::string& stem,
                           int mode = 1) {
    const std::uint32_t sectors = WrapAsBin(iso, dir / (stem + ".bin"), mode, 75);
    if (sectors == 0)
        return {};
    const fs::path cue = dir / (stem + ".cue");
    std::ofstream(cue, std::ios::binary) << CueText(stem + ".bin", mode, sectors);
    return cue;
}

/// A cue sheet stem.cue in dir naming iso as its one MODE1/2048 track (the sectors as an .iso
/// holds them); the cue's path.
inline fs::path MakeCue2048(const fs::path& iso, const fs::path& dir, const std::string& stem) {
    const fs::path cue = dir / (stem + ".cue");
    std::ofstream(cue, std::ios::binary)
        << "FILE \"" << iso.filename().string() << "\" BINARY\n  TRACK 01 MODE1/2048\n"
        << "    INDEX 01 00:00:00\n";
    return cue;
}

} // namespace cdtest
