// Test support for DOS programs: tiny programs written by the tests, an environment override, and
// a fixture that runs them in DOSBox without a display.
#pragma once

#include "platform/dosbox.h"
#include "platform/dosrun.h"
#include "platform/win32.h"
#include "tests/support/dos_exe.h"
#include "tests/support/scratch.h"
#include "tests/unit/platform/child_support.h"
#include "tests/unit/platform/scratch_drive.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

namespace dostest {

/// A COM program that ends with exit code `code` (mov ah,4Ch; mov al,code; int 21h).
inline std::string ExitCom(unsigned char code) {
    return std::string("\xB4\x4C\xB0", 3) + static_cast<char>(code) + "\xCD\x21";
}

/// A COM program whose exit code is the length of its command tail (the byte at PSP:80h).
inline std::string TailLengthCom() {
    return std::string("\xA0\x80\x00\xB4\x4C\xCD\x21", 7);
}

/// A COM program that creates the empty file RAN in its current directory and ends with 100.
inline std::string MarkerCom() {
    return std::string("\xB4\x3C\x31\xC9\xBA\x0E\x01\xCD\x21\xB8\x64\x4C\xCD\x21"
                       "RAN\x00",
                       18);
}

/// A COM program that waits (10 ms BIOS waits) until RELEASE exists in its current directory,
/// then ends with 7.
inline std::string WaitForReleaseCom() {
    return std::string("\xBA\x1A\x01\xB8\x00\x3D\xCD\x21\x73\x0B\xB4\x86\x31\xC9\xBA\x10"
                       "\x27\xCD\x15\xEB\xEB\xB8\x07\x4C\xCD\x21"
                       "RELEASE\x00",
                       34);
}

/// A COM program that creates the empty file RAN in its current directory, then waits like
/// WaitForReleaseCom and ends with 7: RAN shows that DOSBox has started it.
inline std::string MarkThenWaitCom() {
    return std::string("\xB4\x3C\x31\xC9\xBA\x29\x01\xCD\x21\x89\xC3\xB4\x3E\xCD\x21"
                       "\xBA\x2D\x01\xB8\x00\x3D\xCD\x21\x73\x0B\xB4\x86\x31\xC9\xBA\x10"
                       "\x27\xCD\x15\xEB\xEB\xB8\x07\x4C\xCD\x21"
                       "RAN\x00"
                       "RELEASE\x00",
                       53);
}

/// An MZ executable whose code ends with exit code 42.
inline std::string Exit42Exe() {
    return testsupport::DosExe(ExitCom(42));
}

/// A DOS program (an MZ executable, tests/data/dos/probe.asm) that writes PROBE.OUT in its
/// current directory: its command tail, its environment, the drives it sees with their labels,
/// and whether each path listed in PROBE.TXT (one a line) opens. It ends with exit code 0.
inline std::string ProbeExe() {
    static const char bytes[] =
        "\x4D\x5A\xE2\x00\x02\x00\x00\x00\x02\x00\x00\x10\xFF\xFF\x00\x00\xFE\xFF\x00\x00\x00\x00"
        "\x00\x00\x1C\x00\x00\x00\x00\x00\x00\x00\x8C\xC8\x8E\xD8\x8C\x06\x18\x02\xB4\x3C\x31\xC9"
        "\xBA\xDF\x01\xCD\x21\x0F\x82\xB2\x01\xA3\x1A\x02\xBA\xF3\x01\xB9\x05\x00\xE8\xAB\x01\x8E"
        "\x06\x18\x02\x31\xC9\x26\x8A\x0E\x80\x00\x1E\x06\x1F\xBA\x81\x00\x2E\x8B\x1E\x1A\x02\xB4"
        "\x40\xCD\x21\x1F\xE8\x96\x01\x8E\x06\x18\x02\x26\xA1\x2C\x00\x8E\xC0\x31\xF6\x26\x80\x3C"
        "\x00\x74\x26\x89\xF7\x26\x80\x3D\x00\x74\x03\x47\xEB\xF7\x89\xF9\x29\xF1\x1E\x06\x1F\x89"
        "\xF2\x2E\x8B\x1E\x1A\x02\xB4\x40\xCD\x21\x1F\xE8\x63\x01\x89\xFE\x46\xEB\xD4\xBA\xF8\x01"
        "\xB9\x07\x00\xE8\x4C\x01\xC6\x06\x1C\x02\x01\x8A\x16\x1C\x02\xB4\x36\xCD\x21\x83\xF8\xFF"
        "\x74\x11\xA0\x1C\x02\x04\x40\x8B\x1E\x1D\x02\x88\x87\x28\x02\xFF\x06\x1D\x02\xFE\x06\x1C"
        "\x02\x80\x3E\x1C\x02\x1A\x76\xD7\xBA\x28\x02\x8B\x0E\x1D\x02\xE8\x14\x01\xE8\x1A\x01\xB4"
        "\x1A\xBA\x42\x02\xCD\x21\xC7\x06\x1F\x02\x00\x00\x8B\x1E\x1F\x02\x3B\x1E\x1D\x02\x73\x3E"
        "\x8A\x87\x28\x02\xA2\x11\x02\xA2\x05\x02\xBA\xFF\x01\xB9\x09\x00\xE8\xE7\x00\xB4\x4E\xB9"
        "\x08\x00\xBA\x11\x02\xCD\x21\x72\x16\xBE\x60\x02\x89\xF7\x80\x3D\x00\x74\x03\x47\xEB\xF8"
        "\x89\xF9\x29\xF1\x89\xF2\xE8\xC5\x00\xE8\xCB\x00\xFF\x06\x1F\x02\xEB\xB8\xB8\x00\x3D\xBA"
        "\xE9\x01\xCD\x21\x0F\x82\x9E\x00\x89\xC3\xB4\x3F\xB9\xD0\x07\xBA\xC2\x02\xCD\x21\x73\x02"
        "\x31\xC0\xA3\x21\x02\xB4\x3E\xCD\x21\x8B\x1E\x21\x02\xC6\x87\xC2\x02\x00\xBE\xC2\x02\x8A"
        "\x04\x3C\x00\x74\x75\x3C\x0D\x74\x6E\x3C\x0A\x74\x6A\x89\xF7\x8A\x05\x3C\x00\x74\x0B\x3C"
        "\x0D\x74\x07\x3C\x0A\x74\x03\x47\xEB\xEF\xA2\x27\x02\xC6\x05\x00\x89\x36\x23\x02\x89\x3E"
        "\x25\x02\xC6\x06\x0D\x02\x4E\xB8\x00\x3D\x89\xF2\xCD\x21\x72\x0B\x89\xC3\xB4\x3E\xCD\x21"
        "\xC6\x06\x0D\x02\x59\xBA\x08\x02\xB9\x05\x00\xE8\x3C\x00\xBA\x0D\x02\xB9\x02\x00\xE8\x33"
        "\x00\x8B\x16\x23\x02\x8B\x0E\x25\x02\x29\xD1\xE8\x26\x00\xE8\x2C\x00\x8B\x36\x25\x02\x80"
        "\x3E\x27\x02\x00\x74\x06\x46\xEB\x88\x46\xEB\x85\x8B\x1E\x1A\x02\xB4\x3E\xCD\x21\xB8\x00"
        "\x4C\xCD\x21\xB8\x01\x4C\xCD\x21\x8B\x1E\x1A\x02\xB4\x40\xCD\x21\xC3\xBA\x0F\x02\xB9\x02"
        "\x00\xE8\xEE\xFF\xC3\x50\x52\x4F\x42\x45\x2E\x4F\x55\x54\x00\x50\x52\x4F\x42\x45\x2E\x54"
        "\x58\x54\x00\x54\x41\x49\x4C\x20\x44\x52\x49\x56\x45\x53\x20\x4C\x41\x42\x45\x4C\x20\x3F"
        "\x3A\x20\x4F\x50\x45\x4E\x20\x4E\x20\x0D\x0A\x3F\x3A\x5C\x2A\x2E\x2A\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00";
    return std::string(bytes, sizeof bytes - 1);
}

/// What the probe wrote, taken apart.
struct tcProbeReport {
    bool found = false;                     ///< PROBE.OUT was there
    std::string tail;                       ///< the command tail without its leading blank
    std::map<std::string, std::string> env; ///< NAME -> VALUE
    std::string drives;                     ///< the letters, "CDZ"
    std::map<char, std::string> labels;     ///< letter -> label ("" when none)
    std::map<std::string, bool> opens;      ///< path -> whether it opened
};

inline tcProbeReport ReadProbeReport(const std::filesystem::path& file) {
    tcProbeReport report;
    std::ifstream in(file, std::ios::binary);
    report.found = static_cast<bool>(in);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("TAIL ", 0) == 0) {
            report.tail = line.substr(5);
            if (!report.tail.empty() && report.tail[0] == ' ')
                report.tail.erase(0, 1);
        } else if (line.rfind("DRIVES ", 0) == 0) {
            report.drives = line.substr(7);
        } else if (line.rfind("LABEL ", 0) == 0 && line.size() >= 9) {
            report.labels[line[6]] = line.size() > 9 ? line.substr(9) : "";
        } else if (line.rfind("OPEN ", 0) == 0 && line.size() >= 7) {
            report.opens[line.substr(7)] = line[5] == 'Y';
        } else if (const std::size_t equals = line.find('='); equals != std::string::npos) {
            report.env[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return report;
}

// The value of one key of a Desktop Entry file, string escapes undone.
inline std::string EntryValue(const std::string& text, const std::string& key) {
    const std::size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos)
        return "<no " + key + ">";
    const std::size_t begin = at + key.size() + 2;
    const std::string raw = text.substr(begin, text.find('\n', begin) - begin);
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            value += raw[i];
            continue;
        }
        const char next = raw[++i];
        value += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return value;
}

