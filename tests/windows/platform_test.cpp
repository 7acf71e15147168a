// The Windows platform layer against the real system: text mode of the run-time, drive kinds,
// the command lines of started programs, exit codes, DOS programs in DOSBox, shell links.
#include "tests/windows/windows_support.h"

#include "platform/crt.h"
#include "platform/dosrun.h"
#include "platform/drives.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace wintest;

// Waits for a started program's end and answers its exit code (STILL_ACTIVE on a timeout).
win32::DWORD WaitForExit(std::intptr_t handle) {
    win32::DWORD code = win32::STILL_ACTIVE;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        // A handle whose state cannot be read gives 0xFFFFFFFF at once, a value none of the tests
        // below expects, so it shows up as a failed comparison instead of a wait for the deadline.
        if (win32::GetExitCodeProcess(reinterpret_cast<win32::HANDLE>(handle), &code) == 0)
            return 0xFFFFFFFF;
        // STILL_ACTIVE doubles as "not ended yet": a program that ended with that very number
        // would be polled until the 60 seconds are over.
        if (code != win32::STILL_ACTIVE)
            return code;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return code;
}

// Starts program without waiting for it and answers what crt::spawnve gives: a handle above 0 for
// WaitForExit, or -1 with errno set. The program's path is passed again as argv[0], so args holds
// just what the child sees from argv[1] on. The null environment lets the tcEnvironment settings
// of a test reach the child.
std::intptr_t Spawn(const std::string& program, const std::vector<std::string>& args) {
    std::vector<const char*> argv{program.c_str()};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    // spawnve gets no count, so the null pointer is what ends the list. The other pointers borrow
    // from program and args, which outlive the call.
    argv.push_back(nullptr);
    return crt::spawnve(crt::P_NOWAIT, program.c_str(), argv.data(), nullptr);
}

// Checks the line end translation by byte counts. The first line is 15 characters and the second
// 7; with CR LF after both, the file is 17 + 9 = 26 bytes.
TEST(WinTextMode, TextStreamsWriteCrLfAndReadBackNewlines) {
    tcScratch dir;
    const std::string file = dir.Path("z.cfg");
    // Both spellings of text mode must give the same bytes. The second pass opens the file again
    // for writing and so replaces what the first one left.
    for (const char* mode : {"w", "wt"}) {
        FILE* out = crt::fopen(file.c_str(), mode);
        ASSERT_NE(out, nullptr) << mode;
        std::fputs("path c:\\halven\\\nsound 1\n", out);
        std::fclose(out);
        EXPECT_EQ(ReadFile(file), "path c:\\halven\\\r\nsound 1\r\n") << mode;
    }
    FILE* in = crt::fopen(file.c_str(), "r");
    ASSERT_NE(in, nullptr);
    char line[64];
    ASSERT_NE(std::fgets(line, sizeof line, in), nullptr);
    EXPECT_STREQ(line, "path c:\\halven\\\n");
    // ftell on a text stream counts the bytes of the file, CR included.
    EXPECT_EQ(std::ftell(in), 17);
    // The length is refused on the text stream, although the same file opened with "rb" below
    // answers 26.
    EXPECT_EQ(crt::filelengthi64(in), -1);
    EXPECT_EQ(errno, EBADF);
    std::fclose(in);

    FILE* binary = crt::fopen(file.c_str(), "rb");
    ASSERT_NE(binary, nullptr);
    EXPECT_EQ(crt::filelengthi64(binary), 26);
    // Read as binary, the same line keeps its CR, which shows that the translation belongs to the
    // stream's mode and not to fgets.
    ASSERT_NE(std::fgets(line, sizeof line, binary), nullptr);
    EXPECT_STREQ(line, "path c:\\halven\\\r\n");
    std::fclose(binary);
}

