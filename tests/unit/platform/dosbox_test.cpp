// DOS programs recognised by content and run in DOSBox: mounts, start directory, exit codes.
#include "tests/unit/platform/dosbox_support.h"

#include "platform/posix/host.h"

#include <cerrno>
#include <csignal>
#include <iostream>

namespace {

namespace fs = std::filesystem;
using dosbox::DosFormat;
using dostest::tcDosboxRun;
using dostest::tcDosFixture;

// Returns a changed copy: bytes comes in by value, so several cases can start from one image. The
// word is stored low byte first, as DOS headers have it; 512 (0x0200) becomes 00 02. Both at and
// at + 1 must lie inside the string, and a value above 0xFFFF would lose its upper bits.
std::string WithWord(std::string bytes, std::size_t at, unsigned value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
    return bytes;
}

// Starts from one complete EXE and breaks a single header word per case. In an MZ header the word
// at 2 counts the bytes used in the last 512-byte page, so 512 itself is out of range; the word at
// 4 counts pages, and the word at 8 gives the header size in 16-byte paragraphs, so 4 means 64
// bytes. A failed MZ check is final: the .com name does not rescue such a file.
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
    // The whole content is passed, so the size given always equals the bytes given. The name
    // matters only where there is no MZ or ZM signature, and then only the extension of its last
    // component counts, in any case.
    for (const auto& c : cases)
        EXPECT_EQ(dosbox::Classify(c.bytes, c.bytes.size(), c.name), c.format) << c.label;
}

// A table like the one a user has: c: home, d: a CD, z: the host's root.
drives::tcDriveTable UserTable() {
    drives::tcDriveTable table;
    table.Set('c', "/home/u", false);
    table.Set('d', "/media/cd rom", true);
    // z: covers the whole host tree, so each absolute path has at least one DOS drive. Paths under
    // /home/u are reachable through both c: and z:, which lets the cases below show that c: is
    // preferred.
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
        // The plan has to succeed before its fields are read, so a failure here ends the test
        // instead of comparing an unfilled command.
        ASSERT_EQ(
            dosbox::PlanCommand(UserTable(), c.startHost, c.startDos, c.program, c.args, command),
            0)
            << c.label;
        EXPECT_EQ(command.drive, c.drive) << c.label;
        EXPECT_EQ(command.directory, c.directory) << c.label;
        EXPECT_EQ(command.program, c.dosProgram) << c.label;
        EXPECT_EQ(command.tail, c.tail) << c.label;
        // Two mounts come from the table, c: and d:, and the rest are spares. The size is asserted
        // because the lines below index up to 2 + spares.size() - 1 and would otherwise read past
        // the end.
        ASSERT_EQ(command.mounts.size(), 2 + c.spares.size()) << c.label << ": z: is DOSBox's";
        EXPECT_EQ(command.mounts[0].letter, 'c');
        EXPECT_EQ(command.mounts[0].hostDir, "/home/u");
        EXPECT_FALSE(command.mounts[0].cdrom);
        EXPECT_EQ(command.mounts[1].letter, 'd');
        EXPECT_TRUE(command.mounts[1].cdrom);
        // Spares follow the table's drives in the order they were handed out: the start directory
        // first, then the program's directory.
        for (std::size_t i = 0; i < c.spares.size(); ++i) {
            EXPECT_EQ(command.mounts[2 + i].letter, c.spares[i].first) << c.label;
            EXPECT_EQ(command.mounts[2 + i].hostDir, c.spares[i].second) << c.label;
        }
        // A letter must still be available after planning, even in the last case, where y: and x:
        // are both spent.
        EXPECT_NE(dosbox::ControlLetter(command), 0);
    }
}

// The two error codes separate the two causes. ENOEXEC means the program's own file name has no
// 8.3 form: "toolongname" has 11 characters where 8 fit, and a spare letter can shorten only the
// directory part. EINVAL means the arguments cannot be put on a DOS command line unchanged: > and
// | would redirect, % would expand in a batch file, and a line break would start another command.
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
    // One argument needs no joining blank, so the tail is exactly MAX_TAIL long. Together with the
    // MAX_TAIL + 1 case above this pins the limit from both sides.
    EXPECT_EQ(dosbox::PlanCommand(UserTable(), "/home/u", "c:\\", "/home/u/a.com",
                                  {std::string(dosbox::MAX_TAIL, 'x')}, command),
              0)
        << "a tail of exactly the maximum fits";
}

