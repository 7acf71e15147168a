// Path names and binary integers over C run-time streams.
#include "lib/XB_Path.h"

#include "lib/XB_Err.h"
#include "lib/XB_File.h"
#include "lib/xb_str.h"
#include "platform/crt.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

/// The value of little-endian bytes read into a T (and the bytes to write for a T): the same on
/// a little-endian host, reversed on a big-endian one.
template <class T> T FromLittleEndian(T value) {
    // Decided at compile time: on a little-endian host the body is dropped and the value passes
    // through unchanged.
    if constexpr (std::endian::native == std::endian::big) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        // Stopping at half the size swaps each pair once; for four bytes, 0 goes with 3 and 1 with
        // 2. Running over the full size would swap them back.
        for (std::size_t i = 0; i < sizeof(T) / 2; ++i)
            std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
        std::memcpy(&value, bytes, sizeof(T));
    }
    return value;
}

/// Reads sizeof(*value) bytes straight into the caller's variable.
template <class T> bool ReadMachineOrder(FILE* stream, T* value, const char* message) {
    // An element size of 1 makes fread return a byte count, which the message needs. After a short
    // read the caller's variable may already hold some of the new bytes, so its value counts only
    // when the result is true.
    const std::size_t read = std::fread(value, 1, sizeof(T), stream);
    if (read != sizeof(T)) {
        g_errorRegistry.ReportEx(ERR_SYSTEM, errno, message, static_cast<unsigned>(read),
                                 static_cast<unsigned>(sizeof(T)));
        return false;
    }
    *value = FromLittleEndian(*value);
    return true;
}

// Puts the bytes in file order in a local copy, then writes them. True means that the stream
// accepted all of them; as streams buffer, a device error can still surface at a later flush or
// close.
template <class T> bool WriteMachineOrder(FILE* stream, T value, const char* message) {
    const T bytes = FromLittleEndian(value);
    const std::size_t written = std::fwrite(&bytes, 1, sizeof(T), stream);
    if (written != sizeof(T)) {
        g_errorRegistry.ReportEx(ERR_SYSTEM, errno, message, static_cast<unsigned>(written),
                                 static_cast<unsigned>(sizeof(T)));
        return false;
    }
    return true;
}

// The drive colon counts as well as the separator, so in "c:z.cfg" the name starts after the
// colon.
bool EndsPathPart(char c) {
    return c == PATH_SEPARATOR || c == ':';
}

} // namespace

bool ReadBinaryShort(FILE* stream, std::int16_t* value) {
    return ReadMachineOrder(stream, value,
                            "Error reading binary short integer value (read only %u of %u bytes)!");
}

bool ReadBinaryInt(FILE* stream, std::int32_t* value) {
    return ReadMachineOrder(stream, value,
                            "Error reading binary integer value (read only %u of %u bytes)!");
}

// Reads the same four bytes as ReadBinaryInt; only the text of the incident differs.
bool ReadBinaryLong(FILE* stream, std::int32_t* value) {
    return ReadMachineOrder(stream, value,
                            "Error reading binary long integer value (read only %u of %u bytes)!");
}

// Reads the most significant byte first, whatever the host's order. The bytes go through a local
// array, so a short read leaves *value untouched, unlike the little-endian readers.
bool ReadMotorolaLong(FILE* stream, std::int32_t* value) {
    unsigned char bytes[4];
    const std::size_t read = std::fread(bytes, 1, sizeof bytes, stream);
    if (read != sizeof bytes) {
        g_errorRegistry.ReportEx(ERR_SYSTEM, errno,
                                 "Error reading binary motorola long value (read only %u of %u "
                                 "bytes)!",
                                 static_cast<unsigned>(read), 4u);
        return false;
    }
    // Each byte is widened to an unsigned 32-bit value before shifting, so a first byte of 0x80 or
    // more doesn't run into the sign bit of an int. Bytes 00 00 01 02 give 0x0102, which is 258.
    const std::uint32_t bits = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                               (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
    *value = static_cast<std::int32_t>(bits);
    return true;
}

bool WriteBinaryShort(FILE* stream, std::int16_t value) {
    return WriteMachineOrder(stream, value,
                             "Error writing binary short integer to file (%u of %u bytes output)!");
}

bool WriteBinaryInt(FILE* stream, std::int32_t value) {
    return WriteMachineOrder(stream, value,
                             "Error writing binary integer to file (%u of %u bytes output)!");
}

bool WriteBinaryLong(FILE* stream, std::int32_t value) {
    return WriteMachineOrder(stream, value,
                             "Error writing binary long integer to file (%u of %u bytes output)!");
}

bool WriteMotorolaLong(FILE* stream, std::int32_t value) {
    // Shifting the unsigned form makes negative values come out as their two's complement bytes:
    // -2 is written as FF FF FF FE.
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(bits >> 24), static_cast<unsigned char>(bits >> 16),
        static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)};
    const std::size_t written = std::fwrite(bytes, 1, sizeof bytes, stream);
    if (written != sizeof bytes) {
        g_errorRegistry.ReportEx(
            ERR_SYSTEM, errno,
            "Error writing binary motorola long integer to file (%u of %u bytes output)!",
            static_cast<unsigned>(written), 4u);
        return false;
    }
    return true;
}

