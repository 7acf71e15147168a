// Shared by the fuzz targets: stopping on a broken property, scratch directories, captured
// standard output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

/// The scratch directories that exist now (ScratchDir), removed before an abort too.
inline std::vector<std::filesystem::path>& LiveScratchDirs() {
    static std::vector<std::filesystem::path> dirs;
    return dirs;
}

/// A broken property is a finding: say which, and abort so that libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "FUZZ FINDING: %s%s%s\n", what, detail.empty() ? "" : ": ",
                 detail.c_str());
    std::fflush(stderr);
    for (const std::filesystem::path& dir : LiveScratchDirs()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::abort();
}

inline void Check(bool holds, const char* what, const std::string& detail = {}) {
    if (!holds) {
        Fail(what, detail);
    }
}

/// A printable rendering of bytes, for finding messages.
inline std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F || c == '"' || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

/// A fresh directory under the system's temporary directory, removed with everything in it when
/// the object goes. The name carries the process id, so parallel fuzzing jobs never share one.
class ScratchDir {
public:
    explicit ScratchDir(const char* tag) {
        std::string pattern = (std::filesystem::temp_directory_path() / tag).string() + "-" +
                              std::to_string(::getpid()) + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            Fail("cannot create a scratch directory", pattern);
        }
        path_ = pattern;
        LiveScratchDirs().push_back(path_);
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        std::erase(LiveScratchDirs(), path_);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

/// Writes bytes to a new file (replacing one of that name); aborts when that fails.
inline void WriteFile(const std::filesystem::path& path, const std::uint8_t* data,
                      std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr, "cannot create a scratch file", path.string());
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    Check(std::fclose(file) == 0 && written, "cannot write a scratch file", path.string());
}

/// Everything a stream still holds from its position on.
inline Bytes ReadRest(std::FILE* stream) {
    Bytes rest;
    std::uint8_t chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, stream)) > 0;) {
        rest.insert(rest.end(), chunk, chunk + got);
    }
    return rest;
}

/// Sends standard output to a scratch file, so that what the code under test prints can be
/// compared; Take() answers what was printed since the last Take and forgets it.
class StdoutCapture {
public:
    StdoutCapture() {
        std::string name =
            (std::filesystem::temp_directory_path() / "hm-fuzz-stdout-XXXXXX").string();
        const int fd = ::mkstemp(name.data());
        Check(fd >= 0, "cannot create the capture file", name);
        ::close(fd);
        Check(std::freopen(name.c_str(), "w+", stdout) != nullptr, "cannot capture stdout");
        ::unlink(name.c_str());
    }
    std::string Take() {
        std::fflush(stdout);
        std::string text;
        std::rewind(stdout);
        char chunk[512];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, stdout)) > 0;) {
            text.append(chunk, got);
        }
        std::rewind(stdout);
        Check(::ftruncate(::fileno(stdout), 0) == 0, "cannot empty the capture file");
        return text;
    }
};

} // namespace fuzz
