// Test fixture of the wizard: a scratch drive c:, generated game CDs, the headless user.
#pragma once

#include "platform/crt.h"
#include "platform/drives.h"
#include "platform/ui/headless/HeadlessBackend.h"
#include "tests/support/scratch.h"
#include "wizard/BackdropDlg.h"
#include "wizard/InstallerApp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

/// A fresh directory as drive c: (with a desktop folder and HOME pointing at it), drives a: to
/// l: other than c: unmapped, the headless backend installed, and helpers to play the user.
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
        ASSERT_TRUE(drives::SetDrive('c', Host("c").string().c_str(), false));
        environment_.emplace();
        environment_->Set("HOME", Host("c").string());
        environment_->Set("XDG_CONFIG_HOME", std::nullopt);
        environment_->Set("COMSPEC", std::nullopt);
        ASSERT_EQ(crt::chdir("c:\\"), 0);
        ui::SetBackend(&backend);
        g_activePage = nullptr;
    }

    void TearDown() override {
        ui::SetBackend(nullptr);
        g_activePage = nullptr;
        savedDrives_.reset();
        environment_.reset();
        testsupport::RemoveScratchDirectory(root_);
    }

    /// The host path of a name below the scratch root.
    fs::path Host(const std::string& relative) const { return root_ / relative; }

    void WriteFile(const std::string& relative, const std::string& bytes = "x") const {
        testsupport::WriteHostFile(Host(relative), bytes);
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
        ASSERT_TRUE(drives::SetDrive(letter, Host(relative).string().c_str(), true));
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
    fs::path root_;
    std::optional<testsupport::tcSavedDrives> savedDrives_;
    std::optional<testsupport::tcEnvironment> environment_;
};
