// Fuzz target: a CD image file (the game CD given as game.iso) that the reader opens can be
// walked whole without harm.
//
// The input is the image. When Open takes it, every directory is listed (to a bounded depth and
// count): names are plain (never empty, ".", ".." or holding a separator), each entry stats as
// it was listed (so no name is listed twice), and each file reads back exactly its size, or its
// stream reports the error; never a short file that looks whole. A refused image says why.
#include "fuzz/fuzz_support.h"
#include "platform/posix/cd_image.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using fuzz::Check;
using fuzz::Quote;

constexpr int MAX_DEPTH = 8;
constexpr int MAX_ENTRIES = 256;
constexpr std::uint64_t MAX_READ = 4 << 20; ///< bytes read of all files together

struct Harness {
    fuzz::ScratchDir dir{"hm-fuzz-cdimage"};
    std::string path = (dir.Path() / "game.iso").string();
};

Harness& TheHarness() {
    static Harness harness;
    return harness;
}

struct Budget {
    int entries = MAX_ENTRIES;
    std::uint64_t bytes = MAX_READ;
};

std::string Joined(const std::vector<std::string>& components) {
    std::string text;
    for (const std::string& c : components) {
        text += "/" + c;
    }
    return Quote(text.empty() ? "/" : text);
}

void CheckFile(cdimage::tcImage& image, const std::vector<std::string>& components,
               const cdimage::tcEntry& entry, Budget& budget) {
    if (entry.size > budget.bytes) {
        return;
    }
    std::string error;
    std::FILE* stream = image.OpenStream(components, error);
    if (stream == nullptr) {
        Check(!error.empty(), "cd image: a file that cannot be opened, and no reason",
              Joined(components));
        return;
    }
    const fuzz::Bytes bytes = fuzz::ReadRest(stream);
    const bool failed = std::ferror(stream) != 0;
    std::fclose(stream);
    budget.bytes -= std::min<std::uint64_t>(budget.bytes, bytes.size());
    Check(failed || bytes.size() == entry.size, "cd image: a file reads short or long",
          Joined(components) + ": " + std::to_string(bytes.size()) + " bytes read, size " +
              std::to_string(entry.size));
}

void Walk(cdimage::tcImage& image, std::vector<std::string>& components, int depth,
          Budget& budget) {
    std::vector<cdimage::tcEntry> entries;
    std::string error;
    if (image.List(components, entries, error) != 0) {
        Check(!error.empty() || entries.empty(), "cd image: a listing failed without a reason",
              Joined(components));
        return;
    }
    std::set<std::string> names;
    for (const cdimage::tcEntry& entry : entries) {
        Check(!entry.name.empty() && entry.name != "." && entry.name != ".." &&
                  entry.name.find_first_of("/\\") == std::string::npos,
              "cd image: a listed name that is not plain", Quote(entry.name));
        // Two entries of one name: a lookup reaches only one of them.
        Check(names.insert(entry.name).second, "cd image: a directory lists a name twice",
              Joined(components) + ": " + Quote(entry.name) + " (recorded " + Quote(entry.onImage) +
                  ")");
    }
    for (const cdimage::tcEntry& entry : entries) {
        if (--budget.entries < 0) {
            return;
        }
        components.push_back(entry.name);
        const bool unique = std::count_if(entries.begin(), entries.end(),
                                          [&](const auto& e) { return e.name == entry.name; }) == 1;
        cdimage::tcEntry stat;
        if (unique) {
            Check(image.Stat(components, stat, error) == 0 && stat.directory == entry.directory &&
                      stat.size == entry.size,
                  "cd image: an entry stats otherwise than it was listed", Joined(components));
        }
        if (entry.directory && depth < MAX_DEPTH) {
            Walk(image, components, depth + 1, budget);
        } else if (!entry.directory) {
            CheckFile(image, components, entry, budget);
        }
        components.pop_back();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness& h = TheHarness();
    fuzz::WriteFile(h.path, data, size);
    std::string error;
    const std::unique_ptr<cdimage::tcImage> image = cdimage::tcImage::Open(h.path, error);
    if (!image) {
        Check(!error.empty(), "cd image: refused without a reason");
        return 0;
    }
    std::vector<std::string> components;
    Budget budget;
    Walk(*image, components, 0, budget);
    return 0;
}
