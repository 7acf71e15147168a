// Shared by the Windows suites: a scratch folder, a scratch drive letter (a substitute drive,
// as `subst` makes), the environment, reading files and shell links back.
#pragma once

#include "platform/win32/windows_api.h"

#include "platform/drives.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace wintest {

namespace fs = std::filesystem;

/// A fresh folder below the system's temporary folder, removed with everything in it.
class tcScratch {
public:
    tcScratch() {
        static int serial = 0;
        path_ = fs::temp_directory_path() / ("hmwin" + std::to_string(::GetCurrentProcessId()) +
                                             "_" + std::to_string(serial++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~tcScratch() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    tcScratch(const tcScratch&) = delete;
    tcScratch& operator=(const tcScratch&) = delete;
    std::string Path(const std::string& name = {}) const {
        return name.empty() ? path_.string() : (path_ / name).string();
    }

private:
    fs::path path_;
};

/// A drive letter standing for a folder while it lives (drives::SetDrive: a substitute drive),
/// the first free one from `from` on.
class tcScratchDrive {
public:
    explicit tcScratchDrive(const std::string& folder, char from = 'p') {
        for (char letter = from; letter <= 'y'; ++letter) {
            if (::GetFileAttributesA((std::string{letter, ':', '\\'}).c_str()) != 0xFFFFFFFFu)
                continue;
            if (drives::SetDrive(letter, folder.c_str(), false)) {
                letter_ = letter;
                return;
            }
        }
    }
    ~tcScratchDrive() {
        if (letter_ != 0)
            drives::ClearDrive(letter_);
    }
    tcScratchDrive(const tcScratchDrive&) = delete;
    tcScratchDrive& operator=(const tcScratchDrive&) = delete;
    char Letter() const { return letter_; }
    std::string Device() const { return {static_cast<char>(letter_ - 'a' + 'A'), ':'}; }
    std::string Root() const { return Device() + "\\"; }

private:
    char letter_ = 0;
};

/// Sets (or with null, removes) a variable of this process for the life of the object.
class tcEnvironment {
public:
    tcEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        _putenv_s(name, value ? value : "");
    }
    ~tcEnvironment() { _putenv_s(name_.c_str(), had_ ? old_.c_str() : ""); }
    tcEnvironment(const tcEnvironment&) = delete;
    tcEnvironment& operator=(const tcEnvironment&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

inline std::string ReadFile(const std::string& path) {
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            bytes.append(chunk, got);
        std::fclose(file);
    }
    return bytes;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

/// The lines of a record file written by the test child or the stand-in DOSBox.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

/// What a saved shell link holds, read through the shell's own link object.
struct tcLinkFields {
    bool loaded = false;
    std::string path;
    std::string arguments;
    std::string workingDirectory;
    std::string description;
    std::string iconFile; ///< the file the icon is taken from
};

inline tcLinkFields ReadShellLink(const fs::path& file) {
    tcLinkFields fields;
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkA* link = nullptr;
    if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IShellLinkA, reinterpret_cast<void**>(&link)))) {
        IPersistFile* persist = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
            const std::wstring wide = file.wstring();
            if (SUCCEEDED(persist->Load(wide.c_str(), STGM_READ))) {
                char text[1024] = {};
                fields.loaded = true;
                if (SUCCEEDED(link->GetPath(text, sizeof text, nullptr, 0)))
                    fields.path = text;
                text[0] = '\0';
                if (SUCCEEDED(link->GetArguments(text, sizeof text)))
                    fields.arguments = text;
                text[0] = '\0';
                if (SUCCEEDED(link->GetWorkingDirectory(text, sizeof text)))
                    fields.workingDirectory = text;
                text[0] = '\0';
                if (SUCCEEDED(link->GetDescription(text, sizeof text)))
                    fields.description = text;
                text[0] = '\0';
                int icon = 0;
                if (SUCCEEDED(link->GetIconLocation(text, sizeof text, &icon)))
                    fields.iconFile = text;
            }
            persist->Release();
        }
        link->Release();
    }
    if (SUCCEEDED(com))
        ::CoUninitialize();
    return fields;
}

/// Compares Windows paths as the system does: made full, without regard to case, either
/// separator.
inline bool SamePath(std::string a, std::string b) {
    for (std::string* text : {&a, &b}) {
        char full[260];
        const DWORD length = ::GetFullPathNameA(text->c_str(), sizeof full, full, nullptr);
        if (length > 0 && length < sizeof full)
            *text = std::string(full, length);
        for (char& c : *text)
            c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return a == b;
}

} // namespace wintest
