// DOS programs recognised by content and run in DOSBox: mounts, start directory, exit codes.
#include "tests/unit/platform/dosbox_support.h"

#include <cerrno>
#include <csignal>
#include <iostream>

namespace {

namespace fs = std::filesystem;
using dosbox::DosFormat;
using dostest::tcDosboxRun;
using dostest::tcDosFixture;

std::string WithWord(std::string bytes, std::size_t at, unsigned value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
    return bytes;
}

TEST(DosFormat, ByHeaderAndName) {
    const std::string exe = dostest::Exit42Exe();
    const struct {
        const char* label;
        std::string bytes;
        const char* name;
        DosFormat format;
    } cases[] = {
        {"complete EXE", exe, "x.exe", DosFormat::EXE},
        {"EXE named otherwise", exe, "SETUP", DosFormat::EXE},
        {"ZM signature", "ZM" + exe.substr(2), "x.exe", DosFormat::EXE},
        {"extra data after the image", exe + std::string(100, 'o'), "x.exe", DosFormat::EXE},
        {"MZ without a header", "MZ\x90", "hal213.exe", DosFormat::NONE},
        {"image longer than the file", WithWord(exe, 4, 3), "x.exe", DosFormat::NONE},
        {"header of 0 paragraphs", WithWord(exe, 8, 0), "x.exe", DosFormat::NONE},
        {"header beyond the image", WithWord(exe, 8, 4), "x.exe", DosFormat::NONE},
        {"last-page count of 512", WithWord(exe, 2, 512), "x.exe", DosFormat::NONE},
        {"broken MZ named .com", "MZ\x90", "x.com", DosFormat::NONE},
        {"COM image", dostest::ExitCom(0), "GAME.COM", DosFormat::COM},
        {"empty .com", "", "dir.x/e.Com", DosFormat::COM},
        {"text named .exe", "just text\n", "plain.exe", DosFormat::NONE},
        {"com only as a directory", dostest::ExitCom(0), "a.com/prog", DosFormat::NONE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dosbox::Classify(c.bytes, c.bytes.size(), c.name), c.format) << c.label;
}

// A table like the one a user has: c: home, d: a CD, z: the host's root.
drives::tcDriveTable UserTable() {
    drives::tcDriveTable table;
    table.Set('c', "/home/u", false);
    table.Set('d', "/media/cd rom", true);
    table.Set('z', "/", false);
    return table;
}

TEST(DosCommand, NamesThroughTheTableOrThroughSpareLetters) {
    const struct {
        const char* label;
        const char* startHost;
        const char* startDos;
        const char* program;
        std::vector<std::string> args;
        char drive;
        const char* directory;
        const char* dosProgram;
        const char* tail;
        std::vector<std::pair<char, std::string>> spares;
    } cases[] = {
        {"short names",
         "/home/u/halven",
         "c:\\halven",
         "/home/u/halven/setup.exe",
         {},
         'c',
         "\\halven",
         "C:\\halven\\setup.exe",
         "",
         {}},
        {"arguments become the tail",
         "/home/u",
         "c:\\",
         "/media/cd rom/INSTALL/HAL.EXE",
         {"z.cfg", "/q"},
         'c',
         "\\",
         "D:\\INSTALL\\HAL.EXE",
         "z.cfg /q",
         {}},
        {"start directory with blanks",
         "/home/u/my games",
         "c:\\my games",
         "/home/u/my games/exit.com",
         {},
         'y',
         "\\",
         "Y:\\exit.com",
         "",
         {{'y', "/home/u/my games"}}},
        {"program elsewhere with a long name",
         "/home/u",
         "c:\\",
         "/home/u/Long Folder/a.exe",
         {},
         'c',
         "\\",
         "Y:\\a.exe",
         "",
         {{'y', "/home/u/Long Folder"}}},
        {"only z: names it",
         "/tmp/run",
         "z:\\tmp\\run",
         "/opt/game/x.com",
         {},
         'y',
         "\\",
         "X:\\x.com",
         "",
         {{'y', "/tmp/run"}, {'x', "/opt/game"}}},
    };
    for (const auto& c : cases) {
        dosbox::tcDosCommand command;
        ASSERT_EQ(
            dosbox::PlanCommand(UserTable(), c.startHost, c.startDos, c.program, c.args, command),
            0)
            << c.label;
        EXPECT_EQ(command.drive, c.drive) << c.label;
        EXPECT_EQ(command.directory, c.directory) << c.label;
        EXPECT_EQ(command.program, c.dosProgram) << c.label;
        EXPECT_EQ(command.tail, c.tail) << c.label;
        ASSERT_EQ(command.mounts.size(), 2 + c.spares.size()) << c.label << ": z: is DOSBox's";
        EXPECT_EQ(command.mounts[0].letter, 'c');
        EXPECT_EQ(command.mounts[0].hostDir, "/home/u");
        EXPECT_FALSE(command.mounts[0].cdrom);
        EXPECT_EQ(command.mounts[1].letter, 'd');
        EXPECT_TRUE(command.mounts[1].cdrom);
        for (std::size_t i = 0; i < c.spares.size(); ++i) {
            EXPECT_EQ(command.mounts[2 + i].letter, c.spares[i].first) << c.label;
            EXPECT_EQ(command.mounts[2 + i].hostDir, c.spares[i].second) << c.label;
        }
        EXPECT_NE(dosbox::ControlLetter(command), 0);
    }
}

TEST(DosCommand, RefusesWhatDosCannotCarry) {
    const struct {
        const char* program;
        std::vector<std::string> args;
        int error;
    } cases[] = {
        {"/home/u/halven/Sound Setup.exe", {}, ENOEXEC},
        {"/home/u/halven/toolongname.com", {}, ENOEXEC},
        {"/home/u/halven/setup.exe", {"a>b"}, EINVAL},
        {"/home/u/halven/setup.exe", {"a|b"}, EINVAL},
        {"/home/u/halven/setup.exe", {"%PATH%"}, EINVAL},
        {"/home/u/halven/setup.exe", {"line\r\nend"}, EINVAL},
        {"/home/u/halven/setup.exe", {std::string(dosbox::MAX_TAIL + 1, 'x')}, EINVAL},
    };
    for (const auto& c : cases) {
        dosbox::tcDosCommand command;
        EXPECT_EQ(dosbox::PlanCommand(UserTable(), "/home/u", "c:\\", c.program, c.args, command),
                  c.error)
            << c.program;
    }
    dosbox::tcDosCommand command;
    EXPECT_EQ(dosbox::PlanCommand(UserTable(), "/home/u", "c:\\", "/home/u/a.com",
                                  {std::string(dosbox::MAX_TAIL, 'x')}, command),
              0)
        << "a tail of exactly the maximum fits";
}

TEST(DosCommand, ExitCodeRecord) {
    EXPECT_EQ(dosbox::ParseExitCode("100\r\n"), 100);
    EXPECT_EQ(dosbox::ParseExitCode("0\r\n"), 0);
    EXPECT_EQ(dosbox::ParseExitCode("255 \r\n"), 255);
    EXPECT_EQ(dosbox::ParseExitCode(""), -1) << "the program never returned";
    EXPECT_EQ(dosbox::ParseExitCode("256\r\n"), -1);
    EXPECT_EQ(dosbox::ParseExitCode("ECHO is off.\r\n"), -1);
}

TEST_F(tcDosFixture, WithoutDosboxTheStartFailsWithEnoent) {
    WriteFile("HALVEN/SETUP.COM", dostest::ExitCom(0));
    WriteFile("HALVEN/hal213.exe", dostest::Exit42Exe());
    fs::create_directories(Host("emptybin"));
    env_.Set("PATH", Host("emptybin").c_str());
    for (const char* program : {"c:\\halven\\setup.com", "c:\\halven\\hal213.exe"}) {
        errno = 0;
        EXPECT_EQ(RunThroughInterpreter(program), -1) << program;
        EXPECT_EQ(errno, ENOENT) << program;
    }
    EXPECT_TRUE(fs::is_empty(temp_)) << "nothing is prepared without dosbox";
}

TEST_F(tcDosboxRun, ExitCodesOfDosProgramsReachGetExitCodeProcess) {
    fs::path cd = root_.parent_path() / (root_.filename().string() + "_cd");
    fs::create_directories(cd);
    std::ofstream(cd / "EXIT100.COM", std::ios::binary) << dostest::ExitCom(100);
    const char cdLetter = drives::MapCdDrive(cd.c_str());
    ASSERT_NE(cdLetter, 0);
    WriteFile("HALVEN/EXIT0.COM", dostest::ExitCom(0));
    WriteFile("HALVEN/exit255.com", dostest::ExitCom(255));
    WriteFile("HALVEN/hal213.exe", dostest::Exit42Exe());
    WriteFile("HALVEN/tail.com", dostest::TailLengthCom());
    const std::string onCd = std::string{cdLetter} + ":\\exit100.com";
    const struct {
        std::string command;
        std::vector<const char*> args;
        win32::DWORD code;
    } cases[] = {
        {"c:\\halven\\exit0.com", {}, 0},
        {onCd, {}, 100},
        {"c:\\halven\\EXIT255.COM", {}, 255},
        {"c:\\halven\\hal213.exe", {}, 42},
        {"c:\\halven\\tail.com", {"z.cfg", "two"}, 10}, // the tail is " z.cfg two"
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"cmd.exe", "/c", c.command.c_str()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(nullptr);
        const auto begun = std::chrono::steady_clock::now();
        const std::intptr_t handle = crt::spawnvpe(crt::P_NOWAIT, "cmd.exe", argv.data(), nullptr);
        ASSERT_GT(handle, 0) << c.command << ": errno " << errno;
        EXPECT_EQ(dostest::WaitForExit(handle), c.code) << c.command;
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - begun);
        std::cout << "[ dosbox   ] " << c.command << " ran in " << took.count() << " ms\n";
        win32::DWORD again = 0;
        EXPECT_TRUE(win32::GetExitCodeProcess(reinterpret_cast<win32::HANDLE>(handle), &again));
        EXPECT_EQ(again, c.code) << "the code stays readable";
        EXPECT_FALSE(fs::exists("/proc/" + std::to_string(handle))) << "DOSBox is reaped";
        EXPECT_TRUE(fs::is_empty(temp_)) << "the run's files are removed";
    }
    drives::ClearDrive(cdLetter);
    fs::remove_all(cd);
}

TEST_F(tcDosboxRun, StartsInTheDosCurrentDirectoryEvenWithBlanks) {
    WriteFile("my games/mk.com", dostest::MarkerCom());
    WriteFile("HALVEN/mk.com", dostest::MarkerCom());
    const struct {
        const char* cwd;
        const char* command;
        const char* marker;
    } cases[] = {
        {"c:\\", "c:\\my games\\mk.com", ""},
        {"c:\\my games", "c:\\my games\\mk.com", "my games"},
        {"c:\\HALVEN", "c:\\halven\\MK.COM", "HALVEN"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(crt::chdir(c.cwd), 0);
        const std::intptr_t handle = RunThroughInterpreter(c.command);
        ASSERT_GT(handle, 0) << c.command << ": errno " << errno;
        EXPECT_EQ(dostest::WaitForExit(handle), 100u) << c.command;
        const fs::path marker = Host(c.marker) / "RAN";
        EXPECT_TRUE(fs::exists(marker)) << c.command << " from " << c.cwd;
        fs::remove(marker);
    }
    EXPECT_FALSE(fs::exists(Host("RAN")));
    EXPECT_TRUE(fs::is_empty(temp_));
}

TEST_F(tcDosboxRun, StillActiveWhileTheProgramRunsThenItsCode) {
    WriteFile("HALVEN/WAIT.COM", dostest::WaitForReleaseCom());
    ASSERT_EQ(crt::chdir("c:\\halven"), 0);
    const std::intptr_t handle = RunThroughInterpreter("c:\\halven\\wait.com");
    ASSERT_GT(handle, 0) << "errno " << errno;
    // Past DOSBox's start-up (well under a second), so the program itself is waiting.
    win32::DWORD code = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(win32::GetExitCodeProcess(reinterpret_cast<win32::HANDLE>(handle), &code));
        ASSERT_EQ(code, win32::STILL_ACTIVE);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(fs::is_empty(temp_)) << "the run's files stay while it runs";
    WriteFile("HALVEN/RELEASE", "");
    EXPECT_EQ(dostest::WaitForExit(handle), 7u);
    EXPECT_TRUE(fs::is_empty(temp_));
}

std::string Joined(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts)
        joined += text + '\n';
    return joined;
}

TEST_F(tcDosboxRun, ARunReadsOnlyItsOwnConfigurationAndNeedsNoDisplay) {
    WriteFile("HALVEN/SETUP.COM", dostest::ExitCom(0));
    const std::string program = Host("HALVEN/SETUP.COM").string();
    for (const char* display : {static_cast<const char*>(nullptr), ":7"}) {
        env_.Set("DISPLAY", display);
        env_.Set("SDL_VIDEODRIVER", "x11");
        dosbox::tcPreparedRun run;
        ASSERT_EQ(dosbox::PrepareRun(program, {}, nullptr, run), 0);
        const fs::path config = fs::path(run.directory) / "dosbox.conf";
        EXPECT_EQ(run.argv, (std::vector<std::string>{dosrun::FindRunner(), "-conf", config}));
        EXPECT_EQ(fs::path(run.directory).parent_path(), temp_);
        const std::string env = Joined(run.env);
        EXPECT_NE(env.find("\nHOME=" + run.directory + "\n"), std::string::npos)
            << "DOSBox finds no user configuration and writes none";
        const bool headless = display == nullptr;
        EXPECT_EQ(env.find("SDL_VIDEODRIVER=dummy\n") != std::string::npos, headless) << env;
        EXPECT_EQ(env.find("SDL_AUDIODRIVER=dummy\n") != std::string::npos, headless) << env;
        EXPECT_EQ(env.find("SDL_VIDEODRIVER=x11"), std::string::npos);
        const std::string text = ReadFile(config);
        EXPECT_NE(text.find("\nMOUNT C \"" + run.directory + "/c\"\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("nosound=true") != std::string::npos, headless) << text;
        dosbox::RemoveRunDirectory(run.directory);
    }
    EXPECT_TRUE(fs::is_empty(temp_));
}

TEST_F(tcDosboxRun, AProgramThatNeverReturnsReportsDosboxsEnd) {
    WriteFile("WAIT.COM", dostest::WaitForReleaseCom());
    const std::intptr_t handle = RunThroughInterpreter("c:\\wait.com");
    ASSERT_GT(handle, 0);
    ::kill(static_cast<pid_t>(handle), SIGTERM);
    const win32::DWORD code = dostest::WaitForExit(handle);
    EXPECT_NE(code, 0u) << "no recorded code is never success";
    EXPECT_NE(code, 100u);
    EXPECT_TRUE(fs::is_empty(temp_));
}

TEST_F(tcDosboxRun, TerminateProcessEndsARunningDosProgramAndRemovesItsFiles) {
    WriteFile("HALVEN/WAIT.COM", dostest::MarkThenWaitCom());
    ASSERT_EQ(crt::chdir("c:\\halven"), 0);
    const std::intptr_t handle = RunThroughInterpreter("c:\\halven\\wait.com");
    ASSERT_GT(handle, 0) << "errno " << errno;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(Host("HALVEN/RAN")) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(Host("HALVEN/RAN"))) << "the program runs inside DOSBox";
    EXPECT_FALSE(fs::is_empty(temp_));

    const auto process = reinterpret_cast<win32::HANDLE>(handle);
    ASSERT_EQ(win32::TerminateProcess(process, 130), win32::TRUE);
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(handle))) << "DOSBox is reaped";
    EXPECT_TRUE(fs::is_empty(temp_)) << "the run's directory is removed";
    win32::DWORD code = 0;
    ASSERT_EQ(win32::GetExitCodeProcess(process, &code), win32::TRUE);
    EXPECT_EQ(code, 130u);
}

