// Windows processes: the command line a program receives its arguments through.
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

} // namespace winhost
