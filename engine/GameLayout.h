// Where the game's files lie: on its CD, and in the directory it is installed into.
#pragma once

/// One directory the install copies: below the CD root, and below the install root (both end
/// in a backslash; "" is the root itself).
struct tcCopiedDirectory {
    const char* source;
    const char* destination;
};

/// The five directories the install copies, file by file, in the order of the transfer.
inline constexpr tcCopiedDirectory COPIED_DIRECTORIES[] = {
    {"halven\\", ""},
    {"halven\\vault2\\", "vault2\\"},
    {"halven\\vault2\\books\\", "vault2\\books\\"},
    {"halven\\vault2\\maps\\", "vault2\\maps\\"},
    {"data\\", "data\\"},
};

/// The game's folder below the CD root, which holds its programs (the sound setup among them).
inline constexpr const char* CD_GAME_FOLDER = "halven\\";

/// The game's data folder below the CD root, and below the install root.
inline constexpr const char* CD_DATA_FOLDER = "halven\\vault2\\";
inline constexpr const char* INSTALLED_DATA_FOLDER = "vault2\\";

/// The packed archive below the CD root; a CD path that does not hold it is no game CD. Its
/// entries are extracted into INSTALLED_DATA_FOLDER.
inline constexpr const char* CD_ARCHIVE = "halven\\vault2\\packed.dat";

/// The game's programs the install runs, and its configuration, in the install directory: the
/// sound setup (from the CD's game folder), the patch (from the start directory) and Z.CFG.
inline constexpr const char* SOUND_SETUP_PROGRAM = "setup.exe";
inline constexpr const char* PATCH_PROGRAM = "hal213.exe";
inline constexpr const char* ZCFG_FILE = "z.cfg";
