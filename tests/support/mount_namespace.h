// For tests that need a small file system of their own: a child of the test in a private mount
// namespace, where it can mount a tmpfs that nothing else sees.
#pragma once

#include <cstdlib>
#include <string>

namespace testsupport {

/// text quoted for sh: whatever it holds stays one word.
inline std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

/// The command prefix that runs a child in a private mount namespace on this machine: root makes
/// one directly, anyone else may get one inside a user namespace. Empty when neither is allowed.
inline std::string MountNamespaceCommand() {
    for (const char* candidate :
         {"unshare -m --propagation private", "unshare -rm --propagation private"}) {
        if (std::system((std::string(candidate) + " true >/dev/null 2>&1").c_str()) == 0) {
            return candidate;
        }
    }
    return "";
}

} // namespace testsupport
