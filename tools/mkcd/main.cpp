// mkcd: writes a directory laid out like the game CD, with a start directory holding the patch.
#include "tools/mkcd/CdImage.h"

#include <CLI/CLI.hpp>

#include <cstdio>

// Turns the command line into a tcCdOptions and has WriteCd build the CD directory, the start
// directory and the entry sources from it. Values are settled in layers: the struct's defaults,
// then the small set if asked for, then explicit counts. A failure prints WriteCd's text and exits
// with 1.
int main(int argc, char** argv) {
    CLI::App app{"Writes a synthetic Halvenmoor CD into OUTDIR/cd and the installer's start "
                 "directory, with the v2.13 patch stand-in, into OUTDIR/start."};
    mkcd::tcCdOptions options;
    std::string outDir;
    bool small = false;
    // Zero means "not given" for both counts. The ranges below start at 1, so a user cannot enter
    // it.
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    app.add_option("OUTDIR", outDir, "directory to write into (created when missing)")->required();
    app.add_flag("--small", small, "a few files, under 2 MB, for tests");
    app.add_option("--files", files,
                   "files over the transfer, counting the archive's two entries (default 1562)")
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{1000000}));
    app.add_option("--bytes", bytes,
                   "bytes over the transfer, counting the entries' sizes (default 540393000)")
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{0x7FFFFFFF}));
    app.add_option("--setup-exit", options.setupExitCode,
                   "exit code of the stand-in sound setup (default 0)")
        ->check(CLI::Range(0, 255));
    app.add_option("--patch-exit", options.patchExitCode,
                   "exit code of the stand-in patch; 100 means success (default 100)")
        ->check(CLI::Range(0, 255));
    app.add_flag("--sparse", options.sparse, "leave the filler files' contents as holes");
    app.add_option("--seed", options.seed, "seed of the generated sizes and contents");
    CLI11_PARSE(app, argc, argv);

    // Copies only the counts and entry sizes. Assigning the whole struct would overwrite the exit
    // codes, sparse and seed already parsed into options.
    if (small) {
        const mkcd::tcCdOptions smallOptions = mkcd::SmallCdOptions();
        options.files = smallOptions.files;
        options.bytes = smallOptions.bytes;
        options.entrySizes[0] = smallOptions.entrySizes[0];
        options.entrySizes[1] = smallOptions.entrySizes[1];
    }
    // Applied after the small set so that explicit counts win: --small --files 50 gives 50 files
    // with the small set's bytes.
    if (files != 0) {
        options.files = files;
    }
    if (bytes != 0) {
        options.bytes = bytes;
    }
    std::string error;
    if (!mkcd::WriteCd(outDir, options, error)) {
        std::fprintf(stderr, "mkcd: %s\n", error.c_str());
        return 1;
    }
    std::printf(
        "mkcd: wrote %s/cd (%lld files, %lld bytes over the transfer), %s/start and %s/entries\n",
        outDir.c_str(), static_cast<long long>(options.files),
        static_cast<long long>(options.bytes), outDir.c_str(), outDir.c_str());
    return 0;
}
