// Tests of the system's diagnostics services: last error, error texts, memory, exit, boxes.
#include "platform/system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Compares the system services with what the C library and the process itself report: the last
// error is errno under another name, error texts are those of strerror, and the memory figures
// must react to a real allocation. Message boxes go through a function that can be replaced for
// the whole process, so the test that swaps it also puts it back. The exit calls run in child
// processes, where only exit code and standard error can be seen.
TEST(SystemLastError, IsErrno) {
    errno = ENOENT;
    EXPECT_EQ(win32::GetLastError(), static_cast<win32::DWORD>(ENOENT));
    win32::SetLastError(EACCES);
    EXPECT_EQ(errno, EACCES);
}

TEST(SystemErrorTexts, EveryNumberBelowTheCountHasATextAndNoneOutside) {
    const int count = crt::sys_nerr();
    ASSERT_GT(count, ERANGE); // the C standard's own numbers are all known
    for (int number = 0; number < count; ++number)
        EXPECT_NE(crt::sys_errlist(number), nullptr) << number;
    EXPECT_STREQ(crt::sys_errlist(ENOENT), std::strerror(ENOENT));
    // Tries both edges, -1 and count itself, as well as numbers further out.
    for (int outside : {-1, count, count + 1, 1 << 20})
        EXPECT_EQ(crt::sys_errlist(outside), nullptr) << outside;
}

TEST(SystemFormatMessage, GivesTheSystemTextWithItsLineBreakOrNothing) {
    const win32::DWORD flags =
        win32::FORMAT_MESSAGE_FROM_SYSTEM | win32::FORMAT_MESSAGE_IGNORE_INSERTS;
    char buffer[512];
    const std::string expected = std::string(std::strerror(EACCES)) + "\r\n";
    // The answer counts the characters written without the ending zero, so it equals the length of
    // the text and its line break.
    EXPECT_EQ(win32::FormatMessageA(flags, nullptr, EACCES, win32::LANG_USER_DEFAULT, buffer,
                                    sizeof buffer, nullptr),
              expected.size());
    EXPECT_EQ(buffer, expected);

    struct Case {
        const char* what;
        win32::DWORD flags;
        win32::DWORD code;
        win32::DWORD size;
    };
    // The last case offers exactly the text's length, which is one byte short because the ending
    // zero needs room too. The negative code arrives as a huge unsigned number and must not find a
    // text.
    const Case failures[] = {
        {"unknown code", flags, 100000, sizeof buffer},
        {"negative code", flags, static_cast<win32::DWORD>(-1), sizeof buffer},
        {"no system flag", win32::FORMAT_MESSAGE_IGNORE_INSERTS, EACCES, sizeof buffer},
        {"buffer too small", flags, EACCES, static_cast<win32::DWORD>(expected.size())},
    };
    for (const Case& c : failures) {
        // Old content shows that a failure empties the buffer instead of leaving it alone.
        std::strcpy(buffer, "stale");
        EXPECT_EQ(win32::FormatMessageA(c.flags, nullptr, c.code, win32::LANG_USER_DEFAULT, buffer,
                                        c.size, nullptr),
                  0u)
            << c.what;
        EXPECT_STREQ(buffer, "") << c.what;
        // Never the host's own "Unknown error N" text.
        EXPECT_EQ(std::strstr(buffer, "Unknown error"), nullptr) << c.what;
    }
}

TEST(SystemMemoryStatus, VirtualFiguresDescribeTheProcessAddressSpace) {
    win32::MEMORYSTATUS before;
    win32::GlobalMemoryStatus(&before);
    EXPECT_EQ(before.dwLength, sizeof(win32::MEMORYSTATUS));
    EXPECT_GT(before.dwTotalVirtual, 0u);
    EXPECT_LE(before.dwAvailVirtual, before.dwTotalVirtual);
    EXPECT_GT(before.dwTotalPhys, 0u);

    // Mapping 256 MiB lowers what is available by about as much; the total stays.
    constexpr std::size_t BLOCK = std::size_t{256} << 20;
    // The bytes are not initialised, so the block takes address space but hardly any physical
    // memory; that is why only the virtual figures are compared.
    std::unique_ptr<char[]> block(new char[BLOCK]);
    block[0] = 1;
    win32::MEMORYSTATUS after;
    win32::GlobalMemoryStatus(&after);
    EXPECT_EQ(after.dwTotalVirtual, before.dwTotalVirtual);
    // Asks for a fall of at least 128 MiB, half the block, so that other mappings coming or going
    // in between do not upset the test.
    EXPECT_LE(after.dwAvailVirtual + BLOCK / 2, before.dwAvailVirtual);
}

// Lets the test see that the replacement ran once, and that it no longer runs after the default is
// back.
int g_boxCalls = 0;
int AnswerNo(win32::HWND, win32::LPCSTR, win32::LPCSTR, win32::UINT) {
    ++g_boxCalls;
    return win32::IDNO;
}

TEST(SystemMessageBox, DefaultWritesCaptionAndTextToStandardErrorAndAnswersOk) {
    CaptureStderr();
    const int answer = win32::MessageBoxA(nullptr, "Line one\r\nline two", "File Error",
                                          win32::MB_OK | win32::MB_ICONERROR);
    // The text's own \r\n passes through unchanged; only the caption, a colon and a final line
    // feed are added.
    EXPECT_EQ(GetCapturedStderr(), "File Error: Line one\r\nline two\n");
    EXPECT_EQ(answer, win32::IDOK);
}

TEST(SystemMessageBox, DisplayFunctionCanBeReplacedAndRestored) {
    g_boxCalls = 0;
    const win32::MessageBoxFunction original = win32::SetMessageBoxFunction(AnswerNo);
    EXPECT_EQ(win32::MessageBoxA(nullptr, "Cancel?", "Cancel Setup?", win32::MB_YESNO),
              win32::IDNO);
    EXPECT_EQ(g_boxCalls, 1);
    // Setting null brings the default back, and the answer is the function that was in place until
    // now.
    EXPECT_EQ(win32::SetMessageBoxFunction(nullptr), AnswerNo);

    CaptureStderr();
    EXPECT_EQ(win32::MessageBoxA(nullptr, "t", "c", win32::MB_OK), win32::IDOK);
    EXPECT_EQ(GetCapturedStderr(), "c: t\n");
    EXPECT_EQ(g_boxCalls, 1);
    win32::SetMessageBoxFunction(original);
}

void SayExitHandlerRan() {
    std::fputs("exit handler ran\n", stderr);
}

// EXPECT_EXIT runs its block in a child process, so neither the exit nor the registered handler
// touches the test program.
TEST(SystemProcessExit, ExitRunsExitHandlersAndImmediateExitDoesNot) {
    EXPECT_EXIT(
        {
            std::atexit(SayExitHandlerRan);
            crt::exit(3);
        },
        testing::ExitedWithCode(3), "exit handler ran");
    // The pattern is anchored at both ends, so a handler's line after "before" would fail it.
    // Standard error is not buffered, so "before" gets out although _exit flushes nothing.
    EXPECT_EXIT(
        {
            std::atexit(SayExitHandlerRan);
            std::fputs("before\n", stderr);
            crt::_exit(4);
        },
        testing::ExitedWithCode(4), "^before\n$");
}

} // namespace
