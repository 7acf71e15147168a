// Closes a C stream on every path out of the scope that opened it, and writes a file beside its
// destination so that only a complete copy ever takes the destination's place.
#pragma once

#include <cstdio>
#include <string>

#include "platform/crt.h"

/// Owns one open stream and closes it when the scope ends, unless Close was called first.
class tcStreamCloser {
public:
    explicit tcStreamCloser(FILE* owned) : stream(owned) {}
    ~tcStreamCloser() {
        if (stream != nullptr) {
            std::fclose(stream);
        }
    }
    tcStreamCloser(const tcStreamCloser&) = delete;
    tcStreamCloser& operator=(const tcStreamCloser&) = delete;

    /// Closes now. False when the stream reports an error on closing (data it still held could
    /// not be written), or when it was already closed.
    bool Close() {
        FILE* closing = stream;
        stream = nullptr;
        return closing != nullptr && std::fclose(closing) == 0;
    }

private:
    FILE* stream;
};

/// A new file that is to replace `destination`: written without a name or under a temporary one
/// beside it (crt::opentempstream), put in its place in one step by Commit (crt::committemp),
/// and gone when the scope ends without a successful Commit. The destination is untouched until
/// Commit, and a link at its name is replaced itself, never written through.
class tcReplacementFile {
public:
    /// Creates and opens the new file in `mode` ("wb", ...); Stream() is null on failure, with
    /// errno set.
    tcReplacementFile(const char* destination, const char* mode)
        : target(destination), stream(crt::opentempstream(destination, mode, temporary)) {}
    ~tcReplacementFile() {
        if (stream != nullptr) {
            std::fclose(stream); // a file without a name goes with its stream
        }
        if (!temporary.empty()) {
            crt::remove(temporary.c_str());
        }
    }
    tcReplacementFile(const tcReplacementFile&) = delete;
    tcReplacementFile& operator=(const tcReplacementFile&) = delete;

    /// The open new file, or null when it could not be made or was committed.
    FILE* Stream() const { return stream; }

    /// Writes out what the stream still holds. False, with errno set, when that cannot be
    /// written (a full disk shows here); the file is then dropped when the scope ends.
    bool Flush() { return stream != nullptr && std::fflush(stream) == 0; }

    /// Puts the new file in the destination's place and closes it. False, with errno set, when
    /// that fails; the new file is gone either way.
    bool Commit() {
        FILE* committing = stream;
        stream = nullptr;
        const std::string named = std::move(temporary);
        temporary.clear();
        return committing != nullptr &&
               crt::committemp(committing, named.c_str(), target.c_str()) == 0;
    }

private:
    std::string target;    ///< the destination's path
    std::string temporary; ///< host path of a named file beside the destination; else empty
    FILE* stream;
};
