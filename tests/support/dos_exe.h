// Tiny DOS programs the tests write: an MZ executable around a COM program's code, and the DOS
// program the Windows suites' stand-in DOSBox (tests/windows/child/dosbox_standin.cpp) plays.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

/// A DOS EXE (an "MZ" header of 32 bytes, no relocations) around a COM program's code: the
/// program starts with its data segment at the PSP, so the COM code's offsets still hold.
inline std::string DosExe(const std::string& com) {
    const std::size_t total = 32 + com.size();
    std::string header(32, '\0');
    const auto put = [&header](std::size_t at, unsigned value) {
        header[at] = static_cast<char>(value & 0xFF);
        header[at + 1] = static_cast<char>(value >> 8);
    };
    header[0] = 'M';
    header[1] = 'Z';
    put(2, static_cast<unsigned>(total % 512));
    put(4, static_cast<unsigned>((total + 511) / 512));
    put(8, 2);       // header paragraphs
    put(10, 0x10);   // extra paragraphs at least
    put(12, 0xFFFF); // extra paragraphs at most
    put(16, 0x100);  // SP
    put(24, 0x1C);   // relocation table
    return header + com;
}

/// A DOS program that the stand-in DOSBox plays step by step: an EXE that ends at once with exit
/// code 0 (mov ah,4Ch; mov al,0; int 21h), then its steps after a "#standin" line (note, write,
/// mkdir, sleep, wait, exit; see the stand-in).
inline std::string DosStandIn(const std::vector<std::string>& steps) {
    std::string text = DosExe(std::string("\xB4\x4C\xB0\x00\xCD\x21", 6)) + "\n#standin\n";
    for (const std::string& step : steps) {
        text += step + "\n";
    }
    return text;
}

} // namespace testsupport
