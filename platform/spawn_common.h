// Starting programs, the part every host shares: the checks of spawnve and spawnvpe, their
// argument lists and our own command interpreter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace spawning {

/// How a host finds and starts programs.
struct tcHost {
    /// Whether cmd names our own command interpreter.
    bool (*isInterpreter)(const char* cmd);
    /// The host path of the program cmd (a DOS or host path) names, searchPath: also in the
    /// directories of PATH. 0 or an errno value.
    int (*locate)(const char* cmd, bool searchPath, std::string& program);
    /// Starts program by its content with args (the program's own name first; empty: the program
    /// alone) and envp (null: the process's own). The child's handle, or -1 with errno set.
    std::intptr_t (*start)(const std::string& program, std::vector<std::string> args,
                           const char* const* envp);
};

/// This host's (each host defines it).
const tcHost& Host();

/// crt::spawnve (searchPath false) and crt::spawnvpe (true) over host: EINVAL for a mode other
/// than P_NOWAIT, a null cmd or argv; for our own interpreter, EINVAL unless argv[1] is "/c"
/// (any case) and argv[2] is there, which names the program (one pair of enclosing quotes
/// dropped; never searched in PATH) and argv[3] on are its arguments; else cmd is the program
/// and argv its whole argument vector. An errno value of locate is set as errno.
std::intptr_t Spawn(const tcHost& host, int mode, const char* cmd, const char* const* argv,
                    const char* const* envp, bool searchPath);

} // namespace spawning
