// Clicks, keys, boxes, pixels and screenshots on real windows, for the Win32 GUI tests.
#include "win32_driver.h"

#include <windows.h>

#include <commctrl.h>

#include <array>
#include <cstdio>
#include <memory>

namespace gui::win32 {

namespace {

HWND H(tWindow window) {
    return static_cast<HWND>(window);
}

// Passing -1 as the source length makes the API count the terminator too, so a length of 1 means
// empty text and 0 means failure; both give an empty string.
std::string Narrow(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) {
        return {};
    }
    std::string narrow(static_cast<size_t>(length - 1), '\0');
    // Writes the terminator as well, which lands on the string's own closing null, so the buffer
    // size passed is one more than size().
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

std::wstring Widen(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    // A failed conversion reports 0, which is clamped here so the subtraction can't wrap to a huge
    // size; the result is then an empty string.
    std::wstring wide(static_cast<size_t>(length > 0 ? length - 1 : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
    return wide;
}

// State of the single ticker: StartTicking and StopTicking set the function and timer id, and
// OnTimer reads them on the thread whose message loop dispatches the timer.
std::function<void()> g_tick;
UINT_PTR g_timer = 0;
bool g_ticking = false;

void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (g_ticking || !g_tick) {
        return; // a step that runs a loop of its own is not entered again
    }
    g_ticking = true;
    // Runs a copy, because the tick may call StopTicking or StartTicking, which would replace
    // g_tick and destroy the function while it is still executing.
    const std::function<void()> tick = g_tick;
    tick();
    g_ticking = false;
}

// ---- A PNG writer: deflate with the fixed codes, and matches one pixel back only, which is
// what the flat areas of a screenshot need. ----

std::uint32_t Crc32(const std::uint8_t* data, size_t size) {
    // Built once, on the first call: entry n is the remainder of the single byte n, worked through
    // bit by bit, so the loop below can take a whole byte per step.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            entries[n] = c;
        }
        return entries;
    }();
    // PNG's CRC starts with all bits set and is inverted at the end; readers reject a chunk whose
    // sum leaves out either step.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

void PutBig32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Writes length, type, data and checksum in that order. The length counts the data alone, while
// the checksum covers type and data, which is why those two are joined in body first. The type
// must have four characters.
void PutChunk(std::vector<std::uint8_t>& out, const char* type,
              const std::vector<std::uint8_t>& data) {
    PutBig32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutBig32(out, Crc32(body.data(), body.size()));
}

/// Bits in deflate's order: values low bit first, Huffman codes high bit first.
class tcBitWriter {
public:
    // Keeps a reference, so the vector must outlive the writer, and nobody else may append to it
    // between the first bit and Flush.
    explicit tcBitWriter(std::vector<std::uint8_t>& out) : m_out(out) {}
    void Value(std::uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i) {
            Bit((value >> i) & 1);
        }
    }
    void Code(std::uint32_t code, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            Bit((code >> i) & 1);
        }
    }
    // Pads a partly filled byte with zero bits at the top and does nothing on a byte boundary.
    // Must be called after the last bit, or up to seven bits are lost. Clearing m_byte matters
    // because Bit only ever ORs into it.
    void Flush() {
        if (m_count != 0) {
            m_out.push_back(m_byte);
            m_byte = 0;
            m_count = 0;
        }
    }

private:
    void Bit(std::uint32_t bit) {
        m_byte = static_cast<std::uint8_t>(m_byte | (bit << m_count));
        if (++m_count == 8) {
            Flush();
        }
    }
    std::vector<std::uint8_t>& m_out;
    std::uint8_t m_byte = 0;
    int m_count = 0;
};

/// A literal or length symbol (0 to 287) in the fixed code.
void FixedSymbol(tcBitWriter& bits, int symbol) {
    if (symbol < 144) {
        bits.Code(0x30 + symbol, 8);
    } else if (symbol < 256) {
        bits.Code(0x190 + symbol - 144, 9);
    } else if (symbol < 280) {
        bits.Code(symbol - 256, 7);
    } else {
        bits.Code(0xC0 + symbol - 280, 8);
    }
}

