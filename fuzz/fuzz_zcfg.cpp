// Fuzz target: Z.CFG loses nothing and lets nothing in.
//
// The input is taken twice:
// - as the file's bytes on disk (DOS text: CR LF line ends, as the game writes them). A file the
//   store reads is written back and read again as the same records, key and value, in the same
//   order, and written again byte for byte; the first read loses nothing either: every byte of
//   the file other than white space (where lines are split and trimmed) turns up in a key or a
//   value;
// - as the value the installer gives "path" (a user's folder) in the built-in records. A value
//   the store takes is written and read back as it was, with no line more; when the write is
//   refused, the file it would have replaced is as it was.
#include "config/HMZCfg.h"
#include "fuzz/fuzz_support.h"
#include "lib/XB_Err.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

using fuzz::Check;
using fuzz::Quote;

struct Harness {
    fuzz::ScratchDir dir{"hm-fuzz-zcfg"};
    std::string first = (dir.Path() / "z.cfg").string();
    std::string second = (dir.Path() / "z2.cfg").string();
    std::string third = (dir.Path() / "z3.cfg").string();
};

Harness& TheHarness() {
    static Harness harness;
    return harness;
}

std::string ReadText(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    Check(f != nullptr, "cannot read a scratch file", path);
    const fuzz::Bytes bytes = fuzz::ReadRest(f);
    std::fclose(f);
    return std::string(bytes.begin(), bytes.end());
}

std::string Describe(const tcZCfgRecord* r) {
    return r == nullptr ? "(none)"
                        : fuzz::Quote(r->key) + " " + (r->value ? fuzz::Quote(r->value) : "null");
}

/// The bytes of text that no split or trim may drop: all but white space (and a NUL, which no
/// text can hold, though what follows it must stay).
std::size_t Kept(const char* text, std::size_t size) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        kept += c != 0 && std::isspace(c) == 0 ? 1 : 0;
    }
    return kept;
}

std::size_t KeptInRecords(const tcZCfgFile& store) {
    std::size_t kept = 0;
    for (int i = 0; i < store.GetRecordCount(); ++i) {
        const tcZCfgRecord* r = store.GetRecord(i);
        kept += Kept(r->key, std::strlen(r->key));
        kept += r->value ? Kept(r->value, std::strlen(r->value)) : 0;
    }
    return kept;
}

void CheckSameRecords(const tcZCfgFile& written, const tcZCfgFile& read,
                      const std::string& context) {
    const int count = written.GetRecordCount();
    Check(read.GetRecordCount() == count, "Z.CFG: the record count changed",
          context + ": " + std::to_string(count) + " records, read back " +
              std::to_string(read.GetRecordCount()));
    for (int i = 0; i < count; ++i) {
        const tcZCfgRecord* a = written.GetRecord(i);
        const tcZCfgRecord* b = read.GetRecord(i);
        const bool same = a != nullptr && b != nullptr && std::string(a->key) == b->key &&
                          (a->value == nullptr) == (b->value == nullptr) &&
                          (a->value == nullptr || std::string(a->value) == b->value);
        Check(same, "Z.CFG: a record changed",
              context + ": record " + std::to_string(i) + ": " + Describe(a) + " read back as " +
                  Describe(b));
    }
}

void CheckRoundTrip(const std::uint8_t* data, std::size_t size) {
    Harness& h = TheHarness();
    fuzz::WriteFile(h.first, data, size);
    tcZCfgFile read;
    if (!read.Read(h.first.c_str(), false)) {
        return;
    }
    const std::size_t inFile = Kept(reinterpret_cast<const char*>(data), size);
    Check(KeptInRecords(read) == inFile, "Z.CFG: reading dropped bytes of the file",
          std::to_string(inFile) + " bytes other than white space in the file, " +
              std::to_string(KeptInRecords(read)) + " in the records");
    Check(read.Write(h.second.c_str()), "Z.CFG: the store cannot write what it read");
    tcZCfgFile again;
    Check(again.Read(h.second.c_str(), false), "Z.CFG: the store cannot read what it wrote");
    CheckSameRecords(read, again, "file round trip");
    Check(again.Write(h.third.c_str()), "Z.CFG: the store cannot write what it read back");
    Check(ReadText(h.third) == ReadText(h.second), "Z.CFG: written again, the file differs");
}

void CheckPathValue(const std::uint8_t* data, std::size_t size) {
    Harness& h = TheHarness();
    const std::string value(reinterpret_cast<const char*>(data),
                            strnlen(reinterpret_cast<const char*>(data), size));
    tcZCfgFile store;
    Check(store.CreateDefaults(), "Z.CFG: no built-in records");
    // An empty value is written as a key without value, and so it reads back.
    if (!store.Set("path", value.empty() ? nullptr : value.c_str())) {
        return;
    }
    const std::string before = "type hmoor_huge\r\nuser 7\r\n";
    fuzz::WriteFile(h.second, reinterpret_cast<const std::uint8_t*>(before.data()), before.size());
    if (!store.Write(h.second.c_str())) {
        Check(ReadText(h.second) == before, "Z.CFG: a refused write changed the file",
              "path " + Quote(value));
        return;
    }
    tcZCfgFile again;
    Check(again.Read(h.second.c_str(), false), "Z.CFG: the store cannot read what it wrote",
          "path " + Quote(value));
    CheckSameRecords(store, again, "path " + Quote(value));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckRoundTrip(data, size);
    CheckPathValue(data, size);
    // Incidents kept from one input to the next would look like leaks and slow every run down.
    g_errorRegistry.Clear();
    return 0;
}
