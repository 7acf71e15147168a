// crt::fopen: streams over DOS paths, with DOS text mode (CR LF line ends) as a real FILE*.
#include "platform/crt.h"
#include "platform/posix/cd_image.h"
#include "platform/posix/host.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crt {
namespace {

struct tcMode {
    std::string hostMode; ///< the mode for the byte stream underneath: "rb", "w+b", ... with 'e'
    std::string textMode; ///< the mode for the translating stream: "r", "w+", ...
    bool binary = false;
};

bool ParseMode(const char* mode, tcMode& out) {
    if (!mode || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a'))
        return false;
    bool plus = false;
    for (const char* c = mode + 1; *c; ++c) {
        if (*c == '+')
            plus = true;
        else if (*c == 'b')
            out.binary = true;
        else if (*c == 't')
            out.binary = false;
    }
    out.textMode = std::string(1, mode[0]) + (plus ? "+" : "");
    // 'e': no stream of ours leaks into the programs the installer starts.
    out.hostMode = out.textMode + "be";
    return true;
}

// Text streams: the translating stream is unbuffered, so that every byte the caller has taken
// or given has passed through these functions and the position glibc reports for ftell is the
// byte stream's own position in the file.
ssize_t ReadText(void* cookie, char* buffer, size_t size) {
    FILE* file = static_cast<FILE*>(cookie);
    size_t done = 0;
    while (done < size) {
        int c = std::getc(file);
        if (c == EOF)
            break;
        if (c == '\r') {
            const int next = std::getc(file);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                std::ungetc(next, file);
        }
        buffer[done++] = static_cast<char>(c);
    }
    if (done == 0 && std::ferror(file))
        return -1;
    return static_cast<ssize_t>(done);
}

ssize_t WriteText(void* cookie, const char* buffer, size_t size) {
    FILE* file = static_cast<FILE*>(cookie);
    for (size_t i = 0; i < size; ++i) {
        if (buffer[i] == '\n' && std::putc('\r', file) == EOF)
            return i == 0 ? -1 : static_cast<ssize_t>(i);
        if (std::putc(buffer[i], file) == EOF)
            return i == 0 ? -1 : static_cast<ssize_t>(i);
    }
    // The outer stream is unbuffered so that positions stay file bytes; pass each write
    // through at once, so that a flush reaches the file and a full disk is seen there.
    if (std::fflush(file) != 0)
        return -1;
    return static_cast<ssize_t>(size);
}

int SeekText(void* cookie, off64_t* position, int whence) {
    FILE* file = static_cast<FILE*>(cookie);
    if (fseeko(file, *position, whence) != 0)
        return -1;
    const off_t now = ftello(file);
    if (now < 0)
        return -1;
    *position = now;
    return 0;
}

int CloseText(void* cookie) {
    return std::fclose(static_cast<FILE*>(cookie)) == 0 ? 0 : -1;
}

// The stream the caller gets for a byte stream opened in the mode parsed: the byte stream itself
// in binary mode, else the translating stream over it. On failure the byte stream is closed.
FILE* StreamInMode(FILE* file, const tcMode& parsed) {
    if (!file || parsed.binary)
        return file;
    const cookie_io_functions_t functions{ReadText, WriteText, SeekText, CloseText};
    FILE* text = fopencookie(file, parsed.textMode.c_str(), functions);
    if (!text) {
        const int error = errno;
        std::fclose(file);
        errno = error;
        return nullptr;
    }
    std::setvbuf(text, nullptr, _IONBF, 0);
    return text;
}

// Opens as fopen would for the mode letter ('r', 'w', 'a') and '+', but with O_NONBLOCK, so
// that a FIFO nobody writes (or reads) cannot hold the open for ever; the flag is then cleared,
// so reads and writes wait for data as on any stream. A descriptor, or -1 with errno.
int OpenWithoutWaiting(const std::string& hostPath, char kind, const tcMode& parsed) {
    const bool plus = parsed.textMode.size() > 1;
    int flags = O_CLOEXEC | O_NONBLOCK | (plus ? O_RDWR : (kind == 'r' ? O_RDONLY : O_WRONLY));
    if (kind == 'w')
        flags |= O_CREAT | O_TRUNC;
    else if (kind == 'a')
        flags |= O_CREAT | O_APPEND;
    const int descriptor = ::open(hostPath.c_str(), flags, 0666);
    if (descriptor < 0)
        return -1;
    // F_SETFL takes only the status flags (O_APPEND among them) and leaves the rest.
    if (::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

// The stream over a descriptor just opened in the mode parsed; on failure it is closed.
FILE* StreamOver(int descriptor, const tcMode& parsed) {
    FILE* file = ::fdopen(descriptor, parsed.hostMode.c_str());
    if (!file) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return nullptr;
    }
    return StreamInMode(file, parsed);
}

} // namespace

FILE* fopen(const char* path, const char* mode) {
    tcMode parsed;
    if (!path || !path[0] || !ParseMode(mode, parsed)) {
        errno = (path && !path[0]) ? ENOENT : EINVAL;
        return nullptr;
    }
    // A file read by the name as written needs no lookup: where that name exists, it is what
    // the resolution would find. Only where it is missing is the name looked up.
    if (mode[0] == 'r') {
        std::string asGiven;
        if (host::MapAsGiven(path, asGiven) == 0 && !cdimage::OnImage(asGiven)) {
            const int descriptor = OpenWithoutWaiting(asGiven, 'r', parsed);
            if (descriptor >= 0)
                return StreamOver(descriptor, parsed);
            if (errno != ENOENT)
                return nullptr;
        }
    }
    host::tcResolved resolved;
    if (const int error = host::Resolve(path, resolved)) {
        errno = error;
        return nullptr;
    }
    if (cdimage::OnImage(resolved.host))
        return StreamInMode(
            cdimage::OpenOnImage(resolved.host, mode[0] != 'r' || parsed.textMode.size() > 1),
            parsed);
    const int descriptor = OpenWithoutWaiting(resolved.host, mode[0], parsed);
    if (descriptor < 0)
        return nullptr;
    if (mode[0] != 'r' && resolved.parentStamp.valid)
        host::NoteCreated(resolved);
    return StreamOver(descriptor, parsed);
}

std::int64_t filelengthi64(FILE* stream) {
    if (const std::int64_t imageLength = cdimage::ImageStreamLength(stream); imageLength >= 0)
        return imageLength;
    const int descriptor = stream ? ::fileno(stream) : -1;
    if (descriptor < 0) {
        errno = EBADF;
        return -1;
    }
    struct stat info;
    if (::fstat(descriptor, &info) != 0)
        return -1;
    if (!S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : ESPIPE;
        return -1;
    }
    return static_cast<std::int64_t>(info.st_size);
}

} // namespace crt

namespace host {

FILE* OpenDescriptorStream(int descriptor, const char* mode) {
    crt::tcMode parsed;
    FILE* file = nullptr;
    if (!crt::ParseMode(mode, parsed))
        errno = EINVAL;
    else
        file = ::fdopen(descriptor, parsed.hostMode.c_str());
    if (!file) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return nullptr;
    }
    return crt::StreamInMode(file, parsed);
}

} // namespace host
