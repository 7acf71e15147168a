// Programs started from argument vectors, our own command interpreter, COMSPEC, and exit codes.
#include "platform/win32.h"
#include "tests/unit/platform/child_support.h"
#include "tests/unit/platform/scratch_drive.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace {

// Starts real child processes through the crt spawn calls and checks what ran, which arguments
// arrived and which exit code the win32 calls report. The tests write small shell scripts to the
// scratch drive and start them by DOS path; the positive number a spawn answers serves both as the
// win32 handle and as the process id under /proc. Scripts leave their evidence in files in the
// current directory, the root of c:, and a test reads such a result after the child has ended,
// when it is complete. COMSPEC is taken away before a test and put back after it.
class tcProcess : public tcScratchDrive {
protected:
    void SetUp() override {
        tcScratchDrive::SetUp();
        environment_.emplace();
        // No value at all, so that a COMSPEC inherited from the shell running the tests cannot
        // decide what gets started.
        environment_->Set("COMSPEC", std::nullopt);
    }
    void TearDown() override {
        environment_.reset(); // COMSPEC as it was, whatever a test set
        tcScratchDrive::TearDown();
    }

    /// Waits (at most ten seconds) for the process to end and answers its exit code.
    static win32::DWORD Wait(std::intptr_t handle) {
        return childtest::WaitForChild(handle, "the child");
    }

    /// Starts a DOS command the way the launcher does without COMSPEC.
    static std::intptr_t RunThroughInterpreter(const char* command) {
        // The whole command is one element, so spaces and shell characters in it reach spawnvpe
        // unsplit. Nothing here writes a cmd.exe to c:, so the name has to be handled by the spawn
        // call itself.
        const char* const argv[] = {"cmd.exe", "/c", command, nullptr};
        return crt::spawnvpe(crt::P_NOWAIT, "cmd.exe", argv, nullptr);
    }

    // Optional so that TearDown can choose the moment of restoring, before the drive goes away.
    std::optional<testsupport::tcEnvironment> environment_;
};

// The scripts carry an .exe name and only their #! line says how to start them. For 100 the file
// is HALVEN/exit100.exe and the command c:\halven\exit100.exe, so the start also needs folder
// names matched without regard to case.
TEST_F(tcProcess, ExitCodesOfScriptsStartedByTheInterpreterTheyName) {
    // 0 and 255 are the ends of what an exit status can carry to a parent on the host.
    for (const int code : {0, 100, 255}) {
        const std::string name = "exit" + std::to_string(code) + ".exe";
        WriteFile("HALVEN/" + name, "#!/bin/sh\nexit " + std::to_string(code) + "\n");
        const std::string dos = "c:\\halven\\" + name;
        const std::intptr_t handle = RunThroughInterpreter(dos.c_str());
        ASSERT_GT(handle, 0) << name << " needs no run bit";
        EXPECT_EQ(Wait(handle), static_cast<win32::DWORD>(code));
        win32::DWORD again = 0;
        // The kernel gives up a child's status once, so this second question can only be answered
        // from a remembered code.
        EXPECT_TRUE(win32::GetExitCodeProcess(reinterpret_cast<win32::HANDLE>(handle), &again));
        EXPECT_EQ(again, static_cast<win32::DWORD>(code)) << "the code stays readable";
        // An ended child keeps its /proc entry as a zombie until its parent has waited for it.
        EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(handle)))
            << "the ended child is reaped";
    }
}

// The script loops until a file named release appears, and the test makes that file only after its
// first query. The child therefore cannot have ended by then, however slow the machine is.
TEST_F(tcProcess, StillActiveWhileTheChildRuns) {
    WriteFile("wait.sh", "#!/bin/sh\nwhile [ ! -e release ]; do sleep 0.01; done\nexit 7\n");
    const std::intptr_t handle = RunThroughInterpreter("c:\\wait.sh");
    ASSERT_GT(handle, 0);
    // Starts as 0 so that STILL_ACTIVE can only have come from the call.
    win32::DWORD code = 0;
    ASSERT_TRUE(win32::GetExitCodeProcess(reinterpret_cast<win32::HANDLE>(handle), &code));
    EXPECT_EQ(code, win32::STILL_ACTIVE);
    WriteFile("release", "");
    EXPECT_EQ(Wait(handle), 7u);
}

