// Finding DOSBox, the part every host shares: which name is searched for, over each host's own
// reading of names and paths (each host defines these).
#pragma once

#include <string>

namespace dosrun {

/// Whether name holds a directory (a path), not a bare program name.
bool HasDirectory(const std::string& name);

/// path made absolute against the current directory; empty when it cannot be.
std::string Absolute(const std::string& path);

/// The absolute path of the program file path (which holds a directory) names, or empty when
/// it names none this host can run.
std::string ProgramAt(const std::string& path);

/// The absolute path of the program file name (a bare name) in the first directory of PATH that
/// holds one, or empty.
std::string OnPath(const std::string& name);

} // namespace dosrun
