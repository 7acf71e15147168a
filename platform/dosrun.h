// Where DOS programs run: the DOSBox program chosen for this process, and whether a started
// program could show a window.
#pragma once

#include <string>

namespace dosrun {

/// The DOSBox program DOS programs run in: the one named by SetRunner, else HMINSTALL_DOSBOX (an
/// absolute path, or a name looked up on PATH), else "dosbox" on PATH; the absolute path, or
/// empty when none is found. A named program that is not an executable regular file (on
/// Windows: not a Windows program) is not found (empty); the search never falls back past a
/// name that was given.
std::string FindRunner();

/// Names the program to use from now on (the command line's --dosbox); empty = back to the
/// default search.
void SetRunner(const std::string& path);

/// The exit code GetExitCodeProcess answers for a DOS run whose program never started (DOSBox
/// ended before running it); no DOS program can end with it.
constexpr unsigned NOT_STARTED = 256;

/// Whether a program started now could open a window: DISPLAY or WAYLAND_DISPLAY is set and not
/// empty.
bool HasDisplay();

/// Whether DOSBox could open its window: DISPLAY is set and not empty. DOSBox (SDL 1.2) draws
/// through X11 only; on a Wayland desktop it needs XWayland, which sets DISPLAY.
bool HasX11Display();

/// How a user of this system gets DOSBox, for the messages that say it is missing: the
/// distribution's package on Linux, the Windows build on Windows.
const char* InstallAdvice();

} // namespace dosrun
