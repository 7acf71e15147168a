// Started by the platform tests: writes the arguments it received, one a line, to the file
// HM_CHILD_RECORD names, and ends with the status HM_CHILD_EXIT gives (0 without it).
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (const char* record = std::getenv("HM_CHILD_RECORD")) {
        if (FILE* file = std::fopen(record, "wb")) {
            for (int i = 1; i < argc; ++i)
                std::fprintf(file, "%s\n", argv[i]);
            std::fclose(file);
        }
    }
    const char* status = std::getenv("HM_CHILD_EXIT");
    return status ? std::atoi(status) : 0;
}
