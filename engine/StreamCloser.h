// Closes a C stream on every path out of the scope that opened it.
#pragma once

#include <cstdio>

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