// Sector 16 of an ISO 9660 image: a primary volume descriptor with the identifier id.
std::string PrimaryDescriptor(const std::string& id, char type = 1) {
    // Offsets follow ISO 9660: the type at byte 0, "CD001" at 1 to 5, the version at 6 and the
    // volume identifier at 40 to 71. Everything else stays zero.
    std::string sector(2048, '\0');
    sector[0] = type;
    sector.replace(1, 5, "CD001");
    sector[6] = 1;
    // The identifier field has a fixed width and is padded with blanks: "HALVENMOOR" becomes 10
    // letters and 22 blanks. Padding first and cutting to 32 afterwards keeps the sector at 2048
    // bytes for an id of any length.
    sector.replace(40, 32, (id + std::string(32, ' ')).substr(0, 32));
    return sector;
}

// Follows a label from its sources to the mount: the identifier inside an image, the device behind
// a mounted disc, the text of a drive setting, and finally the choice and clean-up of the label
// that DOSBox is given.
TEST_F(tcDosFixture, CdLabelsComeFromTheSettingTheVolumeDescriptorOrTheFolderName) {
    EXPECT_EQ(drives::VolumeIdentifier(PrimaryDescriptor("HALVENMOOR")), "HALVENMOOR");
    EXPECT_EQ(drives::VolumeIdentifier(PrimaryDescriptor("HALVEN MOOR 2")), "HALVEN MOOR 2");
    EXPECT_EQ(drives::VolumeIdentifier(PrimaryDescriptor("HALVENMOOR", 2)), "")
        << "a supplementary descriptor is not the primary one";
    // 60 bytes keep the signature but end inside the identifier field (40 to 71). A cut-off sector
    // yields no label rather than part of one.
    EXPECT_EQ(drives::VolumeIdentifier(PrimaryDescriptor("X").substr(0, 60)), "");
    EXPECT_EQ(drives::VolumeIdentifier(std::string(2048, '\0')), "");

    // Sixteen empty sectors put the descriptor at byte 32768, where the reader looks for it. The
    // 100-byte image ends long before that and must give an empty label, just like a file that
    // does not exist.
    WriteFile("game.iso",
              std::string(std::size_t{16} * 2048, '\0') + PrimaryDescriptor("HALVENMOOR"));
    WriteFile("short.iso", std::string(100, '\0'));
    EXPECT_EQ(dosbox::IsoVolumeIdentifier(Host("game.iso")), "HALVENMOOR");
    EXPECT_EQ(dosbox::IsoVolumeIdentifier(Host("short.iso")), "");
    EXPECT_EQ(dosbox::IsoVolumeIdentifier(Host("missing.iso")), "");

    // In mountinfo the fifth field is the mount point, and the file system type and source follow
    // the " - ". A blank in a path is written there as the four characters \040, while the lookup
    // is given the real path, so the parser has to decode before comparing.
    constexpr std::string_view MOUNTINFO =
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "40 22 11:0 / /media/u/HALVEN\\040MOOR ro - iso9660 /dev/sr0 ro\n"
        "41 22 0:50 / /mnt/img rw - fuse.fuseiso fuseiso rw\n";
    EXPECT_EQ(drives::OpticalMountSource(MOUNTINFO, "/media/u/HALVEN MOOR"), "/dev/sr0");
    // An image mounted through FUSE counts as optical too, and its source is the program's name
    // instead of a device.
    EXPECT_EQ(drives::OpticalMountSource(MOUNTINFO, "/mnt/img"), "fuseiso");
    EXPECT_EQ(drives::OpticalMountSource(MOUNTINFO, "/"), "") << "not an optical mount";
    // Only the exact mount point matches. A directory that merely contains one has no source.
    EXPECT_EQ(drives::OpticalMountSource(MOUNTINFO, "/media/u"), "");

    const struct {
        const char* value;
        const char* root;
        bool cdrom;
        const char* label;
    } settings[] = {
        {"/srv/cd:cdrom:HALVENMOOR", "/srv/cd", true, "HALVENMOOR"},
        {"/srv/cd:cdrom:Halven Moor", "/srv/cd", true, "Halven Moor"},
        {"/srv/cd:cdrom", "/srv/cd", true, ""},
        {"/srv/a:b", "/srv/a:b", false, ""},
    };
    for (const auto& c : settings) {
        // The path ends at a colon only when "cdrom" follows it; the rest after the next colon is
        // the label, with case and blanks kept. In "/srv/a:b" the colon therefore stays part of
        // the path.
        const auto setting = drives::ParseDriveSetting(c.value);
        ASSERT_TRUE(setting) << c.value;
        EXPECT_EQ(setting->root, c.root) << c.value;
        EXPECT_EQ(setting->cdrom, c.cdrom) << c.value;
        EXPECT_EQ(setting->label, c.label) << c.value;
    }
    drives::tcDriveSources sources;
    // The same setting taken through the whole table, to show that the label survives from the
    // text to the drive entry.
    sources.settings = {{'d', "/srv/cd:cdrom:HALVENMOOR"}};
    EXPECT_EQ(drives::BuildDriveTable(sources).Find('d')->label, "HALVENMOOR");

    // The fallback is checked while the label is still empty: "Disc one" gives DISC ONE. A given
    // label then wins and keeps its lower case. The folder is not created in this test, so the
    // name alone is enough.
    drives::tcDrive drive;
    drive.root = Host("Disc one").string();
    drive.cdrom = true;
    EXPECT_EQ(dosbox::CdLabel(drive), "DISC ONE") << "a folder mapped as a CD";
    drive.label = "Given";
    EXPECT_EQ(dosbox::CdLabel(drive), "Given");
    // Quotes and percent signs are dropped and outer blanks trimmed, because the label ends up in
    // quotes on a MOUNT line.
    EXPECT_EQ(dosbox::MountableLabel("  say \"100%\"  "), "say 100");
    // The line feed, the DEL byte and both bytes of the non-ASCII letter disappear, leaving "ab".
    // The next check cuts 40 letters to 32, the width of the volume identifier field.
    EXPECT_EQ(dosbox::MountableLabel(std::string("a\nb\x7F") + "\xC3\xA9"), "ab");
    EXPECT_EQ(dosbox::MountableLabel(std::string(40, 'L')), std::string(32, 'L'));
}