// Runs bad modes and bad paths through crt::fopen and checks that a null stream comes with the
// errno that tells the cause.
TEST(WinTextMode, RefusedOpens) {
    tcScratch dir;
    const std::string file = dir.Path("x.txt");
    // The file exists, so the cases that pair it with a bad mode can fail only because of the
    // mode.
    WriteFile(file, "x");
    struct tcCase {
        const char* path;
        const char* mode;
        int error;
    };
    // 3 + 257 = 260 characters. The usual Windows limit of 260 counts the ending null as well, so
    // this path is one too long.
    const std::string tooLong = "c:\\" + std::string(257, 'a');
    // Here the folder is missing too, not just the file.
    const std::string missing = dir.Path("none\\x.txt");
    const tcCase cases[] = {
        {file.c_str(), "", EINVAL},
        {file.c_str(), "x", EINVAL},
        {file.c_str(), "rbt", EINVAL},
        {file.c_str(), "r++", EINVAL},
        {file.c_str(), nullptr, EINVAL},
        {nullptr, "r", EINVAL},
        {"", "r", ENOENT},
        {tooLong.c_str(), "w", ENAMETOOLONG},
        {missing.c_str(), "r", ENOENT},
    };
    for (const tcCase& c : cases) {
        // Cleared for each case, since a value left by the one before could otherwise pass for
        // this one's: several neighbours expect the same EINVAL.
        errno = 0;
        EXPECT_EQ(crt::fopen(c.path, c.mode), nullptr) << (c.mode ? c.mode : "(null)");
        EXPECT_EQ(errno, c.error) << (c.mode ? c.mode : "(null)");
    }
}

TEST(WinDrives, KindsOfRootsAndTheTableFollowSubstituteDrives) {
    tcScratch dir;
    // Declared after the folder it maps, so it is destroyed first and the letter is given up while
    // the folder still exists.
    tcScratchDrive drive(dir.Path());
    ASSERT_NE(drive.Letter(), 0) << "no substitute drive could be defined";
    // The exact kind is left open, because a substitute drive may report the kind of the disk
    // below it. What counts is that it exists, is no CD drive, and that the other spellings of the
    // root agree with this answer.
    const win32::UINT kind = win32::GetDriveTypeA(drive.Root().c_str());
    EXPECT_NE(kind, win32::DRIVE_NO_ROOT_DIR);
    EXPECT_NE(kind, win32::DRIVE_CDROM);
    const std::string lower{drive.Letter(), ':'};
    for (const std::string& form : {drive.Device(), lower + "/", lower + "\\"})
        EXPECT_EQ(win32::GetDriveTypeA(form.c_str()), kind) << form;
    // None of these is the root of a lettered drive: a digit, two letters, a path below a root, a
    // letter without its colon and a network share all count as no root.
    for (const char* text : {"", "1:", "dd:", "d:\\x", "d", "\\\\server\\share\\"})
        EXPECT_EQ(win32::GetDriveTypeA(text), win32::DRIVE_NO_ROOT_DIR) << text;

    const drives::tcDrive* listed = drives::Table().Find(drive.Letter());
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->root, drive.Root());
    EXPECT_FALSE(listed->cdrom);

    // A DOS path on the drive is a Windows path: files made through it are in the folder.
    const std::string dosFile = lower + "\\halven\\z.cfg";
    // The folder has to be made first, as fopen creates the file but not the folders above it.
    ASSERT_EQ(crt::mkdir((lower + "\\halven").c_str()), 0);
    FILE* out = crt::fopen(dosFile.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fclose(out);
    EXPECT_TRUE(fs::exists(dir.Path("halven\\z.cfg")));
    char dos[crt::MAX_PATH_BUFFER];
    // The folder was made as "halven" but is asked for as "HALVEN\". The answer keeps the case it
    // was given, puts the drive letter in lower case and drops the last backslash, as in
    // "p:\HALVEN" for drive p.
    ASSERT_EQ(drives::HostToDosPath((drive.Root() + "HALVEN\\").c_str(), dos, sizeof dos), 0);
    EXPECT_STREQ(dos, (lower + "\\HALVEN").c_str());
}

