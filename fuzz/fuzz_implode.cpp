// Fuzz target: implode then explode gives the data back, for each dictionary size.
//
// The input is the data. For 1024, 2048 and 4096 it checks the stream ImplodeBuffer makes (header,
// length no more than all literals would take, decoded to the data with the end-of-stream code
// in its last byte) and that ImplodeStream's stream decodes to the data too (for one of the sizes,
// taken from the input's length).
#include "encoder/Implode.h"
#include "engine/Explode.h"
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string>

namespace {

using fuzz::Bytes;
using fuzz::Check;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct Harness {
    fuzz::StdoutCapture capture; ///< the decoder's header line, dropped
    File data{std::tmpfile()};
    File stream{std::tmpfile()};
    std::unique_ptr<std::uint8_t[]> block{new std::uint8_t[EXPLODE_BLOCK_LIMIT]};
};

Harness& TheHarness() {
    static Harness harness;
    return harness;
}

void Refill(std::FILE* f, const std::uint8_t* bytes, std::size_t size) {
    Check(f != nullptr, "cannot create the scratch files");
    Check(::ftruncate(::fileno(f), 0) == 0, "cannot empty a scratch file");
    std::rewind(f);
    if (size > 0) {
        std::fwrite(bytes, 1, size, f);
    }
    Check(std::fflush(f) == 0, "cannot write a scratch file");
    std::rewind(f);
}

/// Decodes stream as the archive extractor does and checks it gives data back exactly, ending
/// with the end-of-stream code in the stream's last byte.
void CheckDecodes(const Bytes& stream, std::span<const std::uint8_t> data, int dictionarySize,
                  const char* who) {
    Harness& h = TheHarness();
    const std::string context = std::string(who) + ", dictionary " +
                                std::to_string(dictionarySize) + ", " +
                                std::to_string(data.size()) + " bytes";
    Check(stream.size() >= 4 && stream[0] == 0 && (1 << (6 + stream[1])) == dictionarySize,
          "implode: bad header", context);
    Refill(h.stream.get(), stream.data(), stream.size());
    std::size_t count = 0;
    ExplodeResult result;
    {
        tcBitstream reader(h.stream.get());
        tcExplodeDecoder decoder(&reader);
        result = decoder.DecodeBlock(h.block.get(), count, data.size() + 1);
    }
    h.capture.Take();
    Check(result == ExplodeResult::EndOfStream, "round trip: the stream does not end properly",
          context + ", " + DescribeExplodeResult(result));
    Check(count == data.size() && std::equal(data.begin(), data.end(), h.block.get()),
          "round trip: decoded bytes differ", context + ", decoded " + std::to_string(count));
    Check(std::ftell(h.stream.get()) == static_cast<long>(stream.size()),
          "round trip: the stream has bytes after its end-of-stream code", context);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    // One block of the archive decodes to fewer bytes than the limit.
    if (size >= EXPLODE_BLOCK_LIMIT) {
        return -1;
    }
    Harness& h = TheHarness();
    const std::span<const std::uint8_t> data(bytes, size);
    for (const int dictionarySize : {1024, 2048, 4096}) {
        const Bytes stream = ImplodeBuffer(data, dictionarySize);
        // All literals: 9 bits a byte, then the 16-bit end-of-stream symbol.
        const std::size_t literalsOnly = 2 + (9 * size + 16 + 7) / 8;
        Check(stream.size() <= literalsOnly, "implode: stream longer than all literals",
              std::to_string(stream.size()) + " > " + std::to_string(literalsOnly));
        CheckDecodes(stream, data, dictionarySize, "ImplodeBuffer");

        // The stream encoder sets up a megabyte of buffers a call: one dictionary an input.
        if (dictionarySize != 1024 << (size % 3)) {
            continue;
        }
        Refill(h.data.get(), bytes, size);
        File out(std::tmpfile());
        std::uint64_t bytesRead = 0, bytesWritten = 0;
        Check(ImplodeStream(h.data.get(), out.get(), dictionarySize, bytesRead, bytesWritten),
              "ImplodeStream failed");
        Check(bytesRead == size, "ImplodeStream: bytesRead is not the input's size");
        std::fflush(out.get());
        std::rewind(out.get());
        const Bytes streamed = fuzz::ReadRest(out.get());
        Check(bytesWritten == streamed.size(), "ImplodeStream: bytesWritten is not what it wrote");
        CheckDecodes(streamed, data, dictionarySize, "ImplodeStream");
    }
    return 0;
}
