// Inputs the Z.CFG fuzz target (fuzz/fuzz_zcfg.cpp) found: each stays here as the case that failed.
#include "config/HMZCfg.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct tcRecordText {
    std::string key;
    bool hasValue;
    std::string value;
    bool operator==(const tcRecordText&) const = default;
};

std::ostream& operator<<(std::ostream& out, const tcRecordText& record) {
    return out << '[' << record.key << ']' << (record.hasValue ? " [" + record.value + "]" : "");
}

std::vector<tcRecordText> Records(const tcZCfgFile& store) {
    std::vector<tcRecordText> records;
    for (int i = 0; i < store.GetRecordCount(); ++i) {
        const tcZCfgRecord* r = store.GetRecord(i);
        records.push_back({r->key, r->value != nullptr, r->value ? r->value : ""});
    }
    return records;
}

class ZCfgFuzzRegression : public ::testing::TestWithParam<std::pair<const char*, std::string>> {
protected:
    void SetUp() override {
        dir = testsupport::MakeScratchDirectory("hm_zcfg_fuzz_");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { testsupport::RemoveScratchDirectory(dir); }
    std::string File(const char* name) const { return (dir / name).string(); }

    fs::path dir;
};

// fuzz_zcfg: a file read, written back and read again must give the same records. The fuzzer's
// first input was the empty file: it read as one empty record, which was written as a blank
// line and read back as two, so every rewrite grew the file.
TEST_P(ZCfgFuzzRegression, WrittenBackItReadsAsTheSameRecordsAndStopsGrowing) {
    { std::ofstream(File("z.cfg"), std::ios::binary) << GetParam().second; }
    tcZCfgFile first;
    ASSERT_TRUE(first.Read(File("z.cfg").c_str(), false));
    ASSERT_TRUE(first.Write(File("z2.cfg").c_str()));
    tcZCfgFile second;
    ASSERT_TRUE(second.Read(File("z2.cfg").c_str(), false));
    EXPECT_EQ(Records(second), Records(first));
    ASSERT_TRUE(second.Write(File("z3.cfg").c_str()));
    EXPECT_EQ(testsupport::ReadHostFile(File("z3.cfg")), testsupport::ReadHostFile(File("z2.cfg")));
}

INSTANTIATE_TEST_SUITE_P(
    Fuzz, ZCfgFuzzRegression,
    ::testing::Values(std::make_pair("EmptyFile", std::string()),
                      std::make_pair("FinalLineFeed", std::string("type hmoor_huge\r\n")),
                      std::make_pair("BlankLineLast", std::string("user 1\r\n\r\n"))),
    [](const auto& param) { return std::string(param.param.first); });

// fuzz_zcfg: a value the store takes must be written so that it reads back as it was. The
// fuzzer gave "path" values with blanks at an end ("pa ", " v", a lone blank): Set took them,
// Write wrote them, and reading trimmed them, so the game would look in another folder. Such a
// value is refused (by Set or by Write) or written so that it survives.
class ZCfgValueFuzzRegression : public ZCfgFuzzRegression {};

TEST_P(ZCfgValueFuzzRegression, ValueTheStoreTakesReadsBackAsItWas) {
    const std::string value = GetParam().second;
    tcZCfgFile store;
    ASSERT_TRUE(store.CreateDefaults());
    if (!store.Set("path", value.c_str()) || !store.Write(File("z.cfg").c_str())) {
        SUCCEED() << "refused";
        return;
    }
    tcZCfgFile again;
    ASSERT_TRUE(again.Read(File("z.cfg").c_str(), false));
    EXPECT_EQ(Records(again), Records(store));
}

INSTANTIATE_TEST_SUITE_P(
    Fuzz, ZCfgValueFuzzRegression,
    ::testing::Values(std::make_pair("OnlyABlank", std::string(" ")),
                      std::make_pair("TrailingBlank", std::string("c:\\halven\\vault2\\ ")),
                      std::make_pair("LeadingBlank", std::string(" c:\\halven\\vault2\\")),
                      std::make_pair("TrailingTab", std::string("c:\\halven\\vault2\\\t"))),
    [](const auto& param) { return std::string(param.param.first); });

} // namespace
