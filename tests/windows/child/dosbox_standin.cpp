// A stand-in DOSBox for the platform tests: writes its arguments, one a line, to the file
// HM_DOSBOX_RECORD names; then plays the run's batch as far as the layer can see it: in the
// folder of its control drive ("-c" "MOUNT X \"folder\"") it notes the start (BEGUN.TXT) and the
// DOS program's exit code from HM_DOSBOX_CODE (CODE.TXT; none without it). Ends with status 0.
//
// A DOS program whose file holds a line "#standin" after its code is played too, from the
// batch's MOUNT lines, start drive, CD line and program line: the lines after the mark are its
// steps, run in the program's current folder (the start folder through its drive):
//   note NAME         writes the current folder and a line end to NAME
//   write NAME TEXT   writes TEXT and a line end to NAME (a folder path, or one below the current)
//   mkdir NAME        makes the folder NAME and those above it
//   sleep MS          waits MS milliseconds
//   wait              waits until the process is ended
//   exit N            the program's exit code (0 when no step names one)
// Its exit code then goes to CODE.TXT (HM_DOSBOX_CODE still wins when set).
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

std::string ReadAll(const std::string& path) {
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
            bytes.append(chunk, got);
        std::fclose(file);
    }
    return bytes;
}

void WriteLine(const std::string& path, const std::string& text) {
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fprintf(file, "%s\n", text.c_str());
        std::fclose(file);
    }
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

std::string Join(const std::string& folder, const std::string& name) {
    if (name.size() >= 2 && name[1] == ':')
        return name;
    return folder + (folder.empty() || folder.back() == '\\' ? "" : "\\") + name;
}

/// A batch file's text as DOS reads it: "%%" is one '%'.
std::string BatchText(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%')
            ++i;
    }
    return out;
}

/// The folder a DOS path names through the batch's mounts ("D:\HALVEN" with D mounted at a
/// folder); empty when its drive is not mounted.
std::string HostOf(const std::map<char, std::string>& mounts, const std::string& dos) {
    if (dos.size() < 2 || dos[1] != ':')
        return {};
    const auto found = mounts.find(Upper(dos[0]));
    if (found == mounts.end())
        return {};
    std::string rest = dos.substr(2);
    while (!rest.empty() && rest.front() == '\\')
        rest.erase(0, 1);
    return rest.empty() ? found->second : Join(found->second, rest);
}

/// Plays the program of the batch in control when its file is a stand-in; its exit code, or -1
/// when the program is none.
int PlayProgram(char controlLetter, const std::string& control) {
    std::map<char, std::string> mounts;
    mounts[Upper(controlLetter)] = control;
    char drive = 0;
    std::string directory = "\\";
    std::string program;
    for (const std::string& line : Lines(ReadAll(control + "\\RUN.BAT"))) {
        if (line.rfind("MOUNT ", 0) == 0 && line.size() > 9 && line[8] == '"') {
            const std::size_t close = line.find('"', 9);
            if (close != std::string::npos)
                mounts[Upper(line[6])] = BatchText(line.substr(9, close - 9));
        } else if (line.size() == 2 && line[1] == ':') {
            drive = Upper(line[0]);
        } else if (line.rfind("CD ", 0) == 0) {
            directory = line.substr(3);
        } else if (drive != 0 && program.empty() && line.size() > 2 && line[1] == ':' &&
                   line.find("ERRORLEVEL") == std::string::npos) {
            program = line.substr(0, line.find(' '));
        }
    }
    const std::string file = HostOf(mounts, program);
    const std::string text = file.empty() ? std::string() : ReadAll(file);
    const std::size_t mark = text.find("\n#standin\n");
    if (mark == std::string::npos)
        return -1;
    const std::string current = HostOf(mounts, std::string{drive, ':'} + directory);
    int code = 0;
    for (const std::string& step : Lines(text.substr(mark + 10))) {
        const std::size_t blank = step.find(' ');
        const std::string verb = step.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : step.substr(blank + 1);
        if (verb == "note") {
            WriteLine(Join(current, rest), current);
        } else if (verb == "write") {
            const std::size_t split = rest.find(' ');
            WriteLine(Join(current, rest.substr(0, split)),
                      split == std::string::npos ? "" : rest.substr(split + 1));
        } else if (verb == "mkdir") {
            std::error_code ignored;
            std::filesystem::create_directories(Join(current, rest), ignored);
        } else if (verb == "sleep") {
            ::Sleep(static_cast<DWORD>(std::atoi(rest.c_str())));
        } else if (verb == "wait") {
            for (;;)
                ::Sleep(1000);
        } else if (verb == "exit") {
            code = std::atoi(rest.c_str());
            break;
        }
    }
    return code;
}

} // namespace

int main(int argc, char** argv) {
    if (const char* record = std::getenv("HM_DOSBOX_RECORD")) {
        if (FILE* file = std::fopen(record, "wb")) {
            for (int i = 1; i < argc; ++i)
                std::fprintf(file, "%s\n", argv[i]);
            std::fclose(file);
        }
    }
    std::string control;
    char controlLetter = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "-c" && value.rfind("MOUNT ", 0) == 0 && value.size() > 9 &&
            value[8] == '"') {
            control = value.substr(9, value.size() - 10);
            controlLetter = value[6];
        }
    }
    if (control.empty())
        return 0;
    if (FILE* begun = std::fopen((control + "\\BEGUN.TXT").c_str(), "wb"))
        std::fclose(begun);
    const int played = PlayProgram(controlLetter, control);
    const char* code = std::getenv("HM_DOSBOX_CODE");
    if (code != nullptr || played >= 0) {
        if (FILE* file = std::fopen((control + "\\CODE.TXT").c_str(), "wb")) {
            std::fprintf(file, "%s\r\n", code != nullptr ? code : std::to_string(played).c_str());
            std::fclose(file);
        }
    }
    return 0;
}
