// Fuzz target: every way of decoding an explode stream gives the bytes, result, messages and
// stream position of the bit-by-bit algorithm, written out here from the format notes.
//
// The input is the stream. It is decoded by DecodeBlock from a seekable file (read ahead, then
// put back) and from a stream that cannot seek (one byte at a time), each with the archive
// extractor's limit and with a small limit taken from the input's last byte; by ExplodeStream
// from both kinds of stream; and symbol by symbol through ReadSymbol.
#include "engine/Explode.h"
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace {

using fuzz::Bytes;
using fuzz::Check;

constexpr std::size_t NO_LIMIT = std::numeric_limits<std::size_t>::max();

/// Bytes written before the stream in the seekable file, so that positions are relative.
constexpr std::size_t PREFIX = 3;

struct Outcome {
    ExplodeResult result = ExplodeResult::EndOfStream;
    Bytes output;
    std::size_t position = 0; ///< bytes of the stream from which a bit was taken
    std::string messages;     ///< what was printed on standard output
};

const char* Name(ExplodeResult result) {
    switch (result) {
    case ExplodeResult::EndOfStream:
        return "EndOfStream";
    case ExplodeResult::EndOfInput:
        return "EndOfInput";
    case ExplodeResult::EndInsideSymbol:
        return "EndInsideSymbol";
    case ExplodeResult::LimitReached:
        return "LimitReached";
    case ExplodeResult::UnsupportedLiterals:
        return "UnsupportedLiterals";
    case ExplodeResult::BadHeader:
        return "BadHeader";
    case ExplodeResult::BadDictionary:
        return "BadDictionary";
    case ExplodeResult::OutputWriteFailed:
        return "OutputWriteFailed";
    }
    return "?";
}

// ---------------------------------------------------------------------------------------------
// The reference: one bit at a time, every code looked up by its length. It is left out of the
// coverage that guides the fuzzer (the decoder's own is what counts), which also keeps it fast.

/// Appends a match: length bytes copied from back bytes behind the end, zeros before the start.
__attribute__((no_sanitize("coverage"))) void AppendMatch(Bytes& output, std::size_t back,
                                                          int length) {
    const std::size_t start = output.size();
    output.resize(start + static_cast<std::size_t>(length));
    std::uint8_t* const bytes = output.data();
    for (std::size_t at = start; at < output.size(); ++at) {
        bytes[at] = at >= back ? bytes[at - back] : 0;
    }
}

class ReferenceBits {
public:
    ReferenceBits(const std::uint8_t* data, std::size_t size) : data_(data), bits_(size * 8) {}

    /// The next n bits, the first taken becoming bit 0; false when the stream ends first, and
    /// then every bit is consumed.
    __attribute__((no_sanitize("coverage"))) bool Get(unsigned n, std::uint32_t& value) {
        if (taken_ + n > bits_) {
            taken_ = bits_;
            return false;
        }
        value = 0;
        for (unsigned i = 0; i < n; ++i, ++taken_) {
            value |= static_cast<std::uint32_t>((data_[taken_ / 8] >> (taken_ % 8)) & 1u) << i;
        }
        return true;
    }
    std::size_t Position() const { return (taken_ + 7) / 8; }

private:
    const std::uint8_t* data_;
    std::size_t bits_;
    std::size_t taken_ = 0;
};

/// A canonical code read bit by bit: the symbol whose stream code it is, or -1 at the end.
template <std::size_t N>
__attribute__((no_sanitize("coverage"))) int ReadCode(ReferenceBits& in,
                                                      const std::array<std::uint32_t, N>& codes,
                                                      const std::array<int, N>& lengths) {
    std::uint32_t code = 0;
    for (int taken = 1; taken <= 8; ++taken) {
        std::uint32_t bit = 0;
        if (!in.Get(1, bit)) {
            return -1;
        }
        code |= bit << (taken - 1);
        for (std::size_t s = 0; s < N; ++s) {
            if (lengths[s] == taken && codes[s] == code) {
                return static_cast<int>(s);
            }
        }
    }
    Check(false, "reference: a bit pattern completes no code");
    return -1;
}

/// The reference outcome without a limit, and with each of limits (the bytes up to the limit,
/// LimitReached and the position behind the symbol that reached it, when the output gets there).
__attribute__((no_sanitize("coverage"))) std::vector<Outcome>
Reference(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& limits) {
    Outcome o;
    ReferenceBits in(data, size);
    std::uint32_t mode = 0;
    const bool haveMode = in.Get(8, mode);
    o.messages = "Literal setting: " +
                 std::to_string(haveMode ? static_cast<std::int64_t>(mode) : INT32_MIN) + "\n";
    std::uint32_t dictionary = 0;
    if (haveMode && mode == 1) {
        o.messages += "Error: Variable-length literals are not supported.\n";
        o.result = ExplodeResult::UnsupportedLiterals;
    } else if (!haveMode || mode != 0) {
        o.messages += "Error: Bad header.\n";
        o.result = ExplodeResult::BadHeader;
    } else if (!in.Get(8, dictionary) || dictionary < 4 || dictionary > 6) {
        o.messages += "Error: Bad second header byte.\n";
        o.result = ExplodeResult::BadDictionary;
    }
    if (IsHeaderFailure(o.result)) {
        o.position = in.Position();
        return std::vector<Outcome>(limits.size() + 1, o);
    }
    // Where the output first reached each limit: the stream position then.
    std::vector<std::size_t> reachedAt(limits.size(), NO_LIMIT);
    const auto noteLimits = [&] {
        for (std::size_t i = 0; i < limits.size(); ++i) {
            if (reachedAt[i] == NO_LIMIT && o.output.size() >= limits[i]) {
                reachedAt[i] = in.Position();
            }
        }
    };
    o.result = [&]() __attribute__((no_sanitize("coverage"))) {
        for (;;) {
            noteLimits();
            std::uint32_t flag = 0;
            if (!in.Get(1, flag)) {
                return ExplodeResult::EndOfInput;
            }
            std::uint32_t value = 0;
            if (flag == 0) {
                if (!in.Get(8, value)) {
                    return ExplodeResult::EndInsideSymbol;
                }
                o.output.push_back(static_cast<std::uint8_t>(value));
                continue;
            }
            const int lengthSymbol = ReadCode(in, dcl::LENGTH_STREAM_CODES, dcl::LENGTH_CODE_BITS);
            const auto s = static_cast<std::size_t>(lengthSymbol);
            if (lengthSymbol < 0 ||
                !in.Get(static_cast<unsigned>(dcl::LENGTH_EXTRA_BITS[s]), value)) {
                return ExplodeResult::EndInsideSymbol;
            }
            const int length = dcl::LENGTH_BASE[s] + static_cast<int>(value);
            if (length == EXPLODE_END_OF_STREAM) {
                return ExplodeResult::EndOfStream;
            }
            const unsigned lowBits =
                length == EXPLODE_MIN_MATCH ? dcl::SHORT_MATCH_DISTANCE_BITS : dictionary;
            const int distanceSymbol =
                ReadCode(in, dcl::DISTANCE_STREAM_CODES, dcl::DISTANCE_CODE_BITS);
            if (distanceSymbol < 0 || !in.Get(lowBits, value)) {
                return ExplodeResult::EndInsideSymbol;
            }
            AppendMatch(o.output,
                        ((static_cast<std::size_t>(distanceSymbol) << lowBits) | value) + 1,
                        length);
        }
    }
    ();
    o.position = in.Position();
    std::vector<Outcome> outcomes(1, o);
    for (std::size_t i = 0; i < limits.size(); ++i) {
        Outcome limited;
        limited.messages = o.messages;
        if (reachedAt[i] == NO_LIMIT) {
            limited = o;
        } else {
            limited.result = ExplodeResult::LimitReached;
            limited.output.assign(o.output.begin(),
                                  o.output.begin() + static_cast<std::ptrdiff_t>(limits[i]));
            limited.position = reachedAt[i];
        }
        outcomes.push_back(std::move(limited));
    }
    return outcomes;
}

// ---------------------------------------------------------------------------------------------
// The streams the decoder reads.

/// A read-only stream that cannot seek, as a pipe: ftell fails on it.
struct PipeSource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t done = 0;
};