// Labels and paths are treated differently on purpose: a label that loses characters still mounts
// the same disc, but a path that loses some names another directory. So labels are cleaned and
// paths are refused with EINVAL.
TEST(DosCommand, TheGameConfigurationRefusesWhatNoLineCanCarry) {
    dosbox::tcDosCommand command;
    ASSERT_EQ(dosbox::PlanCommand(UserTable(), "/home/u/halven", "c:\\halven",
                                  "/home/u/halven/moor.exe", {"z.cfg"}, command),
              0);
    // Written out as it stands, this label would end its line and add a MOUNT E command of its
    // own. Without the CR and LF the text stays inside the quotes of the MOUNT D line.
    command.mounts[1].label = "HALVEN\r\nMOUNT E /";
    std::string text;
    ASSERT_EQ(dosbox::GameConfigText(command, true, text), 0);
    EXPECT_NE(text.find("\nMOUNT D \"/media/cd rom\" -t cdrom -label \"HALVENMOUNT E /\"\n"),
              std::string::npos)
        << "a label loses what a line cannot carry:\n"
        << text;
    // With true as second argument the text ends by starting the program and leaving DOSBox. The
    // drive has to be selected before CD, since CD alone does not change the current drive.
    EXPECT_NE(text.find("\nC:\nCD \\halven\nC:\\halven\\moor.exe z.cfg\nEXIT\n"), std::string::npos)
        << text;
    // A quote would close the quoted path early, a line feed would begin a new command, and DEL is
    // refused as a control character.
    for (const std::string& dir :
         {std::string("/home/\"u\""), std::string("/home/u\nMOUNT"), std::string("/home/u\x7F")}) {
        dosbox::tcDosCommand bad = command;
        bad.mounts[0].hostDir = dir;
        // The old content shows that a refusal empties the output, so a caller that overlooks the
        // error cannot write a stale or half-built configuration.
        text = "old";
        EXPECT_EQ(dosbox::GameConfigText(bad, true, text), EINVAL) << dir;
        EXPECT_EQ(text, "") << dir;
    }
    // The start directory is checked as well, and also when the text is asked for without the
    // program.
    dosbox::tcDosCommand bad = command;
    bad.directory = "\\HALVEN\rX";
    EXPECT_EQ(dosbox::GameConfigText(bad, false, text), EINVAL);
}

