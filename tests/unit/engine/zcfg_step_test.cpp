// The install step that edits Z.CFG: what the user's file becomes, and how a refusal shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "copy_test_support.h"
#include "engine/Install.h"
#include "engine/InstallSettings.h"

namespace {

using namespace engine_test;

/// A host that keeps the boxes it was asked to show.
class tcBoxHost : public tcInstallHost {
public:
    int OnProgress(CopyProgress*) override { return 0; }
    CopyProgress LastProgress() const override { return {}; }
    bool IsCancelRequested() const override { return false; }
    int PumpPendingMessages() override { return 0; }
    void SetStatusText(const char*) override {}
    void ShowMessageBox(const char* text, const char* caption, win32::UINT) override {
        boxes.push_back(std::string(caption) + ": " + text);
    }
    win32::HWND OwnerWindow() const override { return nullptr; }

    std::vector<std::string> boxes;
};

std::string Text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

/// `count` lines "k1 1" ... in DOS form.
std::string Lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += "k" + std::to_string(i) + " " + std::to_string(i) + "\r\n";
    }
    return text;
}

class ZCfgStepTest : public ScratchDriveTest {
protected:
    void SetUp() override {
        ScratchDriveTest::SetUp();
        settings.installPath = "t:\\";
        settings.cdPath = "d:\\";
    }

    std::string File() const { return Text(ReadHostFile(Host("z.cfg"))); }

    InstallSettings settings;
    tcBoxHost host;
};

const std::string KEYS = "CheatMode 1\r\npathCD d:\\halven\\vault2\\\r\npath t:\\vault2\\\r\n";

// Room for the three keys up to 29 lines; a 31-line file has room for one of them only, and is
// left as it was rather than written without the paths the game needs.
TEST_F(ZCfgStepTest, FileWithoutRoomForTheKeysFailsTheStepAndStaysAsItWas) {
    WriteHostFile(Host("z.cfg"), Bytes(Lines(29)));
    ASSERT_TRUE(UpdateZCfg(host, settings)) << host.boxes.front();
    EXPECT_EQ(File(), Lines(29) + KEYS);

    WriteHostFile(Host("z.cfg"), Bytes(Lines(31)));
    EXPECT_FALSE(UpdateZCfg(host, settings));
    EXPECT_EQ(host.boxes, std::vector<std::string>{
                              "File Error: Failed to save the Z.CFG file!\n\r't:\\z.cfg': Exceeded "
                              "the number of Z.CFG records (32)!"});
    EXPECT_EQ(File(), Lines(31));
}

struct tcRefusedFile {
    const char* name;
    std::string contents;
    std::string box;
};

class ZCfgStepRefuses : public ZCfgStepTest, public ::testing::WithParamInterface<tcRefusedFile> {};

TEST_P(ZCfgStepRefuses, TheFileAndSaysWhyInTheBox) {
    WriteHostFile(Host("z.cfg"), Bytes(GetParam().contents));
    EXPECT_FALSE(UpdateZCfg(host, settings));
    EXPECT_EQ(host.boxes, std::vector<std::string>{GetParam().box});
    EXPECT_EQ(File(), GetParam().contents);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ZCfgStepRefuses,
    ::testing::Values(
        tcRefusedFile{"NulByte", std::string("type hmoor_huge\r\nuser 1\0 2\r\n", 26),
                      "File Error: Failed to read or create the Z.CFG file!\n\rThe file "
                      "'t:\\z.cfg' holds the control character 0x00 in line 2; it is kept as it "
                      "is!"},
        tcRefusedFile{"MoreLinesThanTheStoreHolds", Lines(33),
                      "File Error: Failed to read or create the Z.CFG file!\n\rThe file "
                      "'t:\\z.cfg' has 33 lines, more than the 32 Z.CFG records that can be "
                      "kept!"}),
    [](const auto& param) { return std::string(param.param.name); });

// The second wall behind the command line's own check: a line break in a path never becomes a
// key of its own.
TEST_F(ZCfgStepTest, PathWithALineBreakIsRefusedAndNothingIsWritten) {
    settings.cdPath = "d:\\x\r\ntype evil\\";
    EXPECT_FALSE(UpdateZCfg(host, settings));
    EXPECT_EQ(host.boxes,
              std::vector<std::string>{
                  "File Error: Failed to save the Z.CFG file!\n\r't:\\z.cfg': The Z.CFG record "
                  "'pathCD d:\\x\\x0D\\x0Atype evil\\halven\\vault2\\' cannot be stored: it holds "
                  "the control character 0x0D!"});
    EXPECT_FALSE(std::filesystem::exists(Host("z.cfg")));
}

// Every reinstall edits the same file again: it comes back byte for byte, without a blank line
// more each time.
TEST_F(ZCfgStepTest, ReinstallLeavesTheFileByteForByte) {
    WriteHostFile(Host("z.cfg"), Bytes("type hmoor_huge\r\nCHEATMODE 0\r\nsound sb16\r\n"));
    ASSERT_TRUE(UpdateZCfg(host, settings));
    const std::string first = File();
    EXPECT_EQ(first, "type hmoor_huge\r\nCHEATMODE 1\r\nsound sb16\r\npathCD "
                     "d:\\halven\\vault2\\\r\npath t:\\vault2\\\r\n");
    for (int run = 0; run < 3; ++run) {
        ASSERT_TRUE(UpdateZCfg(host, settings));
        EXPECT_EQ(File(), first);
    }
    EXPECT_TRUE(host.boxes.empty());
}

} // namespace
