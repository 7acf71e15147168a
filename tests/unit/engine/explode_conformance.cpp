// Conformance with an independent DCL implementation, the npm package node-pkware: it decodes
// what our implode writes, and our explode decodes what it writes. The suite never downloads:
// the package comes from scripts/peer-check, which installs it and names its folder in
// HM_DCL_PEER_DIR; without that the tests are skipped (never passed).
#include "encoder/Implode.h"
#include "engine/Explode.h"
#include "platform/crt.h"
#include "platform/win32.h"
#include "tests/unit/engine/explode_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace dcltest;
namespace fs = std::filesystem;

namespace {

constexpr const char* DRIVER = "dcl_conformance_driver.mjs";
constexpr auto RUN_TIMEOUT = std::chrono::seconds(60);

/// Runs a program found in PATH with arguments; answers its exit status, or -1 when it could not
/// start or did not end in time.
int RunProgram(const std::vector<std::string>& args, std::chrono::seconds timeout) {
    std::vector<const char*> argv;
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    argv.push_back(nullptr);
    const std::intptr_t handle = crt::spawnvpe(crt::P_NOWAIT, argv[0], argv.data(), nullptr);
    if (handle <= 0) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    win32::DWORD code = win32::STILL_ACTIVE;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!win32::GetExitCodeProcess(reinterpret_cast<win32::HANDLE>(handle), &code)) {
            return -1;
        }
        if (code != win32::STILL_ACTIVE) {
            return static_cast<int>(code);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

/// The folder holding node_modules/node-pkware (HM_DCL_PEER_DIR, as scripts/peer-check sets it),
/// with the driver script copied beside it; empty when the variable names no such folder.
const fs::path& PackageDir() {
    static const fs::path dir = []() -> fs::path {
        const char* given = std::getenv("HM_DCL_PEER_DIR");
        if (given == nullptr || *given == '\0') {
            return fs::path();
        }
        const fs::path target = given;
        std::error_code ec;
        if (!fs::exists(target / "node_modules" / "node-pkware" / "package.json", ec)) {
            return fs::path();
        }
        fs::copy_file(fs::path(HM_SOURCE_DIR) / "tests" / "data" / DRIVER, target / DRIVER,
                      fs::copy_options::overwrite_existing, ec);
        return ec ? fs::path() : target;
    }();
    return dir;
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Sample {
    std::string name;
    Bytes data;
};

std::vector<Sample> Samples() {
    std::string text;
    static const char* const words[] = {"gate ", "of ", "the ",  "vault ", "map\n", "stone ",
                                        "and ",  "a ",  "moor ", "keeps ", "books "};
    std::mt19937 rng(5);
    while (text.size() < 30000) {
        text += words[rng() % std::size(words)];
    }
    Bytes random(8000);
    for (auto& b : random) {
        b = static_cast<std::uint8_t>(rng());
    }
    Bytes mixed(20000);
    for (std::size_t i = 0; i < mixed.size(); ++i) {
        mixed[i] = static_cast<std::uint8_t>(i % 300 < 200 ? (i / 7) % 5 : rng());
    }
    return {{"empty", {}},      {"byte", {0x42}}, {"text", BytesOf(text)},
            {"random", random}, {"mixed", mixed}, {"run", Bytes(5000, 0)}};
}

class NodePkware : public testing::Test {
protected:
    void SetUp() override {
        if (PackageDir().empty()) {
            GTEST_SKIP() << "HM_DCL_PEER_DIR names no installed node-pkware; run "
                            "scripts/peer-check to install it and run this check";
        }
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        work = fs::path(HM_BINARY_DIR) / "test-cache" / "dcl-conformance" / info->name();
        std::error_code ec;
        fs::remove_all(work, ec);
        fs::create_directories(work);
    }

    int Driver(const std::vector<std::string>& jobs) {
        std::vector<std::string> args = {"node", (PackageDir() / DRIVER).string()};
        args.insert(args.end(), jobs.begin(), jobs.end());
        return RunProgram(args, RUN_TIMEOUT);
    }

    fs::path work;
};

TEST_F(NodePkware, DecodesWhatOurImplodeWrites) {
    std::vector<std::string> jobs;
    std::vector<std::pair<Bytes, fs::path>> expected;
    for (const Sample& s : Samples()) {
        for (int dictionary : {1024, 2048, 4096}) {
            const std::string base = s.name + "_" + std::to_string(dictionary);
            WriteFile(work / (base + ".dcl"), ImplodeBuffer(s.data, dictionary));
            jobs.insert(jobs.end(), {"explode", (work / (base + ".dcl")).string(),
                                     (work / (base + ".out")).string()});
            expected.emplace_back(s.data, work / (base + ".out"));
        }
    }
    ASSERT_EQ(Driver(jobs), 0);
    for (const auto& [data, path] : expected) {
        EXPECT_EQ(ReadFile(path), data) << path;
    }
}

TEST_F(NodePkware, OurExplodeDecodesWhatItWrites) {
    std::vector<std::string> jobs;
    std::vector<std::pair<Bytes, fs::path>> expected;
    for (const Sample& s : Samples()) {
        if (s.data.size() < 3) {
            continue; // node-pkware's implode writes no complete stream for under three bytes
        }
        for (int code : {4, 5, 6}) {
            const std::string base = s.name + "_" + std::to_string(code);
            WriteFile(work / (base + ".in"), s.data);
            jobs.insert(jobs.end(),
                        {"implode", std::to_string(code), (work / (base + ".in")).string(),
                         (work / (base + ".dcl")).string()});
            expected.emplace_back(s.data, work / (base + ".dcl"));
        }
    }
    ASSERT_EQ(Driver(jobs), 0);
    for (const auto& [data, path] : expected) {
        const Bytes stream = ReadFile(path);
        const Decoded d = Decode(stream);
        EXPECT_EQ(d.result, ExplodeResult::EndOfStream) << path;
        EXPECT_EQ(d.bytes, data) << path;
        // The stream ends at its last byte; node-pkware adds a zero byte after an end code that
        // closes on a byte boundary, which the decoder leaves unread.
        const auto size = static_cast<long>(stream.size());
        EXPECT_TRUE(d.position == size || (d.position == size - 1 && stream.back() == 0))
            << path << " stops at " << d.position << " of " << size;
    }
}

} // namespace
