// hmpack: the engine's command line. DCL implode and explode of single streams, and listing,
// extraction and creation of packed archives.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "encoder/Implode.h"
#include "encoder/PackedArchiveWriter.h"
#include "engine/Explode.h"
#include "engine/PackedArchive.h"
#include "lib/StreamCloser.h"
#include "lib/XB_Err.h"
#include "platform/crt.h"
#include "platform/drives.h"

namespace {

/// Exit status for a command that met bad input or a failing file.
constexpr int EXIT_FAILED = 1;
/// The dictionary sizes a stream may use.
constexpr int DICTIONARY_SIZES[] = {1024, 2048, 4096};

// Errors go to stderr, so that stdout carries just the listing of list and the progress of
// extract. The exit status is left to the caller.
void PrintError(const std::string& command, const std::string& text) {
    std::fprintf(stderr, "hmpack %s: %s\n", command.c_str(), text.c_str());
}

std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

/// What failed on a path, with the C run-time's text for errno.
std::string SystemError(const std::string& what, const std::string& path) {
    // errno is read here, so call this right after the call that failed, before anything else can
    // change it.
    return what + " " + Quoted(path) + ": " + std::strerror(errno);
}

/// A directory named on the command line, as the engine composes paths with it: an absolute
/// host path becomes its DOS name, since the engine appends backslashes.
std::string EngineDirectory(const std::string& directory) {
    // Only a leading slash marks a host path. A relative path or a DOS name is passed on as typed,
    // and so is an absolute path whose conversion returns anything but 0.
    if (!directory.empty() && directory[0] == '/') {
        char dos[crt::MAX_PATH_BUFFER];
        if (drives::HostToDosPath(directory.c_str(), dos, sizeof dos) == 0) {
            return dos;
        }
    }
    return directory;
}

/// Checks the two header bytes of a stream without consuming them, so that bad input is refused
/// before the output file is created.
bool HasImplodeHeader(FILE* input) {
    unsigned char header[2];
    // The length test comes first, so the header bytes are looked at only when both were read; an
    // empty or one-byte file fails here. The second byte gives the dictionary: 4, 5 and 6 stand
    // for 1024, 2048 and 4096 bytes.
    bool ok =
        std::fread(header, 1, 2, input) == 2 && header[0] == 0 && header[1] >= 4 && header[1] <= 6;
    // The rewind stands before ok in the condition so that it happens whatever the bytes were. An
    // input that cannot seek is refused too, since the decoder must start again at the first byte.
    return std::fseek(input, 0, SEEK_SET) == 0 && ok;
}

/// Opens the input of a stream command for reading, refusing an output that is the input
/// itself (it would be emptied before it is read). Null, with the error printed, on failure.
FILE* OpenStreamInput(const char* command, const std::string& inPath, const std::string& outPath) {
    if (inPath == outPath) {
        PrintError(command, "the input and the output are the same file " + Quoted(inPath));
        return nullptr;
    }
    // On success the caller owns the stream and hands it to a tcStreamCloser at once, which covers
    // its early returns.
    FILE* input = crt::fopen(inPath.c_str(), "rb");
    if (input == nullptr)
        PrintError(command, SystemError("cannot open", inPath));
    return input;
}

/// Creates (or empties) the output of a stream command. Null, with the error printed, on failure.
FILE* CreateStreamOutput(const char* command, const std::string& outPath) {
    // Mode "wb" empties an existing file at this moment, so callers open their input, and check
    // what they can of it, before they come here.
    FILE* output = crt::fopen(outPath.c_str(), "wb");
    if (output == nullptr)
        PrintError(command, SystemError("cannot create", outPath));
    return output;
}

// Opens and checks the input before the output is created, so a missing or foreign input leaves an
// existing output as it was. The result is then sorted in order: write failure, header failure,
// end inside a symbol, and last the plain end of input, which alone of these still exits with 0.
int RunExplode(const std::string& inPath, const std::string& outPath) {
    const char* command = "explode";
    FILE* input = OpenStreamInput(command, inPath, outPath);
    if (input == nullptr)
        return EXIT_FAILED;
    tcStreamCloser inputCloser(input);
    if (!HasImplodeHeader(input)) {
        PrintError(command, Quoted(inPath) +
                                " is not a DCL implode stream with fixed literals (its first "
                                "bytes must be 00 and 04, 05 or 06)");
        return EXIT_FAILED;
    }
    FILE* output = CreateStreamOutput(command, outPath);
    if (output == nullptr)
        return EXIT_FAILED;
    tcStreamCloser outputCloser(output);
    std::uint64_t written = 0;
    ExplodeResult result = ExplodeStream(input, output, written);
    // Closing flushes the last buffered bytes, so a full disk may show up only here. Close()
    // stands first in the condition so that it runs whatever the decoder returned, and before any
    // success is reported.
    if (!outputCloser.Close() || result == ExplodeResult::OutputWriteFailed) {
        PrintError(command, SystemError("failed to write", outPath));
        return EXIT_FAILED;
    }
    if (IsHeaderFailure(result)) {
        PrintError(command, Quoted(inPath) + ": " + DescribeExplodeResult(result));
        return EXIT_FAILED;
    }
    // Printed before the cut-short test because in that case the decoded bytes stay in the output
    // and their count is still of use.
    std::fprintf(stderr, "%s: %llu bytes\n", outPath.c_str(),
                 static_cast<unsigned long long>(written));
    if (result == ExplodeResult::EndInsideSymbol) {
        PrintError(command, Quoted(inPath) + " is cut short: " + DescribeExplodeResult(result) +
                                " (the bytes before it were written)");
        return EXIT_FAILED;
    }
    // Reported as a warning only: the command goes on to return 0, unlike an end inside a symbol.
    if (result == ExplodeResult::EndOfInput) {
        std::fprintf(stderr, "hmpack explode: warning: %s: %s\n", Quoted(inPath).c_str(),
                     DescribeExplodeResult(result));
    }
    return 0;
}

// dictionarySize is passed on unchecked; the option's IsMember check in main has already limited
// it to the three sizes.
int RunImplode(const std::string& inPath, const std::string& outPath, int dictionarySize) {
    const char* command = "implode";
    FILE* input = OpenStreamInput(command, inPath, outPath);
    if (input == nullptr)
        return EXIT_FAILED;
    tcStreamCloser inputCloser(input);
    FILE* output = CreateStreamOutput(command, outPath);
    if (output == nullptr)
        return EXIT_FAILED;
    tcStreamCloser outputCloser(output);
    std::uint64_t read = 0;
    std::uint64_t written = 0;
    bool ok = ImplodeStream(input, output, dictionarySize, read, written);
    if (!outputCloser.Close() || !ok) {
        // If ImplodeStream succeeded, the close must have failed, so the output is named.
        // Otherwise its single bool does not tell reading from writing; the input is named and the
        // wording covers both.
        PrintError(command, SystemError("failed to read or write", ok ? outPath : inPath));
        return EXIT_FAILED;
    }
    // The ratio is written over read: 1000 bytes packed into 400 print 0.400. An empty input
    // prints 0.000 instead of dividing by zero.
    std::fprintf(stderr, "%s: %llu bytes -> %llu bytes (%.3f)\n", outPath.c_str(),
                 static_cast<unsigned long long>(read), static_cast<unsigned long long>(written),
                 read != 0 ? static_cast<double>(written) / static_cast<double>(read) : 0.0);
    return 0;
}

/// What walking an entry's blocks found.
struct tcEntryWalk {
    // Blocks that passed without a header failure; after an early stop, the number before the
    // damage.
    int blocks = 0;
    // Sum of the blocks' decoded bytes, which WalkEntry compares with the entry's size to know
    // when to stop.
    std::int64_t decoded = 0;
    // Bytes taken up in the archive, each counted block's prefix included.
    std::int64_t packed = 0;
    ExplodeResult failure = ExplodeResult::EndOfStream; ///< a header failure, if one was met
};

/// Walks an entry's blocks as the extractor reads them, without writing anything.
bool WalkEntry(FILE* archive, const PackedEntry& entry, std::uint8_t* buffer, tcEntryWalk& walk) {
    // Starts behind the first block's prefix. Prefixes are skipped, never read: where a block ends
    // is learned from where the decoder leaves the file.
    if (std::fseek(archive, static_cast<long>(entry.dataOffset) + PACKED_BLOCK_PREFIX, SEEK_SET) !=
        0) {
        return false;
    }
    // The entry table's size ends the walk, not a marker in the data. With size 10000 and blocks
    // of 4096 decoded bytes, decoded goes 4096, 8192, 10000 and the loop stops after 3 blocks; an
    // entry of size 0 reads none.
    while (walk.decoded < entry.size) {
        long start = std::ftell(archive);
        std::size_t produced = 0;
        ExplodeResult result;
        {
            // Each block is a stream of its own and gets a fresh reader and decoder. The inner
            // scope destroys both before ftell below, so the position is taken when they no longer
            // have a hold on the file.
            tcBitstream reader(archive);
            tcExplodeDecoder decoder(&reader);
            // Every block is decoded over the one before it, as only the count is wanted. The
            // limit must not exceed the buffer, which RunList allocates with PACKED_BLOCK_LIMIT
            // bytes.
            result = decoder.DecodeBlock(buffer, produced, PACKED_BLOCK_LIMIT);
        }
        // The failure is kept in walk so that RunList can word the reason; a failed seek returns
        // false without setting it.
        if (IsHeaderFailure(result)) {
            walk.failure = result;
            return false;
        }
        // start lies behind the prefix, so the prefix is added back: a block whose stream moves
        // the file by 1500 bytes adds 1500 + PACKED_BLOCK_PREFIX.
        walk.packed += std::ftell(archive) - start + PACKED_BLOCK_PREFIX;
        walk.decoded += static_cast<std::int64_t>(produced);
        ++walk.blocks;
        // Steps over the next block's prefix. This also runs after the last block, where it may
        // pass the end of the file; fseek allows that on a regular file.
        if (std::fseek(archive, PACKED_BLOCK_PREFIX, SEEK_CUR) != 0) {
            return false;
        }
    }
    return true;
}

// Walks all entries first and prints afterwards, keeping the results in arrays, because decoding
// itself writes to stdout and would break up the table.
int RunList(const std::string& archivePath) {
    const char* command = "list";
    FILE* archive = crt::fopen(archivePath.c_str(), "rb");
    if (archive == nullptr) {
        PrintError(command, SystemError("cannot open", archivePath));
        return EXIT_FAILED;
    }
    tcStreamCloser closer(archive);
    PackedHeader header;
    PackedEntry table[PACKED_ENTRY_COUNT];
    // The header must be read first, since the entry table is read with its help. Either failure
    // is worded by the text in g_errorRegistry.
    if (!ReadArchiveHeader(archive, &header) || !ReadEntryTable(archive, table, header)) {
        PrintError(command, Quoted(archivePath) + ": " + g_errorRegistry.GetLastErrorText());
        return EXIT_FAILED;
    }
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[PACKED_BLOCK_LIMIT]);
    tcEntryWalk walks[PACKED_ENTRY_COUNT];
    bool intact[PACKED_ENTRY_COUNT];
    for (int i = 0; i < PACKED_ENTRY_COUNT; ++i) {
        intact[i] = WalkEntry(archive, table[i], buffer.get(), walks[i]);
    }
    // The decoder has printed its header lines; the listing follows them.
    std::fflush(stdout);
    std::printf("%s: table at offset %d\n", archivePath.c_str(), header.tableOffset);
    std::printf("%-13s %11s %11s %7s %11s\n", "name", "size", "offset", "blocks", "packed");
    int status = 0;
    for (int i = 0; i < PACKED_ENTRY_COUNT; ++i) {
        // A damaged entry still gets its row, with the blocks and packed bytes counted up to the
        // damage.
        std::printf("%-13s %11d %11d %7d %11lld\n", table[i].name, table[i].size,
                    table[i].dataOffset, walks[i].blocks, static_cast<long long>(walks[i].packed));
        if (!intact[i]) {
            // The walk's failure keeps its initial EndOfStream unless a header failure was met,
            // which tells damaged data from a failed seek.
            const char* why = IsHeaderFailure(walks[i].failure)
                                  ? DescribeExplodeResult(walks[i].failure)
                                  : "its data offset cannot be reached";
            PrintError(command, Quoted(archivePath) + ": the entry '" + table[i].name +
                                    "' is damaged after " + std::to_string(walks[i].blocks) +
                                    " blocks: " + why);
            // Remembered rather than returned, so that the remaining entries are still listed.
            status = EXIT_FAILED;
        }
    }
    return status;
}

