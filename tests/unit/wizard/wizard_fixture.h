// Test fixture of the wizard: a scratch install drive, generated game CDs, the headless user.
#pragma once

#include "platform/crt.h"
#include "platform/drives.h"
#include "platform/ui/headless/HeadlessBackend.h"
#include "platform/win32.h"
#include "tests/support/dos_exe.h"
#include "tests/support/scratch.h"
#include "wizard/BackdropDlg.h"
#include "wizard/InstallerApp.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

/// A fresh directory as the install drive (with a desktop folder and HOME pointing at it), the
/// current directory at its root, drives a: to m: other than it unmapped, the headless backend
/// installed, and helpers to play the user.
///
/// On POSIX the install drive is c:. A Windows system keeps its own letters (c: among them):
/// there the install drive is a substitute drive on the first free letter from n: (past the
/// letters the CD search looks at), the CD drives are substitute drives on the letters the
/// cases name, the sound setup and the patch on the CDs are DOS programs run by a stand-in
/// DOSBox, and the launchers go to the shell's own desktop and menu folders. The cases write
/// their DOS texts for c: and take the install drive's letter through Dos().
class tcWizardTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = testsupport::MakeScratchDirectory("hm_wizard_");
        ASSERT_FALSE(root_.empty());
        fs::create_directories(root_ / "c" / "Desktop");
        savedDrives_.emplace();
        for (char letter = 'a'; letter <= 'm'; ++letter) {
            drives::ClearDrive(letter);
        }
        environment_.emplace();
#ifdef _WIN32
        StartedPath(""); // the drive is read before the first chdir
        for (char letter = 'n'; letter <= 'y' && installLetter_ == 0; ++letter) {
            if (drives::SetDrive(letter, Host("c").string().c_str(), false)) {
                installLetter_ = letter;
            }
        }
        ASSERT_NE(installLetter_, 0) << "no free drive letter from n: to y:";
        RemoveLaunchers();
        environment_->Set("HMINSTALL_DOSBOX", StartedPath(HM_DOSBOX_STANDIN));
        environment_->Set("HM_DOSBOX_RECORD", std::nullopt);
        environment_->Set("HM_DOSBOX_CODE", std::nullopt);
#else
        installLetter_ = 'c';
        ASSERT_TRUE(drives::SetDrive('c', Host("c").string().c_str(), false));