TEST_F(tcDosFixture, TheRunnerIsTheChosenOneThenTheVariableThenDosboxOnPath) {
    for (const char* name : {"bin/dosbox", "bin/dosbox-x", "other/staging", "bin/plain"}) {
        WriteFile(name, "#!/bin/sh\n");
        if (std::string_view(name) != "bin/plain")
            fs::permissions(Host(name), fs::perms::owner_exec, fs::perm_options::add);
    }
    env_.Set("PATH", (Host("bin").string() + ":relative/dir").c_str());
    const std::string dosbox = Host("bin/dosbox").string();
    const std::string staging = Host("other/staging").string();
    const struct {
        const char* chosen;
        const char* variable;
        std::string found;
    } cases[] = {
        {"", nullptr, dosbox},
        {"", "", dosbox},
        {"", "dosbox-x", Host("bin/dosbox-x").string()},
        {"", staging.c_str(), staging},
        {"", "staging", ""},                     // a bare name is looked up on PATH only
        {"", "plain", ""},                       // not executable
        {"", Host("bin").c_str(), ""},           // a directory
        {"other/staging", "dosbox-x", staging}, // relative to where it was chosen
        {staging.c_str(), nullptr, staging},
        {"no-such-dosbox", nullptr, ""},         // a choice is never passed over
    };
    for (const auto& c : cases) {
        env_.Set("HMINSTALL_DOSBOX", c.variable);
        dosrun::SetRunner(c.chosen);
        EXPECT_EQ(dosrun::FindRunner(), c.found)
            << "chosen '" << c.chosen << "', HMINSTALL_DOSBOX " << (c.variable ? c.variable : "unset");
    }
    dosrun::SetRunner("");
}

TEST_F(tcDosFixture, ADisplayIsANonEmptyDisplayOrWaylandDisplay) {
    const struct {
        const char* display;
        const char* wayland;
        bool has;
    } cases[] = {
        {nullptr, nullptr, false}, {"", "", false},       {":0", nullptr, true},
        {nullptr, "wayland-0", true}, {"", "wayland-0", true},
    };
    for (const auto& c : cases) {
        env_.Set("DISPLAY", c.display);
        env_.Set("WAYLAND_DISPLAY", c.wayland);
        EXPECT_EQ(dosrun::HasDisplay(), c.has)
            << (c.display ? c.display : "unset") << " / " << (c.wayland ? c.wayland : "unset");
    }
}

// The state letter of /proc/<pid>/stat, or 0 once the process is gone.
char ProcessState(std::intptr_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

TEST_F(tcDosboxRun, ARunNobodyPolledIsCleanedUpWhenTheProgramExits) {
    WriteFile("SETUP.COM", dostest::ExitCom(0));
    EXPECT_EXIT(
        {
            const std::intptr_t handle = RunThroughInterpreter("c:\\setup.com");
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (handle > 0 && ProcessState(handle) != 'Z' &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::exit(handle > 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(fs::is_empty(temp_));
}

} // namespace
