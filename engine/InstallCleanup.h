// What stood in the install tree before a run, and the removal of what the run itself created
// when it is cancelled or its transfer fails.
#pragma once

#include <string>
#include <vector>

/// What RemoveCreated did.
struct tcCleanupReport {
    int filesRemoved = 0;                ///< files and links the run created, now gone
    int foldersRemoved = 0;              ///< folders the run created, now gone
    int entriesKept = 0;                 ///< entries of the install folders that were there before
    bool rootExisted = false;            ///< the install directory was there before the run
    bool restoredZCfg = false;           ///< a Z.CFG that was there got its old bytes back
    std::vector<std::string> notRemoved; ///< "host path (reason)" of what could not be removed
};

/// A note of the install tree as it stood before a run: which of the install directory's
/// ancestors exist, and for the install directory and the transfer's four sub-directories
/// whether each exists and which names it holds; Z.CFG's bytes; and whether each watched file
/// outside the tree exists. Taking it creates and changes nothing.
class tcInstallSnapshot {
public:
    /// Notes the tree of installPath (DOS or host path ending in a backslash). An install
    /// directory that is a drive's root or the home directory holds more than the game: there
    /// only new entries with the names the install writes (those of cdPath's "halven\", the
    /// copied folders, Z.CFG, the patch, the game's DOSBox configuration) count as the run's.
    /// False, with nothing noted, when the path has no host path.
    bool Take(const std::string& installPath, const std::string& cdPath = "");

    /// Also notes whether one file outside the tree (the desktop launcher) exists, so that one
    /// the run creates there is removed as well.
    void WatchFile(const std::string& path);

    bool IsTaken() const { return taken; }

    /// The install directory's host path (empty before Take).
    const std::string& RootHostPath() const { return rootHost; }

    /// Removes what appeared since Take: in each noted folder, every entry whose name was not
    /// there (a new folder with everything below it), then the noted folders and ancestors that
    /// did not exist, deepest first, and the watched files that did not exist. Z.CFG, when it
    /// was there and has changed, gets its old bytes back. Entries that were there stay as they
    /// are; a link is removed as a link and never followed. Nothing happens before Take.
    tcCleanupReport RemoveCreated() const;

private:
    struct tcNotedFolder {
        std::string dosPath;            ///< as the install writes it
        bool existed = false;           ///< it was there at Take
        std::vector<std::string> names; ///< its entries at Take, sorted
    };

    bool taken = false;
    std::string rootHost;
    bool sweepRoot = true;               ///< every new entry of the install directory is the run's
    std::vector<std::string> knownNames; ///< else only these (lower case, sorted)
    std::vector<tcNotedFolder> folders;  ///< deepest first
    std::vector<std::string> missingAncestors;              ///< host paths, deepest first
    std::vector<std::pair<std::string, bool>> watchedFiles; ///< path, existed
    bool zcfgExisted = false;
    std::string zcfgBytes;
};

/// The user's text for a cleanup: what was removed and what is left, naming the install
/// directory by its DOS path and its host path.
std::string DescribeCleanup(const tcCleanupReport& report, const std::string& installPath,
                            const std::string& rootHost);