// Walks back from the end, so the last dot wins: "a.b.cfg" gives "cfg". Meeting a separator or
// colon first means that the name has no dot, so "c:\a.b\file" gives null rather than a piece of
// the directory name. A name ending in a dot gives an empty string, not null.
const char* FindExtension(const char* path) {
    for (const char* p = path + std::strlen(path); p != path;) {
        --p;
        if (EndsPathPart(*p))
            return nullptr;
        if (*p == '.')
            return p + 1;
    }
    return nullptr;
}

char* FindExtension(char* path) {
    // The cast only takes off the const added for the call; the result points into the caller's
    // own writable text.
    return const_cast<char*>(FindExtension(static_cast<const char*>(path)));
}

// Moves the start forward past every separator or colon, ending after the last one: offset 10 in
// "c:\halven\z.cfg". Without any the whole text is the name, and after a trailing separator the
// result is an empty string, never null.
const char* FindFileName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (EndsPathPart(*p))
            name = p + 1;
    }
    return name;
}

char* FindFileName(char* path) {
    return const_cast<char*>(FindFileName(static_cast<const char*>(path)));
}

// The extension is compared without its dot, because FindExtension points after it: "z.CFG"
// matches "cfg" but not ".cfg". Case is ignored, and a name without a dot matches nothing, not
// even an empty extension.
bool HasExtension(const char* path, const char* extension) {
    const char* found = FindExtension(path);
    return found != nullptr && crt::stricmp(found, extension) == 0;
}

bool HasAnyExtension(const char* path) {
    return FindExtension(path) != nullptr;
}

// Tests for the same two characters as EndsPathPart, so a change to one has to be made in the
// other.
bool HasPathPart(const char* text) {
    return std::strchr(text, PATH_SEPARATOR) != nullptr || std::strchr(text, ':') != nullptr;
}

bool HasWildcard(const char* text) {
    return std::strchr(text, '*') != nullptr || std::strchr(text, '?') != nullptr;
}

char* RemoveExtension(char* path) {
    // FindExtension returns the position after the dot, so index -1 is the dot itself and "z.cfg"
    // is cut to "z". Without an extension the path stays as it is.
    if (char* extension = FindExtension(path))
        extension[-1] = '\0';
    return path;
}

// Works in the destination, which needs maxLength + 1 bytes. With maxLength 12, "z.cfg" and "bak"
// go through "z" and "z." to "z.bak"; ".bak" gives the same, as its own dot is used. An empty
// extension leaves "z.".
char* ChangeExtension(char* destination, const char* path, const char* extension,
                      unsigned maxLength) {
    CopyString(destination, path, maxLength);
    RemoveExtension(destination);
    std::size_t length = std::strlen(destination);
    if (extension[0] != '.' && length < maxLength) {
        destination[length++] = '.';
        destination[length] = '\0';
    }
    // strncat appends at most the given number of characters and then a terminator, so the limit
    // is the room left, not the buffer size. An extension that doesn't fit is cut; with no room
    // left nothing is added.
    std::strncat(destination, extension, maxLength - length);
    return destination;
}

char* CopyTerminatedPath(char* destination, const char* path, unsigned maxLength) {
    CopyString(destination, path, maxLength);
    // TerminatePath may add one character and knows no limit, so it runs only while there is room.
    // A path that fills all maxLength characters is therefore left without an added separator.
    if (std::strlen(destination) < maxLength)
        TerminatePath(destination);
    return destination;
}

char* ExtractFileName(char* destination, const char* path, unsigned maxLength) {
    return CopyString(destination, FindFileName(path), maxLength);
}

char* ExtractDirectory(char* destination, const char* path, unsigned maxLength) {
    // Measured on the whole path, so that a cut copy stays a prefix of the directory.
    const std::size_t directoryLength = static_cast<std::size_t>(FindFileName(path) - path);
    // The smaller of the two lengths limits the copy. For "c:\halven\z.cfg" the directory part is
    // 10 characters: maxLength 80 passes 10 and keeps "c:\halven\", while maxLength 5 passes 5.
    CopyString(destination, path,
               directoryLength < maxLength ? static_cast<unsigned>(directoryLength) : maxLength);
    // The directory part normally ends in its separator already, and TerminatePath then adds
    // nothing. A copy cut at maxLength has no room for one and is returned as it is.
    if (std::strlen(destination) < maxLength)
        TerminatePath(destination);
    return destination;
}
