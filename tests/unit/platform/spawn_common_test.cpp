// spawnve's shared part over a host that only records: what is located (and whether PATH is
// searched), what is started with which arguments, and the errors before anything starts.
#include "platform/crt.h"
#include "platform/spawn_common.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// Holds what the recording host was asked during one Spawn call. HOST consists of free functions
// with no object to write to, so they share this one global, and each case clears it first.
struct tcRecord {
    std::string located;
    bool searched = false;
    std::string started;
    std::vector<std::string> args;
};
tcRecord g_record;

// The comparison is exact, so "CMD.EXE" would count as an ordinary program. A std::string cannot
// be built from null, so the case without a program relies on Spawn refusing it before asking the
// host.
bool IsInterpreter(const char* cmd) {
    return std::string(cmd) == "cmd.exe";
}

// "missing" is nowhere; anything else is found as "/found/NAME".
int Locate(const char* cmd, bool searchPath, std::string& program) {
    g_record.located = cmd;
    // Recorded before the outcome is decided, so a failed lookup leaves its trace too.
    g_record.searched = searchPath;
    if (g_record.located == "missing")
        return ENOENT;
    // The prefix makes the located path differ from the name asked for. That shows which one
    // became the first argument: "tool" is started as "/found/tool" but keeps "name", while the
    // interpreter's "setup.exe" receives "/found/setup.exe".
    program = "/found/" + g_record.located;
    return 0;
}

std::intptr_t Start(const std::string& program, std::vector<std::string> args, const char* const*) {
    g_record.started = program;
    g_record.args = std::move(args);
    // No process is created. A value other than 0 and -1 shows that Spawn hands the host's result
    // back unchanged.
    return 42;
}

constexpr spawning::tcHost HOST{IsInterpreter, Locate, Start};

TEST(SpawnCommon, ProgramsAndTheInterpretersCommandAreLocatedAndStartedWithTheirArguments) {
    using Args = std::vector<std::string>;
    const struct {
        const char* name;
        const char* cmd;
        Args argv;
        bool searchPath;
        const char* located; ///< what Locate was asked for
        bool searched;       ///< whether it was asked to search PATH
        Args args;           ///< what the program was started with
    } cases[] = {
        {"a program keeps its argv, its first entry as given",
         "tool",
         {"name", "a b", ""},
         true,
         "tool",
         true,
         {"name", "a b", ""}},
        {"spawnve searches no PATH", "tool", {"tool"}, false, "tool", false, {"tool"}},
        {"the interpreter's command opens the arguments by its located path",
         "cmd.exe",
         {"cmd.exe", "/c", "setup.exe", "-q", "x y"},
         true,
         "setup.exe",
         false,
         {"/found/setup.exe", "-q", "x y"}},
        {"one pair of enclosing quotes is dropped and /C is /c",
         "cmd.exe",
         {"cmd.exe", "/C", "\"c:\\my games\\setup.exe\""},
         false,
         "c:\\my games\\setup.exe",
         false,
         {"/found/c:\\my games\\setup.exe"}},
        {"a lone quote stays",
         "cmd.exe",
         {"cmd.exe", "/c", "\""},
         false,
         "\"",
         false,
         {"/found/\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_record = {};
        // The pointers refer to strings owned by the case table, which outlives the call.
        std::vector<const char*> argv;
        for (const std::string& arg : c.argv)
            argv.push_back(arg.c_str());
        // Spawn gets no count, so the null entry is what ends the vector; an empty string such as
        // the third argument of the first case does not.
        argv.push_back(nullptr);
        EXPECT_EQ(spawning::Spawn(HOST, crt::P_NOWAIT, c.cmd, argv.data(), nullptr, c.searchPath),
                  42);
        EXPECT_EQ(g_record.located, c.located);
        EXPECT_EQ(g_record.searched, c.searched);
        EXPECT_EQ(g_record.started, std::string("/found/") + c.located);
        EXPECT_EQ(g_record.args, c.args);
    }
}

TEST(SpawnCommon, BadCallsAndMissingProgramsStartNothing) {
    const char* const plain[] = {"tool", nullptr};
    const char* const noSwitch[] = {"cmd.exe", "setup.exe", nullptr};
    const char* const noCommand[] = {"cmd.exe", "/c", nullptr};
    const char* const missing[] = {"cmd.exe", "/c", "missing", nullptr};
    const struct {
        const char* name;
        int mode;
        const char* cmd;
        const char* const* argv;
        int error;
    } cases[] = {
        {"a mode that waits", 0, "tool", plain, EINVAL},
        {"no program", crt::P_NOWAIT, nullptr, plain, EINVAL},
        {"no argument vector", crt::P_NOWAIT, "tool", nullptr, EINVAL},
        {"the interpreter without /c", crt::P_NOWAIT, "cmd.exe", noSwitch, EINVAL},
        {"the interpreter without a command", crt::P_NOWAIT, "cmd.exe", noCommand, EINVAL},
        {"a program that is nowhere", crt::P_NOWAIT, "missing", plain, ENOENT},
        {"a command naming one", crt::P_NOWAIT, "cmd.exe", missing, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last two cases do reach Locate, so only `started` can be expected to stay empty in
        // all of them.
        g_record = {};
        // A successful call need not reset errno, so a leftover EINVAL from the case before could
        // otherwise pass for this one's.
        errno = 0;
        EXPECT_EQ(spawning::Spawn(HOST, c.mode, c.cmd, c.argv, nullptr, true), -1);
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(g_record.started, "") << "nothing started";
    }
}

} // namespace
