// Shell helpers: the desktop shortcut writer and the program launcher.
#pragma once

#include <cstdint>

/// Saves a shell link at linkFile (the whole name; the platform stores it as a desktop launcher,
/// or as a menu entry with the icon in the user's icon theme when linkFile lies in the
/// CSIDL_PROGRAMS folder) that starts target. workingDir, arguments and iconFile may be null, and
/// are then left out; the icon is taken at index 0. description is always set. True when the
/// link file was saved; nothing is shown and nothing is recorded on failure, errno says why
/// (win32::SaveShellLink).
bool CreateShortcut(const char* target, const char* workingDir, const char* arguments,
                    const char* iconFile, const char* linkFile, const char* description);

/// Interpreter switch and environment variable of RunProgram, and the interpreters used when
/// COMSPEC is not set (by the OS family).
inline constexpr const char* SHELL_RUN_SWITCH = "/c";
inline constexpr const char* SHELL_COMSPEC_VARIABLE = "COMSPEC";
inline constexpr const char* SHELL_INTERPRETER_9X = "command.com";
inline constexpr const char* SHELL_INTERPRETER_NT = "cmd.exe";

/// Starts command through the command interpreter without waiting: the argument vector is the
/// interpreter, "/c" and command as one argument (never split or quoted, so no character of it
/// can change what runs). The interpreter is COMSPEC's value, started by that path, when the
/// variable is set; otherwise "command.com" on the 9x family and "cmd.exe" on the NT family,
/// searched in PATH. The child inherits the environment and the current directory. Answers the
/// process handle for win32::GetExitCodeProcess, or -1 when nothing could be started (nothing
/// is recorded; errno says why: a DOS program whose DOSBox ended before running it, for want of
/// a window or a terminal, is one that could not be started, EIO).
std::intptr_t RunProgram(const char* command);
