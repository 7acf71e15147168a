// Starting programs, the part every host shares: spawnve's checks and our own command
// interpreter, which no system shell ever reads, so ^ & | % and quotes cannot change what runs.
#include "platform/spawn_common.h"

#include "platform/crt.h"

#include <cerrno>

namespace spawning {
namespace {

std::vector<std::string> Strings(const char* const* list) {
    std::vector<std::string> strings;
    for (const char* const* entry = list; *entry; ++entry)
        strings.emplace_back(*entry);
    return strings;
}

} // namespace

std::intptr_t Spawn(const tcHost& host, int mode, const char* cmd, const char* const* argv,
                    const char* const* envp, bool searchPath) {
    if (mode != crt::P_NOWAIT || !cmd || !argv) {
        errno = EINVAL;
        return -1;
    }
    std::string command = cmd;
    std::vector<std::string> args;
    const bool interpreted = host.isInterpreter(cmd);
    if (interpreted) {
        // "/c" and one command text naming the program to start.
        if (!argv[0] || !argv[1] || crt::stricmp(argv[1], "/c") != 0 || !argv[2]) {
            errno = EINVAL;
            return -1;
        }
        command = argv[2];
        if (command.size() >= 2 && command.front() == '"' && command.back() == '"')
            command = command.substr(1, command.size() - 2);
        searchPath = false;
        args = Strings(argv + 3);
    } else {
        args = Strings(argv);
    }
    std::string program;
    if (const int error = host.locate(command.c_str(), searchPath, program)) {
        errno = error;
        return -1;
    }
    if (interpreted)
        args.insert(args.begin(), program);
    return host.start(program, std::move(args), envp);
}

} // namespace spawning

namespace crt {

std::intptr_t spawnve(int mode, const char* cmd, const char* const* argv, const char* const* envp) {
    return spawning::Spawn(spawning::Host(), mode, cmd, argv, envp, false);
}

std::intptr_t spawnvpe(int mode, const char* cmd, const char* const* argv,
                       const char* const* envp) {
    return spawning::Spawn(spawning::Host(), mode, cmd, argv, envp, true);
}

} // namespace crt
