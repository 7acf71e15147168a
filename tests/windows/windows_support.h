// Shared by the Windows suites: a scratch folder, a scratch drive letter (a substitute drive,
// as `subst` makes), the environment, reading files and shell links back.
#pragma once

#include "platform/win32/windows_api.h"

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
        path_ = fs::temp_directory_path() /
                ("hmwin" + std::to_string(::GetCurrentProcessId()) + "_" + std::to_string(serial++));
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

/// A drive letter standing for a folder while it lives (DefineDosDevice), from `from` on.
class tcScratchDrive {
public:
    explicit tcScratchDrive(const std::string& folder, char from = 'p') {
        const DWORD used = ::GetLogicalDrives();
        for (char letter = from; letter <= 'y'; ++letter) {
            if ((used & (1u << (letter - 'a'))) != 0)
                continue;
            const std::string device{static_cast<char>(letter - 'a' + 'A'), ':'};
            if (::DefineDosDeviceA(0, device.c_str(), folder.c_str()) == 0)
                continue;
            letter_ = letter;
            if (::GetFileAttributesA((device + "\\").c_str()) != 0xFFFFFFFFu)
                return;
            // Wine keeps the definition but finds no files through it: its drives are the links
            // in the prefix's dosdevices folder, which a Unix ln makes.
            ::DefineDosDeviceA(DDD_REMOVE_DEFINITION, device.c_str(), nullptr);
            wineLink_ = WineDeviceLink(letter);
            if (!wineLink_.empty() && RunUnix("/bin/ln -s '" + UnixName(folder) + "' '" + wineLink_ + "'") &&
                ::GetFileAttributesA((device + "\\").c_str()) != 0xFFFFFFFFu)
                return;
            letter_ = 0;
            wineLink_.clear();
        }
    }
    ~tcScratchDrive() {
        if (!wineLink_.empty())
            RunUnix("/bin/rm -f '" + wineLink_ + "'");
        else if (letter_ != 0)
            ::DefineDosDeviceA(DDD_REMOVE_DEFINITION, Device().c_str(), nullptr);
    }
    tcScratchDrive(const tcScratchDrive&) = delete;
    tcScratchDrive& operator=(const tcScratchDrive&) = delete;
    char Letter() const { return letter_; }
    std::string Device() const { return {static_cast<char>(letter_ - 'a' + 'A'), ':'}; }
    std::string Root() const { return Device() + "\\"; }

private:
    // The Unix name of a Windows path under Wine; empty elsewhere.
    static std::string UnixName(const std::string& path) {
        using tcUnixName = char*(CDECL*)(LPCWSTR);
        const auto unixName = reinterpret_cast<tcUnixName>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
        if (unixName == nullptr)
            return {};
        const std::wstring wide(path.begin(), path.end());
        char* name = unixName(wide.c_str());
        std::string text = name ? name : "";
        if (name)
            ::HeapFree(::GetProcessHeap(), 0, name);
        return text;
    }
    static std::string WineDeviceLink(char letter) {
        const char* prefix = std::getenv("WINEPREFIX");
        if (prefix == nullptr || UnixName("C:\\").empty())
            return {};
        return std::string(prefix) + "/dosdevices/" + letter + ':';
    }
    // Runs a Unix command line under Wine (which starts Unix programs by their Z: path).
    static bool RunUnix(const std::string& command) {
        const std::string line = "/bin/sh -c \"" + command + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        std::string text = line;
        if (::CreateProcessA("Z:\\bin\\sh", text.data(), nullptr, nullptr, 0, 0, nullptr, nullptr,
                             &startup, &info) == 0)
            return false;
        ::WaitForSingleObject(info.hProcess, 10000);
        ::CloseHandle(info.hThread);
        ::CloseHandle(info.hProcess);
        for (int i = 0; i < 200; ++i) {
            // Wine answers the wait of a Unix child at once; the link shows when ln is done.
            if (command.rfind("/bin/ln", 0) != 0)
                break;
            ::Sleep(10);
            if (::GetFileAttributesA((WineLinkDevice(command) + "\\").c_str()) != 0xFFFFFFFFu)
                break;
        }
        return true;
    }
    // "P:" from an ln command line ending in ".../dosdevices/p:'".
    static std::string WineLinkDevice(const std::string& command) {
        const std::size_t colon = command.rfind(':');
        if (colon == std::string::npos || colon == 0)
            return {};
        return {static_cast<char>(std::toupper(static_cast<unsigned char>(command[colon - 1]))), ':'};
    }

    char letter_ = 0;
    std::string wineLink_;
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
};

inline tcLinkFields ReadShellLink(const std::string& file) {
    tcLinkFields fields;
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkA* link = nullptr;
    if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IShellLinkA, reinterpret_cast<void**>(&link)))) {
        IPersistFile* persist = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
            const std::wstring wide(file.begin(), file.end());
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
            }
            persist->Release();
        }
        link->Release();
    }
    if (SUCCEEDED(com))
        ::CoUninitialize();
    return fields;
}

/// Compares Windows paths as the system does: without regard to case, either separator.
inline bool SamePath(std::string a, std::string b) {
    for (std::string* text : {&a, &b}) {
        for (char& c : *text)
            c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return a == b;
}

} // namespace wintest