// The record is a decimal number from 0 to 255, with trailing blanks and a line end allowed.
// Everything else gives -1, which lies outside the range of DOS exit codes and so cannot be
// mistaken for one.
TEST(DosCommand, ExitCodeRecord) {
    EXPECT_EQ(dosbox::ParseExitCode("100\r\n"), 100);
    EXPECT_EQ(dosbox::ParseExitCode("0\r\n"), 0);
    EXPECT_EQ(dosbox::ParseExitCode("255 \r\n"), 255);
    EXPECT_EQ(dosbox::ParseExitCode(""), -1) << "the program never returned";
    EXPECT_EQ(dosbox::ParseExitCode("256\r\n"), -1);
    EXPECT_EQ(dosbox::ParseExitCode("ECHO is off.\r\n"), -1);
}

// PATH holds a single empty directory, so the search for DOSBox finds nothing. Both a COM and an
// EXE are tried, because either kind has to fail in the same way before any file is written to
// temp_.
TEST_F(tcDosFixture, WithoutDosboxTheStartFailsWithEnoent) {
    WriteFile("HALVEN/SETUP.COM", dostest::ExitCom(0));
    WriteFile("HALVEN/hal213.exe", dostest::Exit42Exe());
    fs::create_directories(Host("emptybin"));
    env_.Set("PATH", Host("emptybin").c_str());
    for (const char* program : {"c:\\halven\\setup.com", "c:\\halven\\hal213.exe"}) {
        // Cleared first so that the ENOENT read below can only come from this start.
        errno = 0;
        EXPECT_EQ(RunThroughInterpreter(program), -1) << program;
        EXPECT_EQ(errno, ENOENT) << program;
    }
    EXPECT_TRUE(fs::is_empty(temp_)) << "nothing is prepared without dosbox";
}

TEST_F(tcDosboxRun, ExitCodesOfDosProgramsReachGetExitCodeProcess) {
    // The disc's folder stands beside root_, not in it, so c: cannot name the program and the run
    // has to go through the CD letter. It also means the test must remove the folder itself.
    fs::path cd = root_.parent_path() / (root_.filename().string() + "_cd");
    fs::create_directories(cd);
    std::ofstream(cd / "EXIT100.COM", std::ios::binary) << dostest::ExitCom(100);
    const char cdLetter = drives::MapCdDrive(cd.c_str());
    ASSERT_NE(cdLetter, 0);
    WriteFile("HALVEN/EXIT0.COM", dostest::ExitCom(0));
    WriteFile("HALVEN/exit255.com", dostest::ExitCom(255));
    WriteFile("HALVEN/hal213.exe", dostest::Exit42Exe());
    // This program returns the length of its command tail as exit code, which makes the passed
    // arguments visible: blank, "z.cfg", blank, "two" is 1 + 5 + 1 + 3 = 10.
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
        // The array only points into c and must end with a null pointer, which is how the spawn
        // call finds the end of the arguments.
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
        // Asked again after the process has gone: the code has to come from what was remembered at
        // the first report, as a reaped process can no longer be waited for.
        win32::DWORD again = 0;
        EXPECT_TRUE(win32::GetExitCodeProcess(reinterpret_cast<win32::HANDLE>(handle), &again));
        EXPECT_EQ(again, c.code) << "the code stays readable";
        // The handle is the process id, so it can be looked up in /proc. A missing entry rules out
        // a zombie as well as a live process.
        EXPECT_FALSE(fs::exists("/proc/" + std::to_string(handle))) << "DOSBox is reaped";
        EXPECT_TRUE(fs::is_empty(temp_)) << "the run's files are removed";
    }
    // The mapping is dropped before its folder is deleted, so no drive points at a directory that
    // is gone.
    drives::ClearDrive(cdLetter);
    fs::remove_all(cd);
}