/// A match of length 3 to 258 at distance 3 (one RGB pixel back).
void FixedMatch(tcBitWriter& bits, int length) {
    static constexpr int BASES[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr int EXTRA[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    // Searches down from the longest base for the last one that does not exceed the length; a
    // length under 3 would run off the front of the table. Length 20 stops at code 12 (base 19),
    // so it is sent as symbol 269 with the remainder 1 in two extra bits.
    int code = 28;
    while (BASES[code] > length) {
        --code;
    }
    FixedSymbol(bits, 257 + code);
    bits.Value(static_cast<std::uint32_t>(length - BASES[code]), EXTRA[code]);
    bits.Code(2, 5); // distance code 2: distance 3, no extra bits
}

// Wraps one deflate block as a zlib stream: two header bytes, the block, then the Adler-32 sum of
// the uncompressed data. Empty input still gives a valid stream with just the end symbol.
std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out = {0x78, 0x01};
    tcBitWriter bits(out);
    bits.Value(1, 1); // the last block
    bits.Value(1, 2); // fixed codes
    size_t at = 0;
    while (at < data.size()) {
        size_t length = 0;
        // The match may run into the bytes it is producing, since it compares with data three
        // back, not with a finished copy. Ten equal bytes become three literals and one match of
        // length 7. The cap of 258 is the longest length deflate can express.
        while (at >= 3 && at + length < data.size() && length < 258 &&
               data[at + length] == data[at + length - 3]) {
            ++length;
        }
        if (length >= 3) {
            FixedMatch(bits, static_cast<int>(length));
            at += length;
        } else {
            FixedSymbol(bits, data[at]);
            ++at;
        }
    }
    FixedSymbol(bits, 256);
    // The checksum starts on a whole byte, so the pending bits have to go out before it.
    bits.Flush();
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    // Adler-32: a is 1 plus the sum of the bytes, b the sum of all the values of a, both modulo
    // 65521. The bytes 1 and 2 give a = 4 and b = 6, stored as 0x00060004.
    for (std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBig32(out, (b << 16) | a);
    return out;
}

// Expects height rows, each a filter byte followed by width * 3 colour bytes; the sizes are not
// checked against the data.
std::vector<std::uint8_t> Png(int width, int height, const std::vector<std::uint8_t>& rgbRows) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutBig32(header, static_cast<std::uint32_t>(width));
    PutBig32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB, no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", Deflate(rgbRows));
    PutChunk(png, "IEND", {});
    return png;
}

} // namespace

void* FrameIcon(tWindow window, bool big) {
    return reinterpret_cast<void*>(
        SendMessageW(H(window), WM_GETICON, big ? ICON_BIG : ICON_SMALL, 0));
}

std::string ClassName(tWindow window) {
    wchar_t name[64] = {};
    GetClassNameW(H(window), name, 64);
    return Narrow(name);
}

tWindow Owner(tWindow window) {
    return GetWindow(H(window), GW_OWNER);
}

// Measures the rectangle the window's text would take when wrapped at its present client width, so
// a caller can compare it with the real client area. At most 1023 characters are measured.
tcBox TextNeeds(tWindow window) {
    RECT client{};
    GetClientRect(H(window), &client);
    wchar_t text[1024] = {};
    GetWindowTextW(H(window), text, 1024);
    HDC dc = GetDC(H(window));
    // A DC from GetDC starts with the system's default font, so the control's own font has to be
    // selected or the measured size would belong to other text.
    HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(H(window), WM_GETFONT, 0, 0)));
    RECT needed = {0, 0, client.right, 0};
    // DT_CALCRECT draws nothing: it grows the bottom to fit the wrapped lines, and the right edge
    // too if one word is wider than the client area.
    DrawTextW(dc, text, -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
    SelectObject(dc, old);
    ReleaseDC(H(window), dc);
    return {needed.left, needed.top, needed.right, needed.bottom};
}

void* Font(tWindow window) {
    return reinterpret_cast<void*>(SendMessageW(H(window), WM_GETFONT, 0, 0));
}

int ScreenDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

tWindow FocusWindow() {
    return GetFocus();
}

// Posted rather than sent, so the call returns at once even if the click opens a modal box.
// Nothing happens until messages are dispatched, for instance by Pump.
void Click(tWindow button) {
    PostMessageW(H(button), BM_CLICK, 0, 0);
}

void PressKey(tWindow window, unsigned virtualKey) {
    // Bits 16 to 23 of lParam carry the scan code and the low word the repeat count. The release
    // also sets bits 30 and 31, for a key that was down and is going up: scan code 0x1C gives
    // 0x001C0001 and then 0xC01C0001.
    const UINT scan = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
    PostMessageW(H(window), WM_KEYDOWN, virtualKey, 1 | (static_cast<LPARAM>(scan) << 16));
    PostMessageW(H(window), WM_KEYUP, virtualKey,
                 1 | (static_cast<LPARAM>(scan) << 16) | (LPARAM{3} << 30));
}

void PostSysCommand(tWindow window, unsigned command) {
    PostMessageW(H(window), WM_SYSCOMMAND, command, 0);
}

