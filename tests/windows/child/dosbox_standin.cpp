// A stand-in DOSBox for the platform tests: writes its arguments, one a line, to the file
// HM_DOSBOX_RECORD names; then plays the run's batch as far as the layer can see it: in the
// folder of its control drive ("-c" "MOUNT X \"folder\"") it notes the start (BEGUN.TXT) and the
// DOS program's exit code from HM_DOSBOX_CODE (CODE.TXT; none without it). Ends with status 0.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (const char* record = std::getenv("HM_DOSBOX_RECORD")) {
        if (FILE* file = std::fopen(record, "wb")) {
            for (int i = 1; i < argc; ++i)
                std::fprintf(file, "%s\n", argv[i]);
            std::fclose(file);
        }
    }
    std::string control;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "-c" && value.rfind("MOUNT ", 0) == 0 && value.size() > 9 && value[8] == '"')
            control = value.substr(9, value.size() - 10);
    }
    if (control.empty())
        return 0;
    if (FILE* begun = std::fopen((control + "\\BEGUN.TXT").c_str(), "wb"))
        std::fclose(begun);
    if (const char* code = std::getenv("HM_DOSBOX_CODE")) {
        if (FILE* file = std::fopen((control + "\\CODE.TXT").c_str(), "wb")) {
            std::fprintf(file, "%s\r\n", code);
            std::fclose(file);
        }
    }
    return 0;
}