// The marker program creates RAN in whatever directory it finds current, so the place of that file
// tells where the run started. The first two cases run the same program from different
// directories: RAN must follow the current directory, not the program's.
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
        // Removed after each case, or a file from an earlier run could satisfy a later check. The
        // final look at the root then shows that no case left a marker there.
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
    // Polls about every 50 ms for 1.2 seconds, roughly 24 times, and each answer has to be
    // STILL_ACTIVE. A single early look could be satisfied by DOSBox still starting.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(win32::GetExitCodeProcess(reinterpret_cast<win32::HANDLE>(handle), &code));
        ASSERT_EQ(code, win32::STILL_ACTIVE);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(fs::is_empty(temp_)) << "the run's files stay while it runs";
    // The program waits for this file in its current directory, c:\halven, and then ends with 7.
    // Only now may the code change and the run's files go.
    WriteFile("HALVEN/RELEASE", "");
    EXPECT_EQ(dostest::WaitForExit(handle), 7u);
    EXPECT_TRUE(fs::is_empty(temp_));
}

// Ends each text with a line feed, so that a search for "NAME=value\n" matches a whole value and a
// leading "\n" in the search keeps it from matching the tail of a longer name.
std::string Joined(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts)
        joined += text + '\n';
    return joined;
}

// Checks a prepared run without starting DOSBox, once with no display and once with one. Later
// -conf files override earlier ones, so the order of the arguments is the order of precedence:
// user, game, run. As -noautoexec skips the autoexec sections, the -c commands have to mount the
// run's directory and call its batch file.
TEST_F(tcDosboxRun, ARunReadsTheUsersThenTheGamesThenItsOwnSettingsAndSkipsEveryAutoexec) {
    WriteFile("HALVEN/SETUP.COM", dostest::ExitCom(0));
    const std::string program = Host("HALVEN/SETUP.COM").string();
    ASSERT_EQ(crt::chdir("c:\\halven"), 0);
    const fs::path gameConfig = Host("HALVEN/dosbox.conf");
    for (const char* display : {static_cast<const char*>(nullptr), ":7"}) {
        env_.Set("DISPLAY", display);
        // A video driver is set beforehand to show both sides: without a display it has to give
        // way to "dummy", with one it must pass through unchanged.
        env_.Set("SDL_VIDEODRIVER", "x11");
        dosbox::tcPreparedRun run;
        ASSERT_EQ(dosbox::PrepareRun(program, {}, nullptr, run), 0);
        EXPECT_EQ(fs::path(run.directory).parent_path(), temp_);
        EXPECT_EQ(run.argv,
                  (std::vector<std::string>{dosrun::FindRunner(), "-userconf", "-conf", gameConfig,
                                            "-conf", run.directory + "/run.conf", "-noautoexec",
                                            "-c", "MOUNT Y \"" + run.directory + "\"", "-c",
                                            "CALL Y:\\RUN.BAT", "-c", "EXIT"}));
        const std::string env = Joined(run.env);
        EXPECT_NE(env.find("\nHOME=" + home_.string() + "\n"), std::string::npos)
            << "DOSBox reads the user's own configuration";
        const bool headless = display == nullptr;
        EXPECT_EQ(env.find("SDL_VIDEODRIVER=dummy\n") != std::string::npos, headless) << env;
        EXPECT_EQ(env.find("SDL_AUDIODRIVER=dummy\n") != std::string::npos, headless) << env;
        EXPECT_EQ(env.find("SDL_VIDEODRIVER=x11") != std::string::npos, !headless) << env;
        EXPECT_EQ(ReadFile(fs::path(run.directory) / "run.conf").find("nosound=true") !=
                      std::string::npos,
                  headless);
        const std::string batch = ReadFile(fs::path(run.directory) / "RUN.BAT");
        // Position 0 is required, so nothing may come before these lines. BEGUN.TXT is written
        // ahead of the first mount and thus proves that the batch began even if a later line
        // fails. c: is mounted through a path inside the run's directory, not through root_
        // itself.
        EXPECT_EQ(batch.find("@ECHO OFF\r\nECHO 1>Y:\\BEGUN.TXT\r\nMOUNT C \"" + run.directory +
                             "/c\"\r\n"),
                  0u)
            << batch;
        EXPECT_NE(batch.find("\r\nC:\r\nCD \\HALVEN\r\nC:\\HALVEN\\SETUP.COM\r\n"),
                  std::string::npos)
            << batch;
        // Nothing was started that could clean up later, so each successful PrepareRun has to be
        // paired with this call by hand.
        dosbox::RemoveRunDirectory(run.directory);
    }
    EXPECT_TRUE(fs::is_empty(temp_));

    // The configuration written for the first run: the game's settings, its mounts, no program.
    const std::string config = ReadFile(gameConfig);
    // The game's file carries the sound card and mounts but not the program. It unmounts C before
    // mounting it, because DOSBox does not mount over a letter in use.
    for (const std::string& line : std::vector<std::string>{
             "\n[sblaster]\nsbtype=sb16\nsbbase=220\nirq=7\ndma=1\nhdma=5\n",
             "\n[autoexec]\n@ECHO OFF\nMOUNT -U C\nMOUNT C \"" + root_.string() + "\"\n",
             "\nC:\nCD \\HALVEN\n"})
        EXPECT_NE(config.find(line), std::string::npos) << line << " in\n" << config;
    EXPECT_EQ(config.find("SETUP.COM"), std::string::npos) << "a run never starts the game";
    EXPECT_EQ(config.find("MOUNT Z"), std::string::npos) << "z: is DOSBox's";

    // One the user (or the launcher) wrote is used as it stands.
    WriteFile("HALVEN/dosbox.conf", "[cpu]\ncycles=fixed 5000\n");
    dosbox::tcPreparedRun run;
    // A second preparation with a configuration already in place: the comparison below is for the
    // entire content, so even an added section would fail.
    ASSERT_EQ(dosbox::PrepareRun(program, {}, nullptr, run), 0);
    EXPECT_EQ(ReadFile(gameConfig), "[cpu]\ncycles=fixed 5000\n");
    dosbox::RemoveRunDirectory(run.directory);
}