ssize_t PipeRead(void* cookie, char* buffer, std::size_t size) {
    auto* source = static_cast<PipeSource*>(cookie);
    const std::size_t n = std::min(size, source->size - source->done);
    std::memcpy(buffer, source->data + source->done, n);
    source->done += n;
    return static_cast<ssize_t>(n);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenPipe(PipeSource& source) {
    const cookie_io_functions_t functions{PipeRead, nullptr, nullptr, nullptr};
    File f(fopencookie(&source, "rb", functions));
    Check(f != nullptr, "cannot open the pipe stream");
    return f;
}

struct Harness {
    fuzz::StdoutCapture capture;
    File seekable{std::tmpfile()};
    File written{std::tmpfile()};
    std::unique_ptr<std::uint8_t[]> block{new std::uint8_t[EXPLODE_BLOCK_LIMIT]};

    /// The seekable file holds the prefix and the stream, and stands at the stream's start.
    void Load(const std::uint8_t* data, std::size_t size) {
        Check(seekable && written, "cannot create the scratch files");
        std::FILE* f = seekable.get();
        Check(::ftruncate(::fileno(f), 0) == 0, "cannot empty the scratch file");
        std::rewind(f);
        const std::uint8_t prefix[PREFIX] = {0x00, 0x06, 0xFF};
        std::fwrite(prefix, 1, PREFIX, f);
        if (size > 0) {
            std::fwrite(data, 1, size, f);
        }
        Check(std::fflush(f) == 0, "cannot write the scratch file");
        std::fseek(f, static_cast<long>(PREFIX), SEEK_SET);
    }
};

Harness& TheHarness() {
    static Harness harness;
    return harness;
}

/// Where a stream stands: the bytes that remain must be exactly the stream's tail.
std::size_t PositionOf(std::FILE* f, const std::uint8_t* data, std::size_t size, const char* path) {
    const Bytes rest = fuzz::ReadRest(f);
    Check(rest.size() <= size, path, "more bytes left than the stream has");
    const std::size_t position = size - rest.size();
    Check(std::equal(rest.begin(), rest.end(), data + position), path,
          "the bytes left are not the stream's tail");
    return position;
}

Outcome DecodeBlockFrom(std::FILE* f, std::size_t limit) {
    Harness& h = TheHarness();
    Outcome o;
    std::size_t count = 0;
    {
        tcBitstream reader(f);
        tcExplodeDecoder decoder(&reader);
        o.result = decoder.DecodeBlock(h.block.get(), count, limit);
    }
    Check(count <= limit, "DecodeBlock: count over the limit");
    o.output.assign(h.block.get(), h.block.get() + count);
    o.messages = h.capture.Take();
    return o;
}

Outcome ExplodeStreamFrom(std::FILE* f) {
    Harness& h = TheHarness();
    std::FILE* out = h.written.get();
    Check(::ftruncate(::fileno(out), 0) == 0, "cannot empty the output file");
    std::rewind(out);
    Outcome o;
    std::uint64_t bytesWritten = 0;
    o.result = ExplodeStream(f, out, bytesWritten);
    o.messages = h.capture.Take();
    std::fflush(out);
    std::rewind(out);
    o.output = fuzz::ReadRest(out);
    Check(bytesWritten == o.output.size(), "ExplodeStream: bytesWritten is not what it wrote");
    return o;
}

/// DecodeBlock's steps one symbol at a time, as a caller that inspects the stream uses them.
Outcome SymbolsFrom(std::FILE* f) {
    Harness& h = TheHarness();
    Outcome o;
    {
        tcBitstream reader(f);
        tcExplodeDecoder decoder(&reader);
        o.result = decoder.HeaderResult();
        while (!IsHeaderFailure(o.result)) {
            const ExplodeSymbol s = decoder.ReadSymbol();
            if (s.kind == ExplodeSymbol::Kind::Literal) {
                o.output.push_back(s.literal);
                continue;
            }
            if (s.kind == ExplodeSymbol::Kind::Match) {
                Check(s.length >= EXPLODE_MIN_MATCH && s.length <= EXPLODE_MAX_MATCH &&
                          s.distance >= 0 && s.distance < decoder.WindowSize(),
                      "ReadSymbol: match outside the format's range");
                AppendMatch(o.output, static_cast<std::size_t>(s.distance) + 1, s.length);
                continue;
            }
            o.result = s.kind == ExplodeSymbol::Kind::EndOfStream  ? ExplodeResult::EndOfStream
                       : s.kind == ExplodeSymbol::Kind::EndOfInput ? ExplodeResult::EndOfInput
                                                                   : ExplodeResult::EndInsideSymbol;
            break;
        }
    }
    o.messages = h.capture.Take();
    return o;
}

void Compare(const char* path, const Outcome& got, const Outcome& want) {
    std::string detail = std::string(path) + ": result " + Name(got.result) + " (reference " +
                         Name(want.result) + "), " + std::to_string(got.output.size()) +
                         " bytes (reference " + std::to_string(want.output.size()) +
                         "), position " + std::to_string(got.position) + " (reference " +
                         std::to_string(want.position) + ")";
    Check(got.result == want.result, "result differs", detail);
    Check(got.output == want.output, "output differs", detail);
    Check(got.position == want.position, "stream position differs", detail);
    Check(got.messages == want.messages, "messages differ",
          detail + ": " + fuzz::Quote(got.messages) + " vs " + fuzz::Quote(want.messages));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness& h = TheHarness();
    const std::size_t smallLimit = size > 0 ? std::size_t{data[size - 1]} * 3 : 0;
    const std::vector<Outcome> want = Reference(data, size, {EXPLODE_BLOCK_LIMIT, smallLimit});
    const Outcome& wantAll = want[0];
    const Outcome& wantBlock = want[1];
    const Outcome& wantSmall = want[2];

    struct BlockRun {
        const char* path;
        bool pipe;
        std::size_t limit;
        const Outcome& want;
    };
    const BlockRun runs[] = {
        {"DecodeBlock, seekable file", false, EXPLODE_BLOCK_LIMIT, wantBlock},
        {"DecodeBlock, seekable file, small limit", false, smallLimit, wantSmall},
        {"DecodeBlock, pipe", true, EXPLODE_BLOCK_LIMIT, wantBlock},
        {"DecodeBlock, pipe, small limit", true, smallLimit, wantSmall},
    };
    for (const BlockRun& run : runs) {
        Outcome got;
        if (run.pipe) {
            PipeSource source{data, size};
            File f = OpenPipe(source);
            got = DecodeBlockFrom(f.get(), run.limit);
            got.position = PositionOf(f.get(), data, size, run.path);
        } else {
            h.Load(data, size);
            got = DecodeBlockFrom(h.seekable.get(), run.limit);
            Check(std::ftell(h.seekable.get()) >= static_cast<long>(PREFIX), run.path,
                  "the stream was put back before its start");
            got.position = static_cast<std::size_t>(std::ftell(h.seekable.get())) - PREFIX;
            Check(PositionOf(h.seekable.get(), data, size, run.path) == got.position, run.path,
                  "ftell and the bytes left disagree");
        }
        Compare(run.path, got, run.want);
    }

    h.Load(data, size);
    Outcome got = ExplodeStreamFrom(h.seekable.get());
    got.position = PositionOf(h.seekable.get(), data, size, "ExplodeStream, seekable file");
    Compare("ExplodeStream, seekable file", got, wantAll);

    {
        PipeSource source{data, size};
        File f = OpenPipe(source);
        got = ExplodeStreamFrom(f.get());
        got.position = PositionOf(f.get(), data, size, "ExplodeStream, pipe");
        Compare("ExplodeStream, pipe", got, wantAll);
    }

    h.Load(data, size);
    got = SymbolsFrom(h.seekable.get());
    got.position = PositionOf(h.seekable.get(), data, size, "ReadSymbol, seekable file");
    Compare("ReadSymbol, seekable file", got, wantAll);
    return 0;
}