std::string SystemMenuItem(tWindow window, unsigned id) {
    // FALSE asks for the window's current menu; TRUE would reset it to the default and discard the
    // changes a test wants to see.
    HMENU menu = GetSystemMenu(H(window), FALSE);
    wchar_t text[128] = {};
    if (menu == nullptr || GetMenuStringW(menu, id, text, 128, MF_BYCOMMAND) <= 0) {
        return {};
    }
    return Narrow(text);
}

tWindow FindMessageBox(const std::string& caption) {
    // #32770 is the system's window class for dialogs, message boxes included. The search covers
    // top-level windows of the whole desktop, not just this process.
    HWND box = FindWindowW(L"#32770", Widen(caption).c_str());
    return box != nullptr && IsWindowVisible(box) ? box : nullptr;
}

namespace {
// Returning TRUE carries on the enumeration and FALSE ends it, so the first visible dialog that
// IsOurDialog does not claim is the one reported through found.
BOOL CALLBACK FindOtherDialog(HWND window, LPARAM found) {
    if (!IsWindowVisible(window) || ClassName(window) != "#32770" ||
        ui::native::IsOurDialog(window)) {
        return TRUE;
    }
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}
} // namespace

std::string AnyMessageBoxCaption() {
    HWND found = nullptr;
    // Looks only at windows of the calling thread, so it has to be called on the thread that shows
    // the box, such as from a tick while the box runs its own loop.
    EnumThreadWindows(GetCurrentThreadId(), FindOtherDialog, reinterpret_cast<LPARAM>(&found));
    return found != nullptr ? ui::native::WindowText(found) : std::string();
}

std::string MessageBoxText(tWindow box) {
    // The message is the box's static text without an icon (the icon is a static too).
    for (HWND child = GetWindow(H(box), GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t text[1024] = {};
        if (ClassName(child) == "Static" && GetWindowTextW(child, text, 1024) > 0) {
            return Narrow(text);
        }
    }
    return {};
}

tWindow DialogItem(tWindow dialog, int id) {
    return GetDlgItem(H(dialog), id);
}

namespace {
struct tcWatch {
    UINT message;
    std::function<void(std::uintptr_t)> seen;
};

LRESULT CALLBACK Watcher(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                         DWORD_PTR data) {
    auto* watch = reinterpret_cast<tcWatch*>(data);
    // The window handles the message first, so seen observes the state after it has taken effect.
    const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
    if (message == watch->message) {
        watch->seen(wParam);
    }
    // WM_NCDESTROY is the last message a window gets, so the watch is freed here, after any call
    // to seen for this same message.
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, Watcher, id);
        delete watch;
    }
    return result;
}
} // namespace

void WatchMessage(tWindow window, unsigned message, std::function<void(std::uintptr_t)> seen) {
    // A subclass is identified by its procedure and id together. A fresh id for each watch lets
    // several sit on one window; a repeated id would only replace the data of the earlier one.
    static UINT_PTR serial = 0;
    auto* watch = new tcWatch{message, std::move(seen)};
    // On success the watch belongs to Watcher, which deletes it with the window; on failure it is
    // still owned here.
    if (SetWindowSubclass(H(window), Watcher, ++serial, reinterpret_cast<DWORD_PTR>(watch)) ==
        FALSE) {
        delete watch;
    }
}