// The folder name holds quotes, a semicolon, an ampersand and a command substitution. If the path
// were ever pasted into a shell line, one of the touch commands would leave INJECTED or SUBST
// behind.
TEST_F(tcProcess, PathCharactersNeverChangeWhatRuns) {
    const std::string dir = "it's a \"dir\"; touch INJECTED & $(touch SUBST)";
    WriteFile(dir + "/setup.exe", "#!/bin/sh\necho \"$0|$#|$1\" > ran.txt\nexit 3\n");
    const std::string dos = "c:\\" + dir + "\\setup.exe";
    const std::intptr_t handle = RunThroughInterpreter(dos.c_str());
    ASSERT_GT(handle, 0);
    EXPECT_EQ(Wait(handle), 3u);
    // $0 is the full host path in one piece, $# is 0 because no argument was added, and $1 is
    // empty, which gives the ending "|0|".
    EXPECT_EQ(ReadFile(Host("ran.txt")), Host(dir + "/setup.exe").string() + "|0|\n")
        << "the child runs in the current directory";
    EXPECT_FALSE(std::filesystem::exists(Host("INJECTED")));
    EXPECT_FALSE(std::filesystem::exists(Host("SUBST")));
}

// The script prints each argument in brackets on its own line, so a split argument would show as
// two lines and the empty one still shows as []. The first element is the program's name and does
// not appear in "$@".
TEST_F(tcProcess, ArgumentsArriveExactlyAsGiven) {
    WriteFile("args.sh", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > args.txt\n");
    const char* const argv[] = {"args.sh", "two words", "q\"uote", "semi;colon", "", nullptr};
    const std::intptr_t handle = crt::spawnve(crt::P_NOWAIT, "c:\\ARGS.SH", argv, nullptr);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(Wait(handle), 0u);
    EXPECT_EQ(ReadFile(Host("args.txt")), "[two words]\n[q\"uote]\n[semi;colon]\n[]\n");
}

// The interpreter here is a script that only prints its arguments, so the rm in the command is
// never run. Two printed lines, /c and the unsplit command, show that exactly two arguments came
// through; 42 shows that the script was what ran.
TEST_F(tcProcess, ComspecIsStartedWithSlashCAndTheCommandAsOneArgument) {
    WriteFile("shell/interp.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > comspec.txt\nexit 42\n");
    ::setenv("COMSPEC", "c:\\shell\\interp.sh", 1);
    const char* comspec = std::getenv("COMSPEC");
    const char* command = "c:\\my games\\setup.exe; rm -rf /";
    const char* const argv[] = {comspec, "/c", command, nullptr};
    const std::intptr_t handle = crt::spawnve(crt::P_NOWAIT, comspec, argv, nullptr);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(Wait(handle), 42u);
    EXPECT_EQ(ReadFile(Host("comspec.txt")), "/c\nc:\\my games\\setup.exe; rm -rf /\n");
}

TEST_F(tcProcess, NativeExecutablesStartDirectlyAndPathIsSearched) {
    const char* const argv[] = {"true", nullptr};
    const std::intptr_t found = crt::spawnvpe(crt::P_NOWAIT, "true", argv, nullptr);
    ASSERT_GT(found, 0) << "found on PATH";
    EXPECT_EQ(Wait(found), 0u);
    const char* const falseArgv[] = {"false", nullptr};
    // Calls that succeed leave errno alone, so it is cleared first; an old ENOENT would otherwise
    // satisfy the check.
    errno = 0;
    EXPECT_EQ(crt::spawnve(crt::P_NOWAIT, "false", falseArgv, nullptr), -1)
        << "spawnve does not search PATH";
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(tcProcess, ProgramsThatCannotStartAnswerMinusOne) {
    // An "MZ" file too short for the image its header declares; whole DOS programs run in
    // DOSBox (dosbox_test.cpp).
    WriteFile("dos.exe", std::string("MZ\x90\x00\x03", 5) + std::string(64, '\0'));
    // The script itself exists; ENOENT is about the interpreter its first line names.
    WriteFile("noshell.sh", "#!/nonexistent/interpreter\n");
    // Neither a #! line nor a program header, so the file is found but cannot be run: ENOEXEC, not
    // ENOENT.
    WriteFile("plain.txt", "just text\n");
    const struct {
        const char* command;
        int error;
    } cases[] = {
        {"c:\\missing.exe", ENOENT}, {"c:\\dos.exe", ENOEXEC}, {"c:\\noshell.sh", ENOENT},
        {"c:\\plain.txt", ENOEXEC},  {"q:\\x.exe", ENOENT},
    };
    // A q: mapped on the machine running the tests would make the last case depend on that drive.
    drives::ClearDrive('q');
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_EQ(RunThroughInterpreter(c.command), -1) << c.command;
        EXPECT_EQ(errno, c.error) << c.command;
    }
    // The interpreter's name without /c is refused as well; only the answer is checked here, not
    // errno.
    const char* const noSwitch[] = {"cmd.exe", "c:\\x", nullptr};
    EXPECT_EQ(crt::spawnvpe(crt::P_NOWAIT, "cmd.exe", noSwitch, nullptr), -1);
    const char* const argv[] = {"x", nullptr};
    errno = 0;
    EXPECT_EQ(crt::spawnve(0, "/bin/true", argv, nullptr), -1) << "only P_NOWAIT";
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(tcProcess, ExitCodesStayReadableWhenTheParentIgnoredChildren) {
    // A parent that ignores SIGCHLD, or asks for no zombies, passes that on across exec: the
    // kernel would then reap the children itself, and a wait for one would never end.
    struct tcRestore {
        // Put back by the destructor, so a failed ASSERT that leaves the test early restores the
        // handling too.
        struct sigaction saved {};
        tcRestore() { ::sigaction(SIGCHLD, nullptr, &saved); }
        ~tcRestore() { ::sigaction(SIGCHLD, &saved, nullptr); }
    } restore;
    for (const bool noZombies : {false, true}) {
        struct sigaction inherited {};
        // The two ways to have the kernel discard ended children: ignoring the signal, or the
        // default handler with SA_NOCLDWAIT.
        inherited.sa_handler = noZombies ? SIG_DFL : SIG_IGN;
        inherited.sa_flags = noZombies ? SA_NOCLDWAIT : 0;
        sigemptyset(&inherited.sa_mask);
        ASSERT_EQ(::sigaction(SIGCHLD, &inherited, nullptr), 0);
        const char* const argv[] = {"sh", "-c", "exit 7", nullptr};
        const std::intptr_t handle = crt::spawnve(crt::P_NOWAIT, "/bin/sh", argv, nullptr);
        ASSERT_GT(handle, 0);
        win32::DWORD code = win32::STILL_ACTIVE;
        win32::BOOL answered = win32::TRUE;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Ends on a refused call, on an exit code or after ten seconds; the two checks below tell
        // these apart.
        while (answered == win32::TRUE && code == win32::STILL_ACTIVE &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            answered = win32::GetExitCodeProcess(reinterpret_cast<win32::HANDLE>(handle), &code);
        }
        EXPECT_EQ(answered, win32::TRUE) << (noZombies ? "SA_NOCLDWAIT" : "SIG_IGN");
        EXPECT_EQ(code, 7u) << (noZombies ? "SA_NOCLDWAIT" : "SIG_IGN");
    }
}

// The first script uses exec, so the sleep takes over the shell's process id and gets the signal
// itself. The second ignores SIGTERM, so something stronger has to end it. Either way the exit
// code must be the one passed to TerminateProcess.
TEST_F(tcProcess, TerminateProcessEndsTheChildEvenWhenItIgnoresSigterm) {
    const struct {
        const char* label;
        const char* script;
        win32::UINT code;
    } cases[] = {
        {"ends on SIGTERM", "#!/bin/sh\ntouch started\nexec sleep 60\n", 130},
        {"ignores SIGTERM", "#!/bin/sh\ntrap '' TERM\ntouch started\nwhile :; do sleep 1; done\n",
         143},
    };
    for (const auto& c : cases) {
        // Left over from the first case, this file would let the second be ended before its trap
        // is set.
        std::filesystem::remove(Host("started"));
        WriteFile("long.sh", c.script);
        const std::intptr_t handle = RunThroughInterpreter("c:\\long.sh");
        ASSERT_GT(handle, 0) << c.label;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Both scripts make the file just before their long wait, and the second only after its
        // trap, so its presence means that the child is in the state the case describes.
        while (!std::filesystem::exists(Host("started")) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto process = reinterpret_cast<win32::HANDLE>(handle);
        ASSERT_EQ(win32::TerminateProcess(process, c.code), win32::TRUE) << c.label;
        // Nothing waits in between, so TerminateProcess must itself have seen the child end before
        // it answered.
        EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(handle)))
            << c.label << ": ended and reaped";
        win32::DWORD code = 0;
        ASSERT_EQ(win32::GetExitCodeProcess(process, &code), win32::TRUE);
        EXPECT_EQ(code, c.code) << c.label << ": the code given, not the signal's";
        errno = 0;
        // Asks with code 1, which must not replace the code kept from the first call.
        EXPECT_EQ(win32::TerminateProcess(process, 1), win32::FALSE) << "already ended";
        EXPECT_EQ(errno, ESRCH);
        ASSERT_EQ(win32::GetExitCodeProcess(process, &code), win32::TRUE);
        EXPECT_EQ(code, c.code) << "a refused second end changes nothing";
    }
}

// A handle that no spawn answered fails with ECHILD, unlike the ESRCH of a child that has already
// ended, and the caller's variable keeps its 12345.
TEST(GetExitCodeProcess, UnknownHandlesFail) {
    win32::DWORD code = 12345;
    EXPECT_EQ(win32::GetExitCodeProcess(reinterpret_cast<win32::HANDLE>(std::intptr_t{1}), &code),
              win32::FALSE);
    EXPECT_EQ(code, 12345u);
    errno = 0;
    EXPECT_EQ(win32::TerminateProcess(reinterpret_cast<win32::HANDLE>(std::intptr_t{1}), 1),
              win32::FALSE);
    EXPECT_EQ(errno, ECHILD);
}

} // namespace
