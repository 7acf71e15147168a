// Fuzz target: the packed-archive reader writes nothing outside its output directory, and what it
// reports as extracted has the sizes of the archive's table.
//
// The input is the archive. Drive c: is a directory four levels down in a scratch tree, the
// archive lies at the tree's top, and every run extracts into a fresh c:\out. Afterwards the tree
// may hold only the archive, the directories on the way and plain files directly in c:\out; the
// host's current directory is the tree's top, so a path that escapes relative to it lands there
// too and is found.
#include "engine/PackedArchive.h"
#include "fuzz/fuzz_support.h"
#include "lib/XB_Err.h"
#include "platform/crt.h"
#include "platform/drives.h"

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using fuzz::Check;

struct Harness {
    fuzz::StdoutCapture capture; ///< the decoder's header lines, dropped
    fuzz::ScratchDir top{"hm-fuzz-archive"};
    fs::path archive = top.Path() / "packed.dat";
    fs::path driveRoot = top.Path() / "d1" / "d2" / "d3" / "d4";
    fs::path out = driveRoot / "out";
    std::set<fs::path> allowed;

    Harness() {
        fs::create_directories(driveRoot);
        for (char letter = 'a'; letter <= 'z'; ++letter) {
            drives::ClearDrive(letter);
        }
        Check(drives::SetDrive('c', driveRoot.c_str(), false), "cannot map drive c:");
        Check(crt::chdir("c:\\") == 0, "cannot change to c:\\");
        Check(::chdir(top.Path().c_str()) == 0, "cannot change to the scratch tree");
        for (fs::path p = out; p != top.Path(); p = p.parent_path()) {
            allowed.insert(p);
        }
        allowed.insert(archive);
    }
};

Harness& TheHarness() {
    static Harness harness;
    return harness;
}

std::int32_t Little32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                     std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
}

/// Every entry of the scratch tree outside the allowed set and not a plain file in c:\out.
std::string StrayEntries(const Harness& h) {
    std::string stray;
    std::error_code error;
    for (fs::recursive_directory_iterator it(h.top.Path(), error), end; it != end;
         it.increment(error)) {
        const fs::path& p = it->path();
        if (h.allowed.count(p) != 0) {
            continue;
        }
        if (p.parent_path() == h.out && it->symlink_status().type() == fs::file_type::regular) {
            continue;
        }
        stray += " " + fuzz::Quote(p.lexically_relative(h.top.Path()).string());
    }
    Check(!error, "cannot list the scratch tree", error.message());
    return stray;
}

/// The sizes an extraction reported as successful must be the table's.
void CheckSizes(const Harness& h, const std::uint8_t* data, std::size_t size) {
    // It succeeded, so the header and the whole table were there.
    const std::int32_t tableOffset = Little32(data);
    Check(tableOffset >= 0 && static_cast<std::size_t>(tableOffset) + PACKED_TABLE_SIZE <= size,
          "archive: success without a complete table");
    std::string names[PACKED_ENTRY_COUNT];
    std::int32_t sizes[PACKED_ENTRY_COUNT];
    for (int i = 0; i < PACKED_ENTRY_COUNT; ++i) {
        const std::uint8_t* entry = data + tableOffset + i * PACKED_ENTRY_SIZE;
        sizes[i] = Little32(entry);
        names[i] = std::string(reinterpret_cast<const char*>(entry + 8),
                               strnlen(reinterpret_cast<const char*>(entry + 8), PACKED_NAME_SIZE));
    }
    for (int i = 0; i < PACKED_ENTRY_COUNT; ++i) {
        // A second entry of the same name (in any case) takes the first one's file.
        if (i == 0 && strcasecmp(names[0].c_str(), names[1].c_str()) == 0) {
            continue;
        }
        fs::path file;
        for (const fs::directory_entry& e : fs::directory_iterator(h.out)) {
            if (strcasecmp(e.path().filename().c_str(), names[i].c_str()) == 0) {
                file = e.path();
            }
        }
        Check(!file.empty(), "archive: success without the entry's file", fuzz::Quote(names[i]));
        const auto written = static_cast<std::int64_t>(fs::file_size(file));
        Check(written == sizes[i], "archive: success with an output whose size is not the table's",
              fuzz::Quote(names[i]) + " holds " + std::to_string(written) + " bytes, table " +
                  std::to_string(sizes[i]));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness& h = TheHarness();
    fuzz::WriteFile(h.archive, data, size);
    fs::create_directory(h.out);
    const bool extracted = ExtractPackedArchive(h.archive.c_str(), "c:\\out", nullptr, 0);
    h.capture.Take();
    const std::string stray = StrayEntries(h);
    Check(stray.empty(), "archive: written outside the output directory", stray);
    if (extracted) {
        CheckSizes(h, data, size);
    }
    fs::remove_all(h.out);
    // Incidents kept from one input to the next would look like leaks and slow every run down.
    g_errorRegistry.Clear();
    return 0;
}