// Progress callback for ExtractPackedArchive. It prints only while none of the entry's bytes are
// done, so later calls for the same entry stay silent.
int PrintEntryStart(ExtractProgress* progress, int /*value*/) {
    if (progress->entryBytesDone == 0) {
        std::printf("%s (%lld bytes)\n", progress->entryName,
                    static_cast<long long>(progress->entrySize));
    }
    return 0;
}

/// True when the directory exists: its search finds at least its "." entry.
bool DirectoryExists(const std::string& directory) {
    crt::finddata_t entry;
    std::intptr_t search = crt::findfirst((directory + "\\*.*").c_str(), &entry);
    if (search == -1) {
        return false;
    }
    // Only the existence mattered, but a successful search holds a handle that has to be released.
    crt::findclose(search);
    return true;
}

int RunExtract(const std::string& archivePath, const std::string& directory) {
    // The engine gets the converted name, while the message below quotes the directory as the user
    // typed it.
    const std::string outDir = EngineDirectory(directory);
    if (!DirectoryExists(outDir)) {
        PrintError("extract", "the output directory " + Quoted(directory) + " does not exist");
        return EXIT_FAILED;
    }
    if (!ExtractPackedArchive(archivePath.c_str(), outDir.c_str(), &PrintEntryStart, 0)) {
        PrintError("extract", Quoted(archivePath) + ": " + g_errorRegistry.GetLastErrorText());
        return EXIT_FAILED;
    }
    return 0;
}