// A substitute drive made as a CD drive is one to GetDriveTypeA and in the table (the CD
// search looks for nothing else); mapped again as a plain drive, or removed and made again, it
// is not.
TEST(WinDrives, ASubstituteMadeAsACdDriveIsOneUntilItIsMappedAgain) {
    tcScratch dir;
    tcScratchDrive drive(dir.Path());
    ASSERT_NE(drive.Letter(), 0) << "no substitute drive could be defined";
    const char letter = drive.Letter();
    // Asks the system call and a newly fetched table on each use, and answers both as a pair, so a
    // mark that reached only one of the two shows as (true, false) or (false, true).
    const auto seenAsCd = [&drive, letter] {
        const drives::tcDrive* listed = drives::Table().Find(letter);
        return std::pair{win32::GetDriveTypeA(drive.Root().c_str()) == win32::DRIVE_CDROM,
                         listed != nullptr && listed->cdrom};
    };
    // The letter is already mapped by the scratch drive; SetDrive maps it over to the same folder,
    // and only the CD mark differs.
    ASSERT_TRUE(drives::SetDrive(letter, dir.Path().c_str(), true));
    EXPECT_EQ(seenAsCd(), std::pair(true, true));
    ASSERT_TRUE(drives::SetDrive(letter, dir.Path().c_str(), false));
    EXPECT_EQ(seenAsCd(), std::pair(false, false)) << "mapped again as a plain drive";
    // Marked as a CD drive once more, so that the removal below has a mark to take away. Without
    // this step the last check would pass even if ClearDrive left marks behind.
    ASSERT_TRUE(drives::SetDrive(letter, dir.Path().c_str(), true));
    drives::ClearDrive(letter);
    EXPECT_EQ(win32::GetDriveTypeA(drive.Root().c_str()), win32::DRIVE_NO_ROOT_DIR);
    ASSERT_TRUE(drives::SetDrive(letter, dir.Path().c_str(), false));
    EXPECT_EQ(seenAsCd(), std::pair(false, false)) << "removed and made again as a plain drive";
}

