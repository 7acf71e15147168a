// Windows processes: the command line a program receives its arguments through, and what a
// Windows program is.
#pragma once

#include <string>
#include <vector>

namespace winhost {

/// One argument as the C run-time of the started program splits it back out of the command line:
/// quoted when empty or holding a blank, tab or '"'; inside quotes a '"' is escaped with '\' and
/// the backslashes before a '"' (or the closing one) are doubled. Nothing else is special, so
/// ^ & | % and the like reach the program as written (no command interpreter reads the line).
std::string QuoteArgument(const std::string& argument);

/// The whole command line: the arguments quoted and joined by single blanks.
std::string CommandLine(const std::vector<std::string>& arguments);

/// The environment block CreateProcess takes (NAME=VALUE entries, each ended by a NUL, and a
/// NUL after the last) from a null-ended vector.
std::string EnvironmentBlock(const char* const* envp);

/// Whether the file at path is a Windows program: an "MZ" header whose new-header offset points
/// at "PE\0\0". False for a DOS program, a script, a program of another system (an ELF file
/// seen through Wine's drive of the host's root) and a file that cannot be read.
bool IsWindowsProgram(const std::string& path);

} // namespace winhost
