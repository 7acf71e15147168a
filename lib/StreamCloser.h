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

/// A new file that is to replace `destination`: written under a temporary name beside it
/// (crt::opentemp), put in its place in one step by Commit (crt::replacefile), and removed when
/// the scope ends without a successful Commit. The destination is untouched until Commit, and a
/// link at its name is replaced itself, never written through.
class tcReplacementFile {
public:
    /// Creates and opens the temporary file in `mode` ("wb", ...); Stream() is null on failure,
    /// with errno set.
    tcReplacementFile(const char* destination, const char* mode)
        : target(destination), stream(crt::opentemp(destination, mode, temporary)) {}
    ~tcReplacementFile() {
        if (stream != nullptr) {
            std::fclose(stream);
        }
        if (!temporary.empty()) {
            crt::remove(temporary.c_str());
        }
    }
    tcReplacementFile(const tcReplacementFile&) = delete;
    tcReplacementFile& operator=(const tcReplacementFile&) = delete;

    /// The open temporary file, or null when it could not be made or was closed.
    FILE* Stream() const { return stream; }

    /// Closes the temporary file. False, with errno set, when data it still held could not be
    /// written (a full disk shows here); the file is then removed when the scope ends.
    bool Close() {
        FILE* closing = stream;
        stream = nullptr;
        return closing != nullptr && std::fclose(closing) == 0;
    }

    /// Puts the closed temporary file in the destination's place. False, with errno set, when
    /// that fails; the temporary file is gone either way.
    bool Commit() {
        const std::string committing = std::move(temporary);
        temporary.clear();
        return !committing.empty() && crt::replacefile(committing.c_str(), target) == 0;
    }

private:
    const char* target;    ///< borrowed for the object's life
    std::string temporary; ///< host path of the file beside the destination; empty when gone
    FILE* stream;
};
