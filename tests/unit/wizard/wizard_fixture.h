// Test fixture of the wizard: a scratch drive c:, generated game CDs, the headless user.
#pragma once

#include "platform/crt.h"
#include "platform/drives.h"
#include "platform/ui/headless/HeadlessBackend.h"
#include "wizard/BackdropDlg.h"
#include "wizard/InstallerApp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

/// A fresh directory as drive c: (with a desktop folder and HOME pointing at it), drives a: to
/// l: other than c: unmapped, the headless backend installed, and helpers to play the user.
class tcWizardTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        root_ = fs::temp_directory_path() /
                ("hm_wizard_" + std::to_string(seed()) + std::to_string(seed()));
        fs::create_directories(root_ / "c" / "Desktop");
        root_ = fs::canonical(root_);
        savedCwd_ = fs::current_path();
        savedDrives_ = drives::Table().List();
        for (char letter = 'a'; letter <= 'm'; ++letter) {
            drives::ClearDrive(letter);
        }
        ASSERT_TRUE(drives::SetDrive('c', Host("c").c_str(), false));
        SaveEnv("HOME");
        SaveEnv("XDG_CONFIG_HOME");
        SaveEnv("COMSPEC");
        ::setenv("HOME", Host("c").c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("COMSPEC");
        ASSERT_EQ(crt::chdir("c:\\"), 0);
        ui::SetBackend(&backend);
        g_activePage = nullptr;
    }

    void TearDown() override {
        ui::SetBackend(nullptr);
        g_activePage = nullptr;
        crt::chdir(savedCwd_.c_str());
        for (char letter = 'a'; letter <= 'z'; ++letter) {
            drives::ClearDrive(letter);
        }
        for (const drives::tcDrive& drive : savedDrives_) {
            drives::SetDrive(drive.letter, drive.root.c_str(), drive.cdrom);
        }
        for (const auto& [name, value] : savedEnv_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    /// The host path of a name below the scratch root.
    fs::path Host(const std::string& relative) const { return root_ / relative; }

    void WriteFile(const std::string& relative, const std::string& bytes = "x") const {
        fs::create_directories(Host(relative).parent_path());
        std::ofstream(Host(relative), std::ios::binary) << bytes;
    }

    /// Writes a small game CD with mkcd into the scratch directory `name` (its cd/, start/ and
    /// entries/ folders) and maps its cd/ folder as CD drive `letter`.
    void MakeCd(const std::string& name, char letter) {
        const std::string mkcd = std::string(HM_BINARY_DIR) + "/tools/mkcd";
        ASSERT_TRUE(fs::exists(mkcd)) << "build the mkcd tool first: " << mkcd;
        const std::string command =
            "'" + mkcd + "' --small '" + Host(name).string() + "' > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        MapCd(letter, name + "/cd");
    }

    /// Maps a scratch folder (created when missing) as a CD drive.
    void MapCd(char letter, const std::string& relative) {
        fs::create_directories(Host(relative));
        ASSERT_TRUE(drives::SetDrive(letter, Host(relative).c_str(), true));
    }

    /// Makes a scratch folder the current directory, where the installer was started from.
    void StartFrom(const std::string& relative) {
        ASSERT_TRUE(fs::is_directory(Host(relative)));
        ASSERT_EQ(crt::chdir(Host(relative).c_str()), 0);
    }

    /// The running wizard's backdrop (valid inside steps).
    CBackdropDlg& Backdrop() {
        auto* backdrop = dynamic_cast<CBackdropDlg*>(theApp.m_pMainWnd);
        EXPECT_NE(backdrop, nullptr);
        return *backdrop;
    }

    /// Queues one thing the user does when the wizard waits for input.
    void Step(std::function<void()> step) { backend.idleSteps.push_back(std::move(step)); }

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

private:
    void SaveEnv(const char* name) {
        const char* value = std::getenv(name);
        savedEnv_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    fs::path root_;
    fs::path savedCwd_;
    std::vector<drives::tcDrive> savedDrives_;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
};