int RunCreate(const std::string& archivePath, const std::string& file1, const std::string& file2,
              int dictionarySize, int blockSize, bool tableLast) {
    // Must come before CreatePackedArchive, which replaces the archive file and would destroy an
    // input of the same name.
    if (archivePath == file1 || archivePath == file2) {
        PrintError("create", "the archive " + Quoted(archivePath) + " is also an input");
        return EXIT_FAILED;
    }
    // The last argument is the inverse of the option: without --table-last it is true and the
    // table follows the header.
    if (!CreatePackedArchive(archivePath.c_str(), file1.c_str(), file2.c_str(), dictionarySize,
                             blockSize, !tableLast)) {
        PrintError("create", g_errorRegistry.GetLastErrorText());
        return EXIT_FAILED;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"hmpack: DCL implode and explode, and the game's packed archives "
                 "(header, two entries, blocks)."};
    // Exactly one subcommand must be given. The subcommands can therefore share the variables
    // below, and the last return needs no test for create.
    app.require_subcommand(1);
    app.failure_message(CLI::FailureMessage::simple);

    std::string in;
    std::string out;
    std::string archive;
    std::string directory;
    std::string file1;
    std::string file2;
    int dictionarySize = 4096;
    int blockSize = PACKED_DEFAULT_BLOCK_SIZE;
    bool tableLast = false;
    const std::vector<int> sizes(std::begin(DICTIONARY_SIZES), std::end(DICTIONARY_SIZES));

    CLI::App* explode = app.add_subcommand(
        "explode", "Decode one DCL implode stream (no size limit) from IN into OUT.");
    explode->add_option("IN", in, "compressed stream")->required();
    explode->add_option("OUT", out, "decoded output (created or replaced)")->required();

    CLI::App* implode =
        app.add_subcommand("implode", "Compress IN into one DCL implode stream in OUT.");
    implode->add_option("--dict", dictionarySize, "dictionary size: 1024, 2048 or 4096")
        ->check(CLI::IsMember(sizes))
        ->capture_default_str();
    implode->add_option("IN", in, "file to compress")->required();
    implode->add_option("OUT", out, "compressed stream (created or replaced)")->required();

    CLI::App* list = app.add_subcommand(
        "list", "Show a packed archive's entries: names, sizes, data offsets, block counts.");
    list->add_option("ARCHIVE", archive, "packed archive")->required();

    CLI::App* extract = app.add_subcommand(
        "extract", "Extract both entries of ARCHIVE into DIR, as the installer does.");
    extract->add_option("ARCHIVE", archive, "packed archive")->required();
    extract->add_option("DIR", directory, "existing output directory")->required();

    CLI::App* create = app.add_subcommand(
        "create", "Write a packed archive of FILE1 and FILE2, named by their file names.");
    create->add_option("ARCHIVE", archive, "archive to write (created or replaced)")->required();
    create->add_option("FILE1", file1, "first entry (name of at most 12 characters)")->required();
    create->add_option("FILE2", file2, "second entry (name of at most 12 characters)")->required();
    create->add_option("--dict", dictionarySize, "dictionary size: 1024, 2048 or 4096")
        ->check(CLI::IsMember(sizes))
        ->capture_default_str();
    // The upper bound keeps a block's decoded size below PACKED_BLOCK_LIMIT, the limit WalkEntry
    // decodes with.
    create->add_option("--block-size", blockSize, "decoded bytes per block")
        ->check(CLI::Range(1, PACKED_BLOCK_LIMIT - 1))
        ->capture_default_str();
    create->add_flag("--table-last", tableLast,
                     "put the entry table after the data instead of after the header");

    // CLI11 words an unknown command as a missing one; name it instead.
    const std::vector<CLI::App*> commands = {explode, implode, list, extract, create};
    // Has to run before the parse, which would report the error in its own words. A first argument
    // starting with '-', such as --help, is left to CLI11, as is an empty command line.
    if (argc > 1 && argv[1][0] != '-' &&
        std::none_of(commands.begin(), commands.end(),
                     [&](const CLI::App* command) { return command->check_name(argv[1]); })) {
        std::fprintf(stderr,
                     "hmpack: unknown command '%s' (explode, implode, list, extract, create); "
                     "run with --help for more information\n",
                     argv[1]);
        return EXIT_FAILED;
    }
    // The macro returns from main itself after a parse error or --help, so the code below sees
    // only checked options.
    CLI11_PARSE(app, argc, argv);

    if (explode->parsed()) {
        return RunExplode(in, out);
    }
    if (implode->parsed()) {
        return RunImplode(in, out, dictionarySize);
    }
    if (list->parsed()) {
        return RunList(archive);
    }
    if (extract->parsed()) {
        return RunExtract(archive, directory);
    }
    return RunCreate(archive, file1, file2, dictionarySize, blockSize, tableLast);
}
