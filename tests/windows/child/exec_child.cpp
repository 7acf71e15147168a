// Started by the platform tests: hands its own arguments to crt::execv, which runs argv[1] with
// argv[1...] in this program's place; answers 99 when execv returns.
#include "platform/self.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 98;
    crt::execv(argv[1], argv + 1);
    return 99;
}