TEST_F(tcDosboxRun, ARunSeesTheGamesSoundCardOverTheUsersAndEachCdWithItsLabel) {
    // The user's settings differ from the game's, and their autoexec would mount c: elsewhere.
    fs::create_directories(Host("elsewhere"));
    // Each value differs from the game's, so the probe's report shows which file won. The autoexec
    // would also move c: to another folder, and the probe's output would land there.
    WriteUserDosboxConfig("[sblaster]\nsbtype=sbpro2\nirq=5\ndma=3\n\n[autoexec]\nmount c \"" +
                          Host("elsewhere").string() + "\"\nc:\n");
    const fs::path base = root_.parent_path() / (root_.filename().string() + "_cds");
    fs::create_directories(base / "MyDisc");
    fs::create_directories(base / "second");
    std::ofstream(base / "MyDisc" / "DATA.TXT") << "x";
    const char folderCd = drives::MapCdDrive((base / "MyDisc").c_str());
    // Asked for only after the first disc has its letter, or both discs would get the same one.
    // This disc is entered in the table directly because MapCdDrive is given no label.
    const char labelledCd = host::Table().FirstFree('d');
    ASSERT_NE(folderCd, 0);
    ASSERT_NE(labelledCd, 0);
    ASSERT_TRUE(
        host::MutableTable().Set(labelledCd, (base / "second").string(), true, "HALVEN MOOR"));
    const char folder = static_cast<char>(std::toupper(folderCd));
    const char labelled = static_cast<char>(std::toupper(labelledCd));
    WriteFile("HALVEN/PROBE.EXE", dostest::ProbeExe());
    // Names the file the probe should try to open, which shows that the disc's content can be read
    // and not just its label.
    WriteFile("HALVEN/PROBE.TXT", std::string{folder} + ":\\DATA.TXT\r\n");
    ASSERT_EQ(crt::chdir("c:\\halven"), 0);

    const std::intptr_t handle = RunThroughInterpreter("c:\\halven\\probe.exe");
    ASSERT_GT(handle, 0) << "errno " << errno;
    EXPECT_EQ(dostest::WaitForExit(handle), 0u);
    // The drives and folders are removed before the report is asserted, since a failing ASSERT
    // leaves the test at once and would leave them behind.
    drives::ClearDrive(folderCd);
    drives::ClearDrive(labelledCd);
    fs::remove_all(base);

    const dostest::tcProbeReport report = dostest::ReadProbeReport(Host("HALVEN/PROBE.OUT"));
    ASSERT_TRUE(report.found) << "the probe ran in c:\\halven, not in the user's c:";
    // The string repeats the game's settings: base 220, IRQ 7, DMA 1, high DMA 5, and T6 for a
    // Sound Blaster 16. The user's values would have shown as I5 and D3.
    EXPECT_EQ(report.env.at("BLASTER"), "A220 I7 D1 H5 T6");
    EXPECT_NE(report.drives.find(folder), std::string::npos) << report.drives;
    EXPECT_EQ(report.labels.at(folder), "MYDISC") << "a folder's name in upper case";
    // The label has 11 characters, which DOS shows as 8 and 3: "HALVEN M", a dot, "OOR".
    EXPECT_EQ(report.labels.at(labelled), "HALVEN M.OOR") << "DOS shows 8.3 of the given label";
    EXPECT_TRUE(report.opens.at(std::string{folder} + ":\\DATA.TXT"));
    EXPECT_FALSE(fs::exists(Host("elsewhere/PROBE.OUT")));
}