// Checks the two forms of the current directory: a folder is given without a last backslash, even
// when chdir was given one, while a drive's root keeps its own.
TEST(WinDrives, CurrentDirectoryInDosForm) {
    tcScratch dir;
    tcScratchDrive drive(dir.Path());
    ASSERT_NE(drive.Letter(), 0);
    // The current directory belongs to the whole process, so it is kept here and set back before
    // the end. Later tests rely on it, and Windows does not remove a folder that is some process's
    // current directory.
    char saved[crt::MAX_PATH_BUFFER];
    ASSERT_NE(crt::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(crt::mkdir((drive.Root() + "halven").c_str()), 0);
    ASSERT_EQ(crt::chdir((drive.Root() + "halven\\").c_str()), 0);
    char cwd[crt::MAX_PATH_BUFFER];
    EXPECT_STREQ(crt::getcwd(cwd, sizeof cwd), (std::string{drive.Letter()} + ":\\halven").c_str());
    ASSERT_EQ(crt::chdir(drive.Root().c_str()), 0);
    EXPECT_STREQ(crt::getcwd(cwd, sizeof cwd), (std::string{drive.Letter()} + ":\\").c_str());
    // A root such as "p:\" takes 3 characters and the ending null, 4 bytes in all, so a buffer of
    // 3 is just too small.
    EXPECT_EQ(crt::getcwd(cwd, 3), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
    ASSERT_EQ(crt::chdir(saved), 0);
    errno = 0;
    EXPECT_EQ(crt::chdir((drive.Root() + "none").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
}

// Arguments that a command line must carry unchanged: blanks, quotes, backslashes before
// quotes and at the end, the characters a command interpreter would act on.
const std::vector<std::string> HARD_ARGUMENTS = {
    "plain",
    "with blank",
    "",
    "quote\"inside",
    "\"quoted\"",
    "trailing backslash\\",
    "back\\\\slashes\\\"quote",
    "c:\\halven\\vault2\\",
    "^&|%PATH%<>()",
    "tab\there",
};

// Sends the hard arguments through one command line. The child writes its argv from index 1, one a
// line, so the record can be compared with the list as it stands.
TEST(WinProcess, ArgumentsReachTheProgramExactly) {
    tcScratch dir;
    const std::string record = dir.Path("args.txt");
    tcEnvironment recordTo("HM_CHILD_RECORD", record.c_str());
    const std::intptr_t handle = Spawn(HM_TEST_CHILD, HARD_ARGUMENTS);
    ASSERT_GT(handle, 0) << std::strerror(errno);
    EXPECT_EQ(WaitForExit(handle), 0u);
    // Read only after the exit, when the child has closed the file. An empty argument is recorded
    // as an empty line, so one lost on the way would shift those after it.
    EXPECT_EQ(Lines(ReadFile(record)), HARD_ARGUMENTS);
}

// Starts a copy of the child through the interpreter from folders whose names hold blanks, '&',
// '^', '|', '%' and parentheses. None of them may split the path or be expanded.
TEST(WinProcess, OurInterpreterStartsProgramsWhosePathsHoldShellCharacters) {
    tcScratch dir;
    for (const char* folder : {"with blank", "amp & caret ^ pipe", "percent %PATH% (x)"}) {
        const std::string program = dir.Path(std::string(folder) + "\\child.exe");
        fs::create_directories(dir.Path(folder));
        fs::copy_file(HM_TEST_CHILD, program);
        const std::string record = dir.Path("args.txt");
        // Removes the record of the folder before, which holds the same two arguments and would
        // hide a child that did not run.
        fs::remove(record);
        tcEnvironment recordTo("HM_CHILD_RECORD", record.c_str());
        // A status other than 0 shows that the child's own code comes back through the
        // interpreter.
        tcEnvironment status("HM_CHILD_EXIT", "3");
        // As RunProgram starts a program: the interpreter, /c, the program's quoted path.
        for (const char* interpreter : {"cmd.exe", "C:\\windows\\system32\\cmd.exe"}) {
            // The quotes are characters of the argument itself, so spawnve is handed a text that
            // already contains them.
            const std::string quoted = '"' + program + '"';
            const char* const argv[] = {interpreter, "/c", quoted.c_str(), "a b", "&x", nullptr};
            const std::intptr_t handle = crt::spawnve(crt::P_NOWAIT, interpreter, argv, nullptr);
            ASSERT_GT(handle, 0) << folder << ": " << std::strerror(errno);
            EXPECT_EQ(WaitForExit(handle), 3u) << folder;
            EXPECT_EQ(Lines(ReadFile(record)), (std::vector<std::string>{"a b", "&x"})) << folder;
        }
    }
}

// Here the arguments cross two command lines: from the test to exec_child, and from there to the
// child. The child's path comes first in args, so it is argv[1] of exec_child and becomes argv[0]
// of the child, which does not record it.
TEST(WinProcess, ExecvRunsTheProgramWithItsArgumentsAndEndsWithItsStatus) {
    tcScratch dir;
    const std::string record = dir.Path("args.txt");
    tcEnvironment recordTo("HM_CHILD_RECORD", record.c_str());
    // 5 differs from the 98 and 99 that exec_child answers itself, so it can only come from the
    // child.
    tcEnvironment status("HM_CHILD_EXIT", "5");
    std::vector<std::string> args{HM_TEST_CHILD};
    args.insert(args.end(), HARD_ARGUMENTS.begin(), HARD_ARGUMENTS.end());
    const std::intptr_t handle = Spawn(HM_TEST_EXEC, args);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(WaitForExit(handle), 5u);
    EXPECT_EQ(Lines(ReadFile(record)), HARD_ARGUMENTS);
    // A program that cannot start: execv returns.
    const std::intptr_t failed = Spawn(HM_TEST_EXEC, {dir.Path("missing.exe")});
    // The start itself succeeds, because exec_child exists. The missing program shows only in its
    // status.
    ASSERT_GT(failed, 0);
    EXPECT_EQ(WaitForExit(failed), 99u);
}

TEST(WinProcess, ExitCodesAndFailures) {
    // 255 and 1000 check that the code is not cut or given a sign: 1000 kept to one byte would
    // come back as 232.
    for (const char* status : {"0", "1", "7", "255", "1000"}) {
        tcEnvironment exitWith("HM_CHILD_EXIT", status);
        const std::intptr_t handle = Spawn(HM_TEST_CHILD, {});
        ASSERT_GT(handle, 0);
        EXPECT_EQ(WaitForExit(handle), static_cast<win32::DWORD>(std::atoi(status)));
        // The code stays readable.
        win32::DWORD again = 0;
        EXPECT_NE(win32::GetExitCodeProcess(reinterpret_cast<win32::HANDLE>(handle), &again), 0);
        EXPECT_EQ(again, static_cast<win32::DWORD>(std::atoi(status)));
    }
    win32::DWORD code = 0;
    errno = 0;
    // 99999 stands for a handle that no spawnve here returned; the call answers 0 and names the
    // cause in errno.
    EXPECT_EQ(
        win32::GetExitCodeProcess(reinterpret_cast<win32::HANDLE>(std::intptr_t{99999}), &code), 0);
    EXPECT_EQ(errno, ECHILD);

    tcScratch dir;
    // The file exists but has no program header, which separates ENOEXEC from the ENOENT of a
    // missing file.
    WriteFile(dir.Path("text.exe"), "not a program at all");
    struct tcCase {
        std::string program;
        int error;
    };
    const tcCase cases[] = {{dir.Path("missing.exe"), ENOENT}, {dir.Path("text.exe"), ENOEXEC}};
    for (const tcCase& c : cases) {
        errno = 0;
        EXPECT_EQ(Spawn(c.program, {}), -1) << c.program;
        EXPECT_EQ(errno, c.error) << c.program;
    }
    const char* const argv[] = {HM_TEST_CHILD, nullptr};
    // The program is a good one, so mode 0 is the only ground for refusal. The loop above ended on
    // ENOEXEC, so EINVAL must come from this call.
    EXPECT_EQ(crt::spawnve(0, HM_TEST_CHILD, argv, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
}

// The smallest DOS program: INT 20h.
void WriteDosProgram(const std::string& path) {
    // A .COM file has no header: DOS loads its bytes and runs the first one, so these two make a
    // whole program.
    WriteFile(path, std::string("\xCD\x20", 2));
}

TEST(WinDosRun, WithoutAWindowsDosBoxADosProgramDoesNotStart) {
    // What HMINSTALL_DOSBOX may name that is no DOSBox of this system: under Wine the host's
    // own build is an ELF file reachable through drive Z:.
    struct tcCase {
        const char* what;
        const char* name;
        // Given with an explicit length where it holds null bytes, since a plain literal would end
        // at the first. "\x7f" stands apart from "ELF" because 'E' and 'F' are hexadecimal digits
        // and would be read into the escape.
        std::string content; ///< none: the file is missing
        bool exists;
    };
    const tcCase cases[] = {
        {"a missing file", "nodosbox.exe", "", false},
        {"a program of the host (ELF)", "dosbox",
         std::string("\x7f"
                     "ELF\x02\x01\x01",
                     7) +
             std::string(120, '\0'),
         true},
        {"a script", "dosbox.exe", "#!/bin/sh\nexec dosbox \"$@\"\n", true},
        {"a DOS program", "dosbox.exe", std::string("MZ\x90\x00\x03", 5) + std::string(64, '\0'),
         true},
    };
    for (const tcCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, as several of them use the same file name and must not find
        // the one before.
        tcScratch dir;
        WriteDosProgram(dir.Path("SETUP.COM"));
        if (c.exists)
            WriteFile(dir.Path(c.name), c.content);
        tcEnvironment named("HMINSTALL_DOSBOX", dir.Path(c.name).c_str());
        EXPECT_EQ(dosrun::FindRunner(), "");
        errno = 0;
        // SETUP.COM does exist, so ENOENT here tells of the missing DOSBox, not of the program.
        EXPECT_EQ(Spawn(dir.Path("SETUP.COM"), {}), -1);
        EXPECT_EQ(errno, ENOENT);
    }
}

TEST(WinDosRun, OnPathOnlyAWindowsProgramIsDosBox) {
    // A folder of the host's programs on PATH holds an ELF "dosbox"; the Windows build beside it
    // is "dosbox.exe".
    tcScratch dir;
    WriteFile(dir.Path("dosbox"), std::string("\x7f"
                                              "ELF",
                                              4) +
                                      std::string(124, '\0'));
    // With no DOSBox named outright, the search has only PATH to go by.
    tcEnvironment none("HMINSTALL_DOSBOX", nullptr);
    // PATH is replaced whole, so a DOSBox installed on the test machine is not found through it.
    tcEnvironment path("PATH", dir.Path().c_str());
    EXPECT_EQ(dosrun::FindRunner(), "");
    fs::copy_file(HM_DOSBOX_STANDIN, dir.Path("dosbox.exe"));
    EXPECT_TRUE(SamePath(dosrun::FindRunner(), dir.Path("dosbox.exe"))) << dosrun::FindRunner();
}

TEST(WinDosRun, DosBoxRunsTheProgramAndItsExitCodeComesBack) {
    tcScratch dir;
    tcScratchDrive drive(dir.Path());
    ASSERT_NE(drive.Letter(), 0);
    ASSERT_EQ(crt::mkdir((drive.Root() + "HALVEN").c_str()), 0);
    WriteDosProgram(drive.Root() + "HALVEN\\SETUP.COM");
    const std::string record = dir.Path("dosbox.txt");
    tcEnvironment runner("HMINSTALL_DOSBOX", HM_DOSBOX_STANDIN);
    tcEnvironment recordTo("HM_DOSBOX_RECORD", record.c_str());
    char saved[crt::MAX_PATH_BUFFER];
    ASSERT_NE(crt::getcwd(saved, sizeof saved), nullptr);
    // The program is started by its bare name below, so it must lie in the current directory,
    // which is also the start directory the configuration is written to.
    ASSERT_EQ(crt::chdir((drive.Root() + "HALVEN").c_str()), 0);
    for (const char* code : {"0", "42", "255"}) {
        tcEnvironment exitWith("HM_DOSBOX_CODE", code);
        const std::intptr_t handle = Spawn("SETUP.COM", {"/q"});
        ASSERT_GT(handle, 0) << std::strerror(errno);
        EXPECT_EQ(WaitForExit(handle), static_cast<win32::DWORD>(std::atoi(code)));
    }
    // A DOSBox that ran the batch but recorded no code: the program did not end normally.
    {
        tcEnvironment noCode("HM_DOSBOX_CODE", nullptr);
        const std::intptr_t handle = Spawn("SETUP.COM", {});
        ASSERT_GT(handle, 0);
        EXPECT_EQ(WaitForExit(handle), 1u);
    }
    ASSERT_EQ(crt::chdir(saved), 0);

    const std::vector<std::string> args = Lines(ReadFile(record));
    ASSERT_GE(args.size(), 4u);
    EXPECT_EQ(args[0], "-userconf");
    // The game's configuration, written into the start directory, mounts the drive.
    const std::string gameConfig = drive.Root() + "HALVEN\\dosbox.conf";
    EXPECT_TRUE(SamePath(args[2], gameConfig)) << args[2];
    const std::string config = ReadFile(gameConfig);
    // DOSBox gets the drive letter in upper case: 'p' - 'a' + 'A' is 'P', which gives a line
    // starting with MOUNT P.
    EXPECT_NE(config.find("MOUNT " + std::string{static_cast<char>(drive.Letter() - 'a' + 'A')} +
                          " \"" + drive.Root() + "\""),
              std::string::npos)
        << config;
    EXPECT_NE(config.find("CD \\HALVEN"), std::string::npos) << config;
}

TEST(WinShellLink, SavedLinkReadsBackThroughTheShell) {
    tcScratch dir;
    const std::string target = dir.Path("game.exe");
    fs::copy_file(HM_TEST_CHILD, target);
    win32::tcShellLink link;
    link.target = target.c_str();
    // The link holds plain pointers, so the folder's text is kept in a variable that lasts through
    // both saves.
    const std::string work = dir.Path();
    link.workingDirectory = work.c_str();
    link.arguments = "-x \"a b\" ^&%";
    link.description = "Halvenmoor";
    const std::string base = dir.Path("Halvenmoor");
    // The base name goes in without an extension; the saved file has ".lnk" added.
    ASSERT_NE(win32::SaveShellLink(link, base.c_str()), 0) << std::strerror(errno);
    ASSERT_TRUE(fs::exists(base + ".lnk"));
    const tcLinkFields fields = ReadShellLink(base + ".lnk");
    ASSERT_TRUE(fields.loaded);
    EXPECT_TRUE(SamePath(fields.path, target)) << fields.path;
    EXPECT_EQ(fields.arguments, "-x \"a b\" ^&%");
    EXPECT_TRUE(SamePath(fields.workingDirectory, work)) << fields.workingDirectory;
    EXPECT_EQ(fields.description, "Halvenmoor");

    // Saving again replaces the link whole.
    link.arguments = nullptr;
    // With no arguments given, the link must read back with none, not with those of the first
    // save.
    ASSERT_NE(win32::SaveShellLink(link, base.c_str()), 0);
    EXPECT_EQ(ReadShellLink(base + ".lnk").arguments, "");
    EXPECT_FALSE(fs::exists(base + ".lnk.new"));
}

// A DOS program cannot be the link's own target. The link names DOSBox instead, and the program
// with its arguments moves into the dosbox.conf in the game's folder.
TEST(WinShellLink, DosTargetIsLinkedThroughDosBoxWithTheGamesConfiguration) {
    tcScratch dir;
    tcScratchDrive drive(dir.Path());
    ASSERT_NE(drive.Letter(), 0);
    const std::string game = drive.Root() + "HALVEN\\";
    ASSERT_EQ(crt::mkdir(game.c_str()), 0);
    WriteDosProgram(game + "MOOR.COM");
    win32::tcShellLink link;
    const std::string target = game + "MOOR.COM";
    link.target = target.c_str();
    link.workingDirectory = game.c_str();
    link.arguments = "Z.CFG";
    const std::string base = dir.Path("Halvenmoor");
    {
        tcEnvironment none("HMINSTALL_DOSBOX", dir.Path("nodosbox.exe").c_str());
        errno = 0;
        EXPECT_EQ(win32::SaveShellLink(link, base.c_str()), 0);
        EXPECT_EQ(errno, ENOENT);
        EXPECT_FALSE(fs::exists(base + ".lnk"));
    }
    tcEnvironment runner("HMINSTALL_DOSBOX", HM_DOSBOX_STANDIN);
    ASSERT_NE(win32::SaveShellLink(link, base.c_str()), 0) << std::strerror(errno);
    const tcLinkFields fields = ReadShellLink(base + ".lnk");
    ASSERT_TRUE(fields.loaded);
    EXPECT_TRUE(SamePath(fields.path, HM_DOSBOX_STANDIN)) << fields.path;
    // The game's argument Z.CFG is absent here, as it belongs to the program line inside the
    // configuration. The path holds no blank and appears without quotes.
    EXPECT_EQ(fields.arguments, "-userconf -conf " + drive.Root() + "HALVEN\\dosbox.conf");
    const std::string config = ReadFile(game + "dosbox.conf");
    // EXIT follows the program line directly, so DOSBox closes when the game ends.
    EXPECT_NE(config.find("MOOR.COM Z.CFG\nEXIT\n"), std::string::npos) << config;
}

// Checks that a missing target or a control character in the arguments is refused before a file
// appears.
TEST(WinShellLink, RefusalsWriteNothing) {
    tcScratch dir;
    const std::string target = dir.Path("game.exe");
    fs::copy_file(HM_TEST_CHILD, target);
    const std::string base = dir.Path("Halvenmoor");
    struct tcCase {
        const char* target;
        const char* arguments;
    };
    // The last two cases have a target that exists, so only the line feed or the 0x7F in the
    // arguments can be the cause.
    const tcCase cases[] = {
        {nullptr, nullptr}, {"", nullptr}, {target.c_str(), "a\nb"}, {target.c_str(), "\x7f"}};
    for (const tcCase& c : cases) {
        win32::tcShellLink link;
        link.target = c.target;
        link.arguments = c.arguments;
        errno = 0;
        EXPECT_EQ(win32::SaveShellLink(link, base.c_str()), 0);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_FALSE(fs::exists(base + ".lnk"));
    }
}

TEST(WinFolders, DesktopAndProgramsAreRealFolders) {
    char path[win32::MAX_PATH];
    for (const int folder : {win32::CSIDL_DESKTOP, win32::CSIDL_PROGRAMS}) {
        // TRUE asks for the folder to be made when it is missing, so the check below does not
        // depend on what the user's profile already holds.
        ASSERT_NE(win32::SHGetSpecialFolderPathA(nullptr, path, folder, win32::TRUE), 0) << folder;
        EXPECT_TRUE(fs::is_directory(path)) << path;
        EXPECT_EQ(path[1], ':') << path;
    }
    // On this refusal the buffer must be emptied as well: until the call it still holds the path
    // of the last folder from the loop.
    EXPECT_EQ(win32::SHGetSpecialFolderPathA(nullptr, path, 0x0005, win32::FALSE), 0);
    EXPECT_STREQ(path, "");
}

} // namespace
