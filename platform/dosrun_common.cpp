// Finding DOSBox, the part every host shares: the program named for this process, else the one
// HMINSTALL_DOSBOX names, else "dosbox" on PATH.
#include "platform/dosrun.h"

#include "platform/dosrun_common.h"

#include <cstdlib>

namespace dosrun {
namespace {

constexpr const char* RUNNER_VARIABLE = "HMINSTALL_DOSBOX";
constexpr const char* DEFAULT_RUNNER = "dosbox";

std::string& ChosenRunner() {
    static std::string chosen;
    return chosen;
}

// A program named by the user: a path (absolute or relative) as it stands, a bare name on PATH.
std::string Named(const std::string& name) {
    return HasDirectory(name) ? ProgramAt(name) : OnPath(name);
}

} // namespace

std::string FindRunner() {
    if (!ChosenRunner().empty())
        return Named(ChosenRunner());
    if (const char* named = std::getenv(RUNNER_VARIABLE); named && named[0])
        return Named(named);
    return OnPath(DEFAULT_RUNNER);
}

void SetRunner(const std::string& path) {
    // A relative path names a file from where the user stood, not from a later directory.
    ChosenRunner() = HasDirectory(path) ? Absolute(path) : path;
}

} // namespace dosrun
