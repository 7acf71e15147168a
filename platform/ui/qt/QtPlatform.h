// Which Qt platform plugin the program starts on, and the Qt backend's installation.
#pragma once

#include <string>

namespace ui {

/// What the platform choice looks at, read from the environment and the file system by
/// ReadDisplayFacts (separate so that the choice is a pure function).
struct tcDisplayFacts {
    std::string qpaPlatform;    ///< QT_QPA_PLATFORM as given (empty: unset)
    std::string waylandDisplay; ///< WAYLAND_DISPLAY as given
    bool waylandLive = false;   ///< a compositor answers on the Wayland socket
    bool waylandPlugin = false; ///< Qt's Wayland platform plugin is installed (qt6-wayland)
    std::string display;        ///< DISPLAY as given
    bool x11Live = false;       ///< DISPLAY names a display whose socket exists (or a remote one)
};

/// The facts of this process: the variables, a connection attempt to the Wayland socket
/// (WAYLAND_DISPLAY, a name under XDG_RUNTIME_DIR or an absolute path), the X socket of a local
/// DISPLAY (":N" is /tmp/.X11-unix/XN; other forms count as live) and the plugin folder.
tcDisplayFacts ReadDisplayFacts();

/// The Qt platform plugin to start with: the first entry of QT_QPA_PLATFORM that can start
/// when it is set (the user chose; "wayland" and "xcb" need their display, others nothing);
/// else "wayland" when the Wayland socket answers and the plugin is installed; else "xcb" when
/// the X display is live (XWayland included); else empty, and problem says why in one sentence
/// (a stale WAYLAND_DISPLAY or DISPLAY, a missing qt6-wayland, no display at all). Qt aborts
/// the program when the plugin it is given cannot start, so nothing is left to its own choice.
std::string ChoosePlatform(const tcDisplayFacts& facts, std::string& problem);

/// True when Qt can open windows here: ChoosePlatform finds a platform for this process.
bool IsDisplayAvailable();

/// Why the last InstallQtBackend found no display (empty when it found one or was not run).
const std::string& DisplayProblem();

/// Makes the Qt backend the window layer's backend. Creates the QApplication from argc and argv
/// (which must outlive it: main's do) unless one exists, on the platform ChoosePlatform names
/// (QT_QPA_PLATFORM is set to it). False, with nothing changed but DisplayProblem, when no
/// application exists and no display is available. Installing twice is allowed.
bool InstallQtBackend(int& argc, char** argv);

/// Restores the layer's default backend and destroys the Qt backend, its windows and the
/// QApplication that InstallQtBackend created. Nothing happens when it is not installed.
void RemoveQtBackend();

class tcQtBackend;

/// The installed Qt backend, or null.
tcQtBackend* QtBackend();

} // namespace ui
