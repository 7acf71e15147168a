// The record of one installation: the user's options, the two paths, the start directory, the
// outcome.
#pragma once

#include <string>

/// What the user chose for one installation and how it ended. The wizard's backdrop owns the only
/// instance for the whole run; the pages fill it in and the install sequence reads it. No copy is
/// ever made of it, so copying is disabled.
struct InstallSettings {
    bool runSoundSetup;      ///< run the game's sound setup after the copy (default true)
    bool playWithoutCd;      ///< the game uses the installed data, not the CD (default false)
    bool modifyZCfg;         ///< edit Z.CFG in the install directory (default true)
    bool addDesktopShortcut; ///< put a launcher on the desktop (default true)
    bool installPatch;       ///< copy and run the v2.13 patch (default true)
    bool installFailed;      ///< the install sequence answered failure (default false)
    std::string installPath; ///< destination root; ends in a backslash once the Paths page is left
    std::string cdPath;      ///< game CD root; empty until found or typed, then ends in a backslash
    std::string startDir; ///< working directory at start-up, ending in a backslash; never changes

    /// Gives the defaults: flags 1, 0, 1, 1, 1, 0; installPath "c:\halven\"; cdPath empty;
    /// startDir the process's working directory with a backslash appended unless it already ends
    /// in one (a drive root such as "d:\" stays as it is). When the working directory cannot be
    /// read, startDir is ".\", the current directory in relative form.
    InstallSettings();

    InstallSettings(const InstallSettings&) = delete;
    InstallSettings& operator=(const InstallSettings&) = delete;
};

/// The install path a fresh record holds.
inline constexpr const char* DEFAULT_INSTALL_PATH = "c:\\halven\\";
