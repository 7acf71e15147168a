// Fuzz target: a Z.CFG that the store reads is written back and read again with nothing lost:
// the same records, key and value, in the same order.
//
// The first read loses nothing either: every byte of the file other than white space (where
// lines are split and trimmed) turns up in a key or a value. The input is the file's bytes on
// disk (DOS text: CR LF line ends, as the game writes them).
#include "config/HMZCfg.h"
#include "fuzz/fuzz_support.h"
#include "lib/XB_Err.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

using fuzz::Check;

struct Harness {
    fuzz::ScratchDir dir{"hm-fuzz-zcfg"};
    std::string first = (dir.Path() / "z.cfg").string();
    std::string second = (dir.Path() / "z2.cfg").string();
};

Harness& TheHarness() {
    static Harness harness;
    return harness;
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

} // namespace

namespace {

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
    const int count = read.GetRecordCount();
    Check(again.GetRecordCount() == count, "Z.CFG: the record count changed",
          std::to_string(count) + " records, read back " +
              std::to_string(again.GetRecordCount()));
    for (int i = 0; i < count; ++i) {
        const tcZCfgRecord* a = read.GetRecord(i);
        const tcZCfgRecord* b = again.GetRecord(i);
        const bool same = a != nullptr && b != nullptr && std::string(a->key) == b->key &&
                          (a->value == nullptr) == (b->value == nullptr) &&
                          (a->value == nullptr || std::string(a->value) == b->value);
        Check(same, "Z.CFG: a record changed",
              "record " + std::to_string(i) + ": " + Describe(a) + " read back as " + Describe(b));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckRoundTrip(data, size);
    // Incidents kept from one input to the next would look like leaks and slow every run down.
    g_errorRegistry.Clear();
    return 0;
}