// A runner that ends before the program has run is a failed start, whatever its own exit code. The
// first script ends with 0, so success of the process alone must not be taken for success of the
// game; each case has to give -1 and EIO and leave no files.
TEST_F(tcDosboxRun, ADosboxThatEndsBeforeTheProgramRunsIsAFailureToStart) {
    WriteFile("HALVEN/MOOR.COM", dostest::MarkerCom());
    WriteFile("bin/quiet", "#!/bin/sh\nexit 0\n");
    WriteFile("bin/failing", "#!/bin/sh\necho 'Error opening terminal: unknown.' >&2\nexit 1\n");
    for (const char* name : {"bin/quiet", "bin/failing"})
        fs::permissions(Host(name), fs::perms::owner_exec, fs::perm_options::add);
    ASSERT_EQ(crt::chdir("c:\\halven"), 0);
    const struct {
        const char* label;
        std::string runner; ///< "" = the real DOSBox, without a terminal or a reachable display
    } cases[] = {
        {"DOSBox without a terminal", ""},
        {"a runner that ends at once with 0", Host("bin/quiet").string()},
        {"a runner that fails", Host("bin/failing").string()},
    };
    for (const auto& c : cases) {
        dosrun::SetRunner(c.runner);
        // The real DOSBox is given a display that cannot be reached, the scripts none at all. With
        // TERM unset as well, there is no terminal to fall back on.
        env_.Set("DISPLAY", c.runner.empty() ? ":97" : nullptr);
        env_.Set("TERM", nullptr);
        errno = 0;
        EXPECT_EQ(RunThroughInterpreter("c:\\halven\\moor.com"), -1) << c.label;
        EXPECT_EQ(errno, EIO) << c.label;
        EXPECT_TRUE(fs::is_empty(temp_)) << c.label;
        EXPECT_FALSE(fs::exists(Host("HALVEN/RAN"))) << c.label;
    }
    // The chosen runner is shared by the whole process, so it is reset for the tests that follow.
    dosrun::SetRunner("");
}

// RELEASE is never created, so the program cannot end by itself and no exit code is recorded.
// DOSBox is ended with a signal instead, and the waiting caller must then get a failure code, not
// 0.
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
    // This program first creates RAN and then waits, so the test can tell when DOS code is really
    // running and end it in mid-run.
    WriteFile("HALVEN/WAIT.COM", dostest::MarkThenWaitCom());
    ASSERT_EQ(crt::chdir("c:\\halven"), 0);
    const std::intptr_t handle = RunThroughInterpreter("c:\\halven\\wait.com");
    ASSERT_GT(handle, 0) << "errno " << errno;
    // Waiting on the marker instead of a fixed time keeps the test quick, and the 10 second limit
    // keeps a broken start from hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(Host("HALVEN/RAN")) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(Host("HALVEN/RAN"))) << "the program runs inside DOSBox";
    EXPECT_FALSE(fs::is_empty(temp_));

    const auto process = reinterpret_cast<win32::HANDLE>(handle);
    // The checks below follow without any wait, so the call has to end DOSBox, reap it and delete
    // its directory before it returns. The 130 given here is the code reported afterwards.
    ASSERT_EQ(win32::TerminateProcess(process, 130), win32::TRUE);
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(handle))) << "DOSBox is reaped";
    EXPECT_TRUE(fs::is_empty(temp_)) << "the run's directory is removed";
    win32::DWORD code = 0;
    ASSERT_EQ(win32::GetExitCodeProcess(process, &code), win32::TRUE);
    EXPECT_EQ(code, 130u);
}