#endif
        environment_->Set("HOME", Host("c").string());
        environment_->Set("XDG_CONFIG_HOME", std::nullopt);
        environment_->Set("COMSPEC", std::nullopt);
        ASSERT_EQ(crt::chdir(Dos("c:\\").c_str()), 0);
        ui::SetBackend(&backend);
        g_activePage = nullptr;
    }

    void TearDown() override {
        ui::SetBackend(nullptr);
        g_activePage = nullptr;
        savedDrives_.reset();
        environment_.reset();
#ifdef _WIN32
        RemoveLaunchers();
#endif
        testsupport::RemoveScratchDirectory(root_);
    }

    /// The host path of a name below the scratch root.
    fs::path Host(const std::string& relative) const {
        return root_ / relative;
    }

    /// A DOS text written for the install drive c:, with the install drive's letter for every
    /// "c:" that starts a name.
    std::string Dos(std::string text) const {
        for (std::size_t at = 0; (at = text.find("c:", at)) != std::string::npos; at += 2) {
            if (at == 0 || std::isalnum(static_cast<unsigned char>(text[at - 1])) == 0) {
                text[at] = installLetter_;
            }
        }
        return text;
    }

    /// A DOS path on the install drive as the wizard's last words name it: with its host
    /// folder (`relative` below the scratch root) where the two differ.
    std::string NamedWithHost(const std::string& dos, const std::string& relative) const {
#ifdef _WIN32
        static_cast<void>(relative);
        return Dos(dos);
#else
        return Dos(dos) + " (" + Host(relative).string() + ")";
#endif
    }

    /// The desktop launcher the shortcut step writes.
    fs::path DesktopLauncher() const {
#ifdef _WIN32
        char desktop[win32::MAX_PATH] = {};
        EXPECT_NE(
            win32::SHGetSpecialFolderPathA(nullptr, desktop, win32::CSIDL_DESKTOP, win32::FALSE),
            0);
        return fs::path(desktop) / "Halvenmoor.lnk";
#else
        return Host("c/Desktop/Halvenmoor.desktop");
#endif
    }

    void WriteFile(const std::string& relative, const std::string& bytes = "x") const {
        testsupport::WriteHostFile(Host(relative), bytes);
    }

    /// Writes a small game CD with mkcd into the scratch directory `name` (its cd/, start/ and
    /// entries/ folders) and maps its cd/ folder as CD drive `letter`.
    void MakeCd(const std::string& name, char letter) {
#ifdef _WIN32
        const std::string mkcd = StartedPath(HM_BINARY_DIR) + "\\tools\\mkcd.exe";
        ASSERT_TRUE(fs::exists(mkcd)) << "build the mkcd tool first: " << mkcd;
        ASSERT_EQ(RunToEnd({mkcd, "--small", Host(name).string()}), 0) << mkcd;
        // The game's sound setup and patch are DOS programs here, doing what mkcd's shell
        // scripts do.
        WriteFile(name + "/cd/halven/setup.exe",
                  testsupport::DosStandIn({"note setup.ran", "exit 0"}));
        WriteFile(name + "/start/hal213.exe",
                  testsupport::DosStandIn({"note hal213.ran", "exit 100"}));
#else
        const std::string mkcd = std::string(HM_BINARY_DIR) + "/tools/mkcd";
        ASSERT_TRUE(fs::exists(mkcd)) << "build the mkcd tool first: " << mkcd;
        const std::string command =
            "'" + mkcd + "' --small '" + Host(name).string() + "' > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
#endif
        MapCd(letter, name + "/cd");
    }

    /// Maps a scratch folder (created when missing) as a CD drive.
    void MapCd(char letter, const std::string& relative) {
        fs::create_directories(Host(relative));
        // (On Windows it fails for a letter the system has.)
        ASSERT_TRUE(drives::SetDrive(letter, Host(relative).string().c_str(), true))
            << letter << ": is taken";
    }

    /// Makes a scratch folder the current directory, where the installer was started from.
    void StartFrom(const std::string& relative) {
        ASSERT_TRUE(fs::is_directory(Host(relative)));
        ASSERT_EQ(crt::chdir(Host(relative).string().c_str()), 0);
    }

    /// The running wizard's backdrop (valid inside steps).
    CBackdropDlg& Backdrop() {
        auto* backdrop = dynamic_cast<CBackdropDlg*>(theApp.m_pMainWnd);
        EXPECT_NE(backdrop, nullptr);
        return *backdrop;
    }

    /// Queues one thing the user does when the wizard waits for input.
    void Step(std::function<void()> step) {
        backend.idleSteps.push_back(std::move(step));
    }

    /// Queues the first thing the user does in a run that goes past the Paths page: on Windows
    /// the wizard's default install path c:\\halven\\ is on the system's own drive, so the run
    /// moves it to the install drive (as the user would type it there); nothing on POSIX.
    void InstallOnTheInstallDrive() {
#ifdef _WIN32
        Step([this] {
            std::string& path = Backdrop().settings.installPath;
            path = Dos(path);
        });
#endif
    }

    /// Checks that an install ran the sound setup and the patch in the install directory, by
    /// the marks the CD's stand-ins leave there.
    void ExpectSetupAndPatchRan() const {
        EXPECT_TRUE(fs::exists(Host("c/halven/setup.ran")));
        EXPECT_TRUE(fs::exists(Host("c/halven/hal213.ran")));
    }

    /// Queues a click on a page's button.
    void ClickOn(CWnd& page, int id) {
        Step([this, &page, id] { backend.Click(page.m_hWnd, id); });
    }

    /// Runs the wizard from start-up to the end and checks that the user's script, not a lack
    /// of input, ended it.
    void RunWizard() {
        EXPECT_EQ(RunInstallerApp(), 0);
        EXPECT_FALSE(backend.ranDry) << "the wizard waited for input the script did not give";
        EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    }

    /// Answers every box by its caption: the answers given, IDOK for the rest.
    void AnswerBoxes(std::vector<std::pair<std::string, int>> answers) {
        backend.onMessageBox = [answers = std::move(answers)](const ui::tcMessageBoxRecord& box) {
            for (const auto& [caption, answer] : answers) {
                if (box.caption == caption) {
                    return answer;
                }
            }
            return (box.type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
        };
    }

    /// The captions of the boxes shown, in order.
    std::vector<std::string> BoxCaptions() const {
        std::vector<std::string> captions;
        for (const ui::tcMessageBoxRecord& box : backend.messageBoxes) {
            captions.push_back(box.caption);
        }
        return captions;
    }

    /// Whether the page was ever shown.
    bool WasShown(HWND page) const {
        const ui::tcHeadlessWindow* record = backend.Find(page);
        if (record == nullptr) {
            return false;
        }
        for (int command : record->showCommands) {
            if (command != SW_HIDE) {
                return true;
            }
        }
        return false;
    }

    ui::tcHeadlessBackend backend;

#ifdef _WIN32
    /// A path of the build (HM_BINARY_DIR, HM_DOSBOX_STANDIN: rooted, no drive) as a full
    /// Windows path on the drive the suite started on, whatever the current drive is now.
    static std::string StartedPath(const char* path) {
        static const std::string startRoot = fs::current_path().root_name().string() + "\\";
        return (fs::path(startRoot) / fs::path(path).relative_path()).make_preferred().string();
    }
#endif

private:
#ifdef _WIN32
    /// Runs a program to its end: its exit code, or -1 when it cannot start or does not end
    /// within two minutes.
    static int RunToEnd(const std::vector<std::string>& args) {
        std::vector<const char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(arg.c_str());
        }
        argv.push_back(nullptr);
        const std::intptr_t handle = crt::spawnve(crt::P_NOWAIT, argv[0], argv.data(), nullptr);
        if (handle <= 0) {
            return -1;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        win32::DWORD code = win32::STILL_ACTIVE;
        while (std::chrono::steady_clock::now() < deadline) {
            if (win32::GetExitCodeProcess(reinterpret_cast<win32::HANDLE>(handle), &code) == 0) {
                return -1;
            }
            if (code != win32::STILL_ACTIVE) {
                return static_cast<int>(code);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    /// The shell's desktop and menu folders are the system's: no run leaves its links there.
    void RemoveLaunchers() const {
        std::error_code ignored;
        fs::remove(DesktopLauncher(), ignored);
        char programs[win32::MAX_PATH] = {};
        if (win32::SHGetSpecialFolderPathA(nullptr, programs, win32::CSIDL_PROGRAMS,
                                           win32::FALSE) != 0) {
            fs::remove(fs::path(programs) / "Halvenmoor.lnk", ignored);
        }
    }
#endif

    char installLetter_ = 0;
    fs::path root_;
    std::optional<testsupport::tcSavedDrives> savedDrives_;
    std::optional<testsupport::tcEnvironment> environment_;
};
