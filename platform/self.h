// The running program itself: its own executable, replacing it by another, its terminal.
#pragma once

#include <cstddef>

namespace crt {

/// True when the stream with that descriptor (0, 1, 2) is shown on a terminal.
bool isatty(int fd);

/// Replaces the running program by the program at path (a host path), with argv (null-ended,
/// argv[0] first) and the current environment. Returns only on failure: -1 with errno set.
int execv(const char* path, const char* const* argv);

} // namespace crt

namespace win32 {

/// The host path of the running executable into buffer (size bytes, terminator included).
/// The number of characters written; 0 when it is not known or does not fit (errno set).
unsigned GetModuleFileNameA(void* module, char* buffer, unsigned size);

} // namespace win32