void Repaint(tWindow window) {
    // RDW_UPDATENOW paints before the call returns, so PixelAt can read the new picture straight
    // afterwards.
    RedrawWindow(H(window), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// Takes client coordinates and returns a COLORREF, with red in the low byte: red 255, green 128,
// blue 0 reads as 0x000080FF. A point outside the clipping area gives CLR_INVALID.
std::uint32_t PixelAt(tWindow window, int x, int y) {
    HDC dc = GetDC(H(window));
    const COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(H(window), dc);
    return colour;
}

void StartTicking(int milliseconds, std::function<void()> tick) {
    StopTicking();
    g_tick = std::move(tick);
    // Without a window the system picks the timer id, so it must be kept for KillTimer. The ticks
    // arrive through any message loop on this thread, a modal box's own loop included.
    g_timer = SetTimer(nullptr, 0, static_cast<UINT>(milliseconds), OnTimer);
}

void StopTicking() {
    if (g_timer != 0) {
        KillTimer(nullptr, g_timer);
        g_timer = 0;
    }
    // A timer message may still be queued after KillTimer; with the function cleared, OnTimer
    // ignores it.
    g_tick = nullptr;
}

namespace {
BOOL CALLBACK CollectShown(HWND window, LPARAM data) {
    if (IsWindowVisible(window) &&
        GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
    }
    return TRUE;
}
} // namespace

bool SaveScreen(const std::string& path) {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    if (width <= 0 || height <= 0) {
        return false;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the bitmap top-down, so row y starts at y * width * 4, and 32-bit
    // pixels need no padding at the end of a row.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (bitmap == nullptr) {
        DeleteDC(memory);
        return false;
    }
    // The windows as they have drawn themselves, bottom to top: each window's own surface (what
    // the X server shows may lag behind it), its frame and children included.
    HGDIOBJ old = SelectObject(memory, bitmap);
    const RECT all = {0, 0, width, height};
    FillRect(memory, &all, GetSysColorBrush(COLOR_DESKTOP));
    std::vector<HWND> shown;
    EnumWindows(CollectShown, reinterpret_cast<LPARAM>(&shown));
    // EnumWindows lists from the top of the z-order down, so going backwards lets upper windows
    // cover lower ones.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        RECT area{};
        GetWindowRect(*it, &area);
        HDC source = GetWindowDC(*it);
        BitBlt(memory, area.left, area.top, area.right - area.left, area.bottom - area.top, source,
               0, 0, SRCCOPY);
        ReleaseDC(*it, source);
    }
    // GDI may batch its drawing; the flush makes sure it has reached the bitmap's memory before
    // the pixels are read directly.
    GdiFlush();
    SelectObject(memory, old);
    DeleteDC(memory);
    const auto* pixels = static_cast<const std::uint8_t*>(bits);
    std::vector<std::uint8_t> rows;
    rows.reserve(static_cast<size_t>((width * 3 + 1) * height));
    for (int y = 0; y < height; ++y) {
        rows.push_back(0); // filter: none
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* pixel = pixels + (static_cast<size_t>(y) * width + x) * 4;
            // The bitmap stores blue, green, red and an unused byte, while PNG wants red first.
            rows.insert(rows.end(), {pixel[2], pixel[1], pixel[0]});
        }
    }
    // The pixel memory belongs to the bitmap, so it can go only once the rows have been copied.
    DeleteObject(bitmap);
    const std::vector<std::uint8_t> png = Png(width, height, rows);
    std::unique_ptr<FILE, int (*)(FILE*)> file(_wfopen(Widen(path).c_str(), L"wb"), fclose);
    return file && std::fwrite(png.data(), 1, png.size(), file.get()) == png.size();
}

// The colour has the same layout as the result of PixelAt: 0x000080FF writes the bytes FF 80 00
// for each pixel.
bool WriteSolidPng(const std::string& path, int width, int height, std::uint32_t colour) {
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < height; ++y) {
        rows.push_back(0); // filter: none
        for (int x = 0; x < width; ++x) {
            rows.insert(rows.end(), {static_cast<std::uint8_t>(colour & 0xFF),
                                     static_cast<std::uint8_t>((colour >> 8) & 0xFF),
                                     static_cast<std::uint8_t>((colour >> 16) & 0xFF)});
        }
    }
    const std::vector<std::uint8_t> png = Png(width, height, rows);
    std::unique_ptr<FILE, int (*)(FILE*)> file(_wfopen(Widen(path).c_str(), L"wb"), fclose);
    return file && std::fwrite(png.data(), 1, png.size(), file.get()) == png.size();
}

// Starts the program named by the first argument and blocks until it ends, returning its exit
// code, or -1 if it could not be started. No messages are dispatched meanwhile, so ticks do not
// run.
int RunToEnd(const std::vector<std::string>& arguments) {
    std::wstring line;
    for (const std::string& argument : arguments) {
        // Each argument is put in quotes so that spaces stay inside it: the arguments a b and c
        // become "a b" "c".
        line += (line.empty() ? L"\"" : L" \"") + Widen(argument) + L"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may modify the command line it is given, so it gets the string's own writable
    // buffer.
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process) == FALSE) {
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

// Handles what is already queued at least once, even for 0 milliseconds, then goes on until the
// time is up.
void Pump(int milliseconds) {
    const DWORD until = GetTickCount() + static_cast<DWORD>(milliseconds);
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
            // Gives the top-level window the first go at Tab, arrows, Enter and Escape, as a
            // dialog's own loop would. A true result means the message has been dealt with and
            // must not be dispatched again.
            if (root != nullptr && IsDialogMessageW(root, &message)) {
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Sleeps until input arrives, but for 10 ms at most, so the deadline is checked regularly
        // without a busy loop.
        MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    } while (static_cast<LONG>(until - GetTickCount()) > 0);
}

} // namespace gui::win32
