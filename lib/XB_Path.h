// Path names taken apart and rebuilt, and binary integers read from and written to streams.
#ifndef HM_LIB_XB_PATH_H
#define HM_LIB_XB_PATH_H

#include <cstdint>
#include <cstdio>

// Binary integers. Each reader reads exactly its width with one fread and each writer writes it
// with one fwrite. A short transfer records ERR_SYSTEM (sub-code errno) with the number of bytes
// moved and the width, and gives false. Machine order is little-endian whatever the host; the
// machine-order readers read straight into `*value`, so a short read can leave it partly
// overwritten. Motorola order is most significant byte first.

/// 2 bytes, machine order. "Error reading binary short integer value (read only %u of %u bytes)!"
bool ReadBinaryShort(FILE* stream, std::int16_t* value);
/// 4 bytes, machine order. "Error reading binary integer value (read only %u of %u bytes)!"
bool ReadBinaryInt(FILE* stream, std::int32_t* value);
/// 4 bytes, machine order.
/// "Error reading binary long integer value (read only %u of %u bytes)!"
bool ReadBinaryLong(FILE* stream, std::int32_t* value);
/// 4 bytes, most significant first; `*value` changes only on success.
/// "Error reading binary motorola long value (read only %u of %u bytes)!"
bool ReadMotorolaLong(FILE* stream, std::int32_t* value);

/// 2 bytes, machine order.
/// "Error writing binary short integer to file (%u of %u bytes output)!"
bool WriteBinaryShort(FILE* stream, std::int16_t value);
/// 4 bytes, machine order. "Error writing binary integer to file (%u of %u bytes output)!"
bool WriteBinaryInt(FILE* stream, std::int32_t value);
/// 4 bytes, machine order. "Error writing binary long integer to file (%u of %u bytes output)!"
bool WriteBinaryLong(FILE* stream, std::int32_t value);
/// 4 bytes, bits 31..24 first.
/// "Error writing binary motorola long integer to file (%u of %u bytes output)!"
bool WriteMotorolaLong(FILE* stream, std::int32_t value);

// Path names. The final component ends at the last PATH_SEPARATOR or the colon of a drive. These
// helpers record nothing and cannot fail; the caller guarantees the room in every destination,
// which for a maximum length N holds N + 1 bytes.

/// The text after the last dot of the final component ("gz" for "a\b.tar.gz"), or null when the
/// final component has no dot ("c:\dir.d\file").
const char* FindExtension(const char* path);
char* FindExtension(char* path);

/// The final component: the text after the last separator or colon, or the whole path. A
/// terminated path gives its end, an empty name.
const char* FindFileName(const char* path);
char* FindFileName(char* path);

/// True when the final component's extension equals `extension` (given without its dot) without
/// regard to case.
bool HasExtension(const char* path, const char* extension);

/// True when the final component has an extension (a dot).
bool HasAnyExtension(const char* path);

/// True when `text` contains PATH_SEPARATOR or a colon.
bool HasPathPart(const char* text);

/// True when `text` contains '*' or '?'.
bool HasWildcard(const char* text);

/// Cuts the extension and its dot off the final component, if it has one. Returns `path`.
char* RemoveExtension(char* path);

/// At most `maxLength` characters of `path` with its extension replaced by `extension` (with or
/// without its leading dot). Returns `destination`.
char* ChangeExtension(char* destination, const char* path, const char* extension,
                      unsigned maxLength);

/// At most `maxLength` characters of `path`, terminated with PATH_SEPARATOR when there is room.
/// Returns `destination`.
char* CopyTerminatedPath(char* destination, const char* path, unsigned maxLength);

/// At most `maxLength` characters of the final component of `path`. Returns `destination`.
char* ExtractFileName(char* destination, const char* path, unsigned maxLength);

/// At most `maxLength` characters of the directory part of `path` (everything before the final
/// component, keeping its separator or colon), terminated with PATH_SEPARATOR when there is room.
/// A bare file name gives the separator alone. Returns `destination`.
char* ExtractDirectory(char* destination, const char* path, unsigned maxLength);

#endif