// Three sources are asked in order: the runner set by SetRunner, the variable, then "dosbox" on
// PATH. An empty value counts as not set. The first one that is set decides alone: "staging" in
// the variable finds nothing, and the answer is empty although bin/dosbox would be there.
TEST_F(tcDosFixture, TheRunnerIsTheChosenOneThenTheVariableThenDosboxOnPath) {
    for (const char* name : {"bin/dosbox", "bin/dosbox-x", "other/staging", "bin/plain"}) {
        WriteFile(name, "#!/bin/sh\n");
        // bin/plain stays without the execute bit, so a file of the right name on PATH is still
        // not accepted as a runner.
        if (std::string_view(name) != "bin/plain")
            fs::permissions(Host(name), fs::perms::owner_exec, fs::perm_options::add);
    }
    env_.Set("PATH", (Host("bin").string() + ":relative/dir").c_str());
    const std::string dosbox = Host("bin/dosbox").string();
    const std::string staging = Host("other/staging").string();
    const std::string bin = Host("bin").string();
    const struct {
        const char* chosen;
        const char* variable;
        std::string found;
    } cases[] = {
        {"", nullptr, dosbox},
        {"", "", dosbox},
        {"", "dosbox-x", Host("bin/dosbox-x").string()},
        {"", staging.c_str(), staging},
        {"", "staging", ""},                    // a bare name is looked up on PATH only
        {"", "plain", ""},                      // not executable
        {"", bin.c_str(), ""},                  // a directory
        {"other/staging", "dosbox-x", staging}, // relative to where it was chosen
        {staging.c_str(), nullptr, staging},
        {"no-such-dosbox", nullptr, ""}, // a choice is never passed over
    };
    for (const auto& c : cases) {
        env_.Set("HMINSTALL_DOSBOX", c.variable);
        dosrun::SetRunner(c.chosen);
        EXPECT_EQ(dosrun::FindRunner(), c.found) << "chosen '" << c.chosen << "', HMINSTALL_DOSBOX "
                                                 << (c.variable ? c.variable : "unset");
    }
    dosrun::SetRunner("");
}

// Empty variables count as unset. Wayland alone is a display but not an X11 one, and with both set
// the two questions are answered yes.
TEST_F(tcDosFixture, ADisplayIsANonEmptyDisplayOrWaylandDisplayAndX11OnlyTheFirst) {
    const struct {
        const char* display;
        const char* wayland;
        bool has;
        bool x11;
    } cases[] = {
        {nullptr, nullptr, false, false}, {"", "", false, false},
        {":0", nullptr, true, true},      {nullptr, "wayland-0", true, false},
        {"", "wayland-0", true, false},   {":0", "wayland-0", true, true},
    };
    for (const auto& c : cases) {
        env_.Set("DISPLAY", c.display);
        env_.Set("WAYLAND_DISPLAY", c.wayland);
        // Null pointers are replaced by a word first, since building a string from one is
        // undefined.
        const std::string label = std::string(c.display ? c.display : "unset") + " / " +
                                  (c.wayland ? c.wayland : "unset");
        EXPECT_EQ(dosrun::HasDisplay(), c.has) << label;
        EXPECT_EQ(dosrun::HasX11Display(), c.x11) << label;
    }
}

// The state letter of /proc/<pid>/stat, or 0 once the process is gone.
char ProcessState(std::intptr_t pid) {
    // A process that is gone has no such file; the read then gives an empty text, no parenthesis
    // is found and the answer is 0.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold blanks or parentheses, so the
    // last one is searched for. In "12 (a) b) S 1" the state is the S two characters after it; the
    // length check covers a text that ends too early.
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

TEST_F(tcDosboxRun, ARunNobodyPolledIsCleanedUpWhenTheProgramExits) {
    WriteFile("SETUP.COM", dostest::ExitCom(0));
    // The block runs in a child process. It watches /proc until DOSBox is a zombie, that is ended
    // but not reaped, and never asks for the exit code, so no poll can do the clean-up. Leaving
    // through std::exit runs the exit handlers and static destructors, which _exit would skip. A
    // failed start gives 1 and fails the expectation.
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
    // Checked in the parent: the child's memory is gone, but the files it left or removed are
    // visible here.
    EXPECT_TRUE(fs::is_empty(temp_));
}

} // namespace
