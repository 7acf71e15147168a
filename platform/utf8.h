// UTF-8 validation: names bound for launchers and messages must be valid UTF-8.
#pragma once

#include <cstddef>
#include <string_view>

namespace utf8 {

/// The length of the valid UTF-8 sequence at text[at] (1 to 4), or 0 when the bytes there are
/// none: a stray continuation byte, a cut sequence, an overlong form, a surrogate, a code point
/// above U+10FFFF, or at at or past the end.
std::size_t SequenceLength(std::string_view text, std::size_t at);

/// Whether the whole text is valid UTF-8 (the empty text is).
bool IsValid(std::string_view text);

} // namespace utf8