// Exec split into its arguments as a desktop does: double quotes group, and inside them '\'
// escapes '"', '`', '$' and '\'; "%%" is a '%'.
inline std::vector<std::string> ExecArguments(const std::string& exec) {
    std::vector<std::string> args;
    std::string current;
    bool inQuotes = false, any = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
            current += '%';
            ++i;
        } else if (inQuotes && c == '\\' && i + 1 < exec.size()) {
            current += exec[++i];
        } else if (c == '"') {
            inQuotes = !inQuotes;
            any = true;
            continue;
        } else if (c == ' ' && !inQuotes) {
            if (any)
                args.push_back(current);
            current.clear();
            any = false;
            continue;
        } else {
            current += c;
        }
        any = true;
    }
    if (any)
        args.push_back(current);
    return args;
}

/// Sets or removes environment variables for one scope and puts the old values back
/// (testsupport::tcEnvironment with C strings).
class tcEnvOverride {
public:
    /// Sets name to value (null: removes it).
    void Set(const char* name, const char* value) {
        environment_.Set(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

private:
    testsupport::tcEnvironment environment_;
};

/// Waits (at most ten seconds) for a started DOSBox to end and answers its exit code.
inline win32::DWORD WaitForExit(std::intptr_t handle) {
    return childtest::WaitForChild(handle, "DOSBox");
}

/// A scratch drive c: with no display, no COMSPEC, a home of its own (home_, whose DOSBox
/// configuration the runs read) and the run directories kept in its own temporary folder
/// (temp_), so that a test can see that every run cleans up.
class tcDosFixture : public tcScratchDrive {
protected:
    void SetUp() override {
        tcScratchDrive::SetUp();
        temp_ = root_.parent_path() / (root_.filename().string() + "_tmp");
        home_ = root_.parent_path() / (root_.filename().string() + "_home");
        std::filesystem::create_directories(temp_);
        std::filesystem::create_directories(home_);
        env_.Set("HOME", home_.string().c_str());
        env_.Set("XDG_DATA_HOME", nullptr);
        env_.Set("XDG_CONFIG_HOME", nullptr);
        env_.Set("TMPDIR", temp_.string().c_str());
        env_.Set("COMSPEC", nullptr);
        env_.Set("DISPLAY", nullptr);
        env_.Set("WAYLAND_DISPLAY", nullptr);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(temp_, ignored);
        std::filesystem::remove_all(home_, ignored);
        tcScratchDrive::TearDown();
    }

    /// Starts a DOS command the way the launcher does without COMSPEC.
    static std::intptr_t RunThroughInterpreter(const char* command) {
        const char* const argv[] = {"cmd.exe", "/c", command, nullptr};
        return crt::spawnvpe(crt::P_NOWAIT, "cmd.exe", argv, nullptr);
    }

    /// Writes the user's own DOSBox configuration into home_.
    void WriteUserDosboxConfig(const std::string& text) const {
        const std::filesystem::path dir = home_ / ".dosbox";
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "dosbox-0.74-3.conf", std::ios::binary) << text;
    }

    std::filesystem::path temp_;
    std::filesystem::path home_;
    tcEnvOverride env_;
};

/// The same, for tests that run DOSBox: skipped when it is not installed.
class tcDosboxRun : public tcDosFixture {
protected:
    void SetUp() override {
        tcDosFixture::SetUp();
        if (dosrun::FindRunner().empty())
            GTEST_SKIP() << "dosbox is not installed (no executable dosbox on PATH)";
    }
};

} // namespace dostest
