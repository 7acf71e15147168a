// Real Win32 dialogs from the templates: DLGTEMPLATE in memory, the dialog procedure, GDI
// pictures and drawing, message boxes, the folder browser and the message pump.
// resources/Resources.h comes before <windows.h>: it names constants that the system defines
// as macros with the same values.
#include "platform/ui/win32/Win32Native.h"

#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>
#include <wincodec.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <map>
#include <tuple>
#include <utility>

namespace ui::native {

namespace {

// The layer's CTLCOLOR_ kinds follow the order of the WM_CTLCOLOR messages.
constexpr unsigned CTLCOLOR_DLG_KIND = WM_CTLCOLORDLG - WM_CTLCOLORMSGBOX;

// Window properties that mark our dialogs and keep a dialog's focus while it is inactive.
constexpr const wchar_t* DIALOG_PROPERTY = L"HMInstall.Dialog";
constexpr const wchar_t* FOCUS_PROPERTY = L"HMInstall.Focus";
// Static texts of a template, fitted to their box whenever their text changes.
constexpr const wchar_t* FITTED_PROPERTY = L"HMInstall.Fitted";

// Widths a static text is narrowed to when it does not fit its box, in per cent of the dialog
// font's: from the condensed dialog face (a stretch of 87) down to a stretch of 70, as the Qt
// backend narrows.
constexpr int NARROWED_WIDTHS[] = {94, 90, 85, 80};

// Picture controls keep their resource in GWLP_USERDATA: the identifier, and this bit when the
// template asks for a sunken edge.
constexpr LONG_PTR PICTURE_SUNKEN = 0x10000;
constexpr int PICTURE_EDGE = 2; ///< pixels a sunken edge adds to the picture's size
constexpr int ICON_SIZE = 32;
constexpr int SMALL_ICON_SIZE = 16;

// Dialog template item classes by atom.
constexpr WORD BUTTON_ATOM = 0x0080;
constexpr WORD EDIT_ATOM = 0x0081;
constexpr WORD STATIC_ATOM = 0x0082;

// The look of the drawn pictures, the colours of the program's artwork.
constexpr COLORREF GREEN_DARK = RGB(0, 64, 0);
constexpr COLORREF GREEN_LIGHT = RGB(24, 112, 40);
constexpr COLORREF GREEN_HILLS = RGB(0, 40, 0);
constexpr COLORREF GOLD = RGB(232, 200, 96);
constexpr COLORREF GOLD_DARK = RGB(150, 110, 30);
constexpr COLORREF CAPTION_LIGHT = RGB(220, 230, 210);
constexpr COLORREF ICON_KEY = RGB(255, 0, 255); ///< transparent pixels of a drawn icon

tcEventSink* g_sink = nullptr;

/// The paint in progress: the drawing calls of the layer go to its context.
struct tcPaint {
    HWND window = nullptr;
    HDC dc = nullptr;
};
tcPaint g_paint;

HWND ToHwnd(tWindow window) {
    return static_cast<HWND>(window);
}

std::wstring Widen(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string Narrow(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

HBRUSH SolidBrush(COLORREF colour) {
    // A handful of colours in the whole program: each brush is made once and kept.
    static std::map<COLORREF, HBRUSH> brushes;
    HBRUSH& brush = brushes[colour];
    if (brush == nullptr) {
        brush = CreateSolidBrush(colour);
    }
    return brush;
}

HFONT Font(std::wstring_view face, int pixelHeight, int weight, DWORD quality) {
    static std::map<std::tuple<std::wstring, int, int, DWORD>, HFONT> fonts;
    HFONT& font = fonts[{std::wstring(face), pixelHeight, weight, quality}];
    if (font == nullptr) {
        font = CreateFontW(pixelHeight, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, quality,
                           DEFAULT_PITCH | FF_DONTCARE, std::wstring(face).c_str());
    }
    return font;
}

int CALLBACK NoteFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool IsFaceInstalled(std::wstring_view face) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    face.copy(wanted.lfFaceName, LF_FACESIZE - 1);
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &wanted, NoteFace, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

/// The faces that stand in for a classic face a system lacks (Wine without its own fonts, say),
/// in order of preference: twins of its metrics first. The classic dialog face has 6 x 13 base
/// units at 8 points and 96 dots an inch, as DejaVu Sans Condensed has; the font mapper would
/// take the wider DejaVu Sans, and the pages would grow wider than their banner and clip their
/// texts.
std::vector<std::wstring_view> StandInsFor(std::wstring_view face) {
    const auto is = [face](std::wstring_view name) {
        return face.size() == name.size() &&
               CompareStringOrdinal(face.data(), static_cast<int>(face.size()), name.data(),
                                    static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
    };
    if (is(L"MS Sans Serif") || is(L"MS Shell Dlg") || is(L"System")) {
        return {L"Microsoft Sans Serif", L"DejaVu Sans Condensed", L"DejaVu Sans"};
    }
    if (is(L"Arial")) {
        return {L"Liberation Sans", L"Arimo", L"DejaVu Sans"};
    }
    if (is(L"Times New Roman")) {
        return {L"Liberation Serif", L"DejaVu Serif"};
    }
    return {};
}

/// The face the system draws a template's or a drawing's face with: the face itself when it is
/// installed, else the first installed of its stand-ins, else the face as it is (the font
/// mapper's choice). Looked up once per face.
std::string InstalledFace(std::string_view face) {
    static std::map<std::string, std::string, std::less<>> chosen;
    if (const auto it = chosen.find(face); it != chosen.end()) {
        return it->second;
    }
    const std::wstring wide = Widen(face);
    std::string installed(face);
    if (!IsFaceInstalled(wide)) {
        for (const std::wstring_view candidate : StandInsFor(wide)) {
            if (IsFaceInstalled(candidate)) {
                installed = Narrow(candidate);
                break;
            }
        }
    }
    chosen.emplace(std::string(face), installed);
    return installed;
}

/// The serif face of the artwork (see InstalledFace).
const std::wstring& SerifFace() {
    static const std::wstring face = Widen(InstalledFace("Times New Roman"));
    return face;
}

/// A point font as the dialog manager makes it: the height is the point size at the screen's
/// logical resolution, as a character height (negative).
HFONT PointFont(std::string_view face, int pointTenths) {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return Font(Widen(InstalledFace(face)), -MulDiv(pointTenths, dpi, 720), FW_NORMAL,
                DEFAULT_QUALITY);
}

// ---- The in-memory dialog template. ----

class tcTemplateWriter {
public:
    void Word(WORD value) { Append(&value, sizeof value); }
    void Dword(DWORD value) { Append(&value, sizeof value); }
    void Short(short value) { Append(&value, sizeof value); }
    void String(std::string_view text) {
        const std::wstring wide = Widen(text);
        Append(wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    }
    void WideString(const wchar_t* text) {
        Append(text, (std::wcslen(text) + 1) * sizeof(wchar_t));
    }
    void AlignDword() {
        while (m_bytes.size() % 4 != 0) {
            m_bytes.push_back(0);
        }
    }
    std::vector<std::uint8_t> Take() { return std::move(m_bytes); }

private:
    void Append(const void* data, size_t size) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), bytes, bytes + size);
    }
    std::vector<std::uint8_t> m_bytes;
};

/// The window style of a template control: child, visible, the template bits, and the class
/// bits of its kind.
DWORD ControlStyle(const ControlTemplate& control) {
    DWORD style = WS_CHILD | WS_VISIBLE | (control.style & ~static_cast<DWORD>(WS_VISIBLE));
    switch (control.kind) {
    case ControlKind::Text:
        style |= SS_LEFT;
        break;
    case ControlKind::Bitmap:
    case ControlKind::Icon:
        // Drawn by the dialog procedure, which draws the sunken edge too.
        style = (style & ~static_cast<DWORD>(SS_SUNKEN)) | SS_OWNERDRAW;
        break;
    case ControlKind::GroupBox:
        style |= BS_GROUPBOX;
        break;
    case ControlKind::PushButton:
    case ControlKind::CheckBox:
        break; // BS_DEFPUSHBUTTON and BS_AUTOCHECKBOX come with the template
    case ControlKind::Edit:
        style |= ES_LEFT;
        break;
    case ControlKind::Progress:
        break;
    }
    return style;
}

void WriteControlClass(tcTemplateWriter& writer, ControlKind kind) {
    switch (kind) {
    case ControlKind::Text:
    case ControlKind::Bitmap:
    case ControlKind::Icon:
        writer.Word(0xFFFF);
        writer.Word(STATIC_ATOM);
        return;
    case ControlKind::GroupBox:
    case ControlKind::PushButton:
    case ControlKind::CheckBox:
        writer.Word(0xFFFF);
        writer.Word(BUTTON_ATOM);
        return;
    case ControlKind::Edit:
        writer.Word(0xFFFF);
        writer.Word(EDIT_ATOM);
        return;
    case ControlKind::Progress:
        writer.WideString(PROGRESS_CLASSW);
        return;
    }
}

// ---- Pictures. ----

void FillRectColour(HDC dc, const RECT& area, COLORREF colour) {
    FillRect(dc, &area, SolidBrush(colour));
}

/// The program's title in gold with a shadow, in a bold serif of pixelSize.
void DrawTitleText(HDC dc, RECT area, const std::wstring& text, int pixelSize, UINT format,
                   DWORD quality) {
    HGDIOBJ old = SelectObject(dc, Font(SerifFace(), -pixelSize, FW_BOLD, quality));
    SetBkMode(dc, TRANSPARENT);
    RECT shadow = area;
    OffsetRect(&shadow, 2, 2);
    SetTextColor(dc, RGB(0, 0, 0));
    ::DrawTextW(dc, text.c_str(), -1, &shadow, format | DT_SINGLELINE | DT_NOPREFIX);
    SetTextColor(dc, GOLD);
    ::DrawTextW(dc, text.c_str(), -1, &area, format | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
}

/// Rolling hills along the bottom of area, height pixels high at most.
void DrawHills(HDC dc, const RECT& area, double height) {
    constexpr int STEPS = 48;
    std::vector<POINT> points;
    points.push_back({area.left, area.bottom});
    const double width = area.right - area.left;
    for (int i = 0; i <= STEPS; ++i) {
        const double wave = 0.5 + 0.3 * std::sin(i * 0.45) + 0.2 * std::sin(i * 1.3 + 1.0);
        points.push_back({area.left + static_cast<LONG>(width * i / STEPS),
                          area.bottom - static_cast<LONG>(height * wave)});
    }
    points.push_back({area.right, area.bottom});
    HGDIOBJ oldBrush = SelectObject(dc, SolidBrush(GREEN_HILLS));
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    Polygon(dc, points.data(), static_cast<int>(points.size()));
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
}

/// One channel of a horizontal blend from one colour to another, at step of steps.
BYTE Blend(BYTE from, BYTE to, int step, int steps) {
    return static_cast<BYTE>(from + (to - from) * step / std::max(1, steps));
}

void DrawBanner(HDC dc, const RECT& area, const ImageResource& image) {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    for (int x = 0; x < width; ++x) {
        const RECT column = {area.left + x, area.top, area.left + x + 1, area.bottom};
        FillRectColour(dc, column,
                       RGB(Blend(GetRValue(GREEN_DARK), GetRValue(GREEN_LIGHT), x, width),
                           Blend(GetGValue(GREEN_DARK), GetGValue(GREEN_LIGHT), x, width),
                           Blend(GetBValue(GREEN_DARK), GetBValue(GREEN_LIGHT), x, width)));
    }
    DrawHills(dc, area, height * 0.45);
    RECT line = {area.left, area.bottom - 2, area.right, area.bottom};
    FillRectColour(dc, line, GOLD_DARK);
    RECT title = {area.left + 16, area.top, area.right - 16, area.bottom - height / 6};
    DrawTitleText(dc, title, Widen(image.title), std::max(8, height * 2 / 5), DT_LEFT | DT_VCENTER,
                  ANTIALIASED_QUALITY);
    HGDIOBJ old = SelectObject(dc, Font(Widen(InstalledFace("Arial")), -std::max(6, height / 6),
                                        FW_NORMAL, ANTIALIASED_QUALITY));
    SetTextColor(dc, CAPTION_LIGHT);
    RECT caption = {area.left + 16, area.top, area.right - 16, area.bottom - 4};
    const std::wstring subtitle = Widen(image.subtitle);
    ::DrawTextW(dc, subtitle.c_str(), -1, &caption,
                DT_RIGHT | DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
}

/// The shield with its letter, over whatever area holds (the icon's transparent parts).
void DrawIconArt(HDC dc, const RECT& area, const std::wstring& letter, DWORD quality) {
    const double w = area.right - area.left;
    const double h = area.bottom - area.top;
    const auto at = [&](double x, double y) {
        return POINT{area.left + static_cast<LONG>(w * x), area.top + static_cast<LONG>(h * y)};
    };
    // The outline of the shield: a flat top, straight sides, curved to the point.
    const POINT shield[] = {at(0.5, 0.03),  at(0.94, 0.18), at(0.93, 0.42), at(0.86, 0.62),
                            at(0.72, 0.82), at(0.5, 0.97),  at(0.28, 0.82), at(0.14, 0.62),
                            at(0.07, 0.42), at(0.06, 0.18)};
    HPEN pen = CreatePen(PS_SOLID, std::max(1, static_cast<int>(w / 16)), GOLD);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, SolidBrush(GREEN_LIGHT));
    Polygon(dc, shield, static_cast<int>(std::size(shield)));
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    HGDIOBJ oldFont = SelectObject(
        dc, Font(SerifFace(), -std::max(6, static_cast<int>(h * 3 / 5)), FW_BOLD, quality));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GOLD);
    RECT text = {area.left, area.top + static_cast<LONG>(h * 0.05), area.right,
                 area.top + static_cast<LONG>(h * 0.85)};
    ::DrawTextW(dc, letter.c_str(), -1, &text,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, oldFont);
}

// ---- Image files that stand in for the drawn pictures. ----

// Declared by <wincodec.h> for linking with the codecs' import library; the component system
// finds them by value.
constexpr GUID WIC_FACTORY_CLASS = {
    0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
constexpr GUID PIXELS_32_BGRA = {
    0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0f}};

/// Releases a component-system interface at the end of the scope.
template <class T> class tcReleaser {
public:
    ~tcReleaser() {
        if (pointer != nullptr) {
            pointer->Release();
        }
    }
    T* pointer = nullptr;
};

/// "<id>.png" in the folder the image variable names, else in images\ beside the program;
/// empty when neither has one.
std::wstring ImageFile(int id) {
    std::vector<std::wstring> folders;
    const std::wstring variable = Widen(IMAGE_FOLDER_VARIABLE);
    wchar_t named[MAX_PATH] = {};
    if (const DWORD length = GetEnvironmentVariableW(variable.c_str(), named, MAX_PATH);
        length > 0 && length < MAX_PATH) {
        folders.emplace_back(named);
    }
    wchar_t program[MAX_PATH] = {};
    if (const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
        length > 0 && length < MAX_PATH) {
        std::wstring folder(program, length);
        folder.erase(folder.find_last_of(L"\\/") + 1);
        folders.push_back(folder + L"images");
    }
    for (const std::wstring& folder : folders) {
        const std::wstring file = folder + L"\\" + std::to_wstring(id) + L".png";
        const DWORD attributes = GetFileAttributesW(file.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return file;
        }
    }
    return {};
}

/// The pixels (0xAARRGGBB, alpha not premultiplied) of the image file scaled to width x height,
/// read by the system's codecs; empty when it cannot be read.
std::vector<DWORD> ReadImageFile(const std::wstring& file, int width, int height) {
    tcReleaser<IWICImagingFactory> factory;
    tcReleaser<IWICBitmapDecoder> decoder;
    tcReleaser<IWICBitmapFrameDecode> frame;
    tcReleaser<IWICBitmapScaler> scaler;
    tcReleaser<IWICFormatConverter> converter;
    std::vector<DWORD> pixels(static_cast<size_t>(width) * height);
    const UINT stride = static_cast<UINT>(width) * 4;
    if (FAILED(CoCreateInstance(WIC_FACTORY_CLASS, nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IWICImagingFactory),
                                reinterpret_cast<void**>(&factory.pointer))) ||
        FAILED(factory.pointer->CreateDecoderFromFilename(file.c_str(), nullptr, GENERIC_READ,
                                                          WICDecodeMetadataCacheOnDemand,
                                                          &decoder.pointer)) ||
        FAILED(decoder.pointer->GetFrame(0, &frame.pointer)) ||
        FAILED(factory.pointer->CreateBitmapScaler(&scaler.pointer)) ||
        FAILED(scaler.pointer->Initialize(frame.pointer, static_cast<UINT>(width),
                                          static_cast<UINT>(height),
                                          WICBitmapInterpolationModeFant)) ||
        FAILED(factory.pointer->CreateFormatConverter(&converter.pointer)) ||
        FAILED(converter.pointer->Initialize(scaler.pointer, PIXELS_32_BGRA,
                                             WICBitmapDitherTypeNone, nullptr, 0,
                                             WICBitmapPaletteTypeCustom)) ||
        FAILED(converter.pointer->CopyPixels(nullptr, stride, stride * static_cast<UINT>(height),
                                             reinterpret_cast<BYTE*>(pixels.data())))) {
        return {};
    }
    return pixels;
}

/// The image file's pixels for a picture at a size; empty without a readable file. A file once
/// read is kept; a missing one is looked for again at the next paint.
const std::vector<DWORD>& FilePixels(int id, int width, int height) {
    static std::map<std::tuple<int, int, int>, std::vector<DWORD>> read;
    static const std::vector<DWORD> none;
    const std::tuple<int, int, int> key{id, width, height};
    if (auto it = read.find(key); it != read.end()) {
        return it->second;
    }
    const std::wstring file = ImageFile(id);
    if (file.empty()) {
        return none;
    }
    std::vector<DWORD> pixels = ReadImageFile(file, width, height);
    if (pixels.empty()) {
        return none;
    }
    return read[key] = std::move(pixels);
}

/// A 32-bit top-down DIB section of width x height; bits receives its pixels.
HBITMAP PixelBitmap(int width, int height, void** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    return bitmap;
}

/// Draws the image file of a picture at (x, y), blended over background. False without one.
bool DrawImageFile(HDC dc, int x, int y, int id, int width, int height, COLORREF background) {
    const std::vector<DWORD>& pixels = FilePixels(id, width, height);
    void* bits = nullptr;
    HBITMAP bitmap = pixels.empty() ? nullptr : PixelBitmap(width, height, &bits);
    if (bitmap == nullptr) {
        return false;
    }
    auto* out = static_cast<DWORD*>(bits);
    const DWORD back[3] = {GetBValue(background), GetGValue(background), GetRValue(background)};
    for (size_t i = 0; i < pixels.size(); ++i) {
        const DWORD alpha = pixels[i] >> 24;
        DWORD blended = 0;
        for (int channel = 0; channel < 3; ++channel) {
            const DWORD value = (pixels[i] >> (8 * channel)) & 0xFF;
            blended |= ((value * alpha + back[channel] * (255 - alpha)) / 255) << (8 * channel);
        }
        out[i] = blended;
    }
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(dc, x, y, width, height, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
    return true;
}

/// Bytes in a row of a monochrome mask size pixels wide: its rows are WORD-aligned.
int MaskRowBytes(int size) {
    return ((size + 15) / 16) * 2;
}

/// An icon of colour (size x size pixels with alpha) over mask (a set bit is transparent);
/// deletes colour.
HICON MaskedIcon(HBITMAP colour, int size, const std::vector<BYTE>& mask) {
    HBITMAP maskBitmap = CreateBitmap(size, size, 1, 1, mask.data());
    ICONINFO iconInfo{};
    iconInfo.fIcon = TRUE;
    iconInfo.hbmColor = colour;
    iconInfo.hbmMask = maskBitmap;
    HICON icon = CreateIconIndirect(&iconInfo);
    DeleteObject(maskBitmap);
    DeleteObject(colour);
    return icon;
}

/// An icon resource at size x size, drawn once: colour with alpha, and its mask.
HICON ResourceIcon(const ImageResource& image, int size) {
    static std::map<std::pair<int, int>, HICON> icons;
    HICON& icon = icons[{image.id, size}];
    if (icon != nullptr) {
        return icon;
    }
    if (const std::vector<DWORD>& file = FilePixels(image.id, size, size); !file.empty()) {
        void* bits = nullptr;
        HBITMAP colour = PixelBitmap(size, size, &bits);
        if (colour != nullptr) {
            std::copy(file.begin(), file.end(), static_cast<DWORD*>(bits));
            icon = MaskedIcon(colour, size,
                              std::vector<BYTE>(static_cast<size_t>(MaskRowBytes(size) * size), 0));
            return icon;
        }
    }
    void* bits = nullptr;
    HBITMAP colour = PixelBitmap(size, size, &bits);
    if (colour == nullptr) {
        return nullptr;
    }
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, colour);
    const RECT area = {0, 0, size, size};
    FillRectColour(memory, area, ICON_KEY);
    // No smoothing: a blended edge would mix in the key colour.
    DrawIconArt(memory, area, Widen(image.title), NONANTIALIASED_QUALITY);
    GdiFlush();
    SelectObject(memory, old);
    DeleteDC(memory);

    // A DIB pixel is 0x00RRGGBB; the key becomes transparent, the rest opaque.
    auto* pixels = static_cast<DWORD*>(bits);
    const DWORD key =
        (GetRValue(ICON_KEY) << 16) | (GetGValue(ICON_KEY) << 8) | GetBValue(ICON_KEY);
    const int rowBytes = MaskRowBytes(size);
    std::vector<BYTE> mask(static_cast<size_t>(rowBytes * size), 0);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            DWORD& pixel = pixels[y * size + x];
            if ((pixel & 0xFFFFFF) == key) {
                pixel = 0;
                mask[static_cast<size_t>(y * rowBytes + x / 8)] |=
                    static_cast<BYTE>(0x80 >> (x % 8));
            } else {
                pixel |= 0xFF000000;
            }
        }
    }
    icon = MaskedIcon(colour, size, mask);
    return icon;
}

COLORREF DialogColour(HWND dialog) {
    std::uint32_t colour = 0;
    if (g_sink != nullptr && g_sink->OnBackground(dialog, nullptr, CTLCOLOR_DLG_KIND, colour)) {
        return colour;
    }
    return GetSysColor(COLOR_3DFACE);
}

/// The drawing of a picture with its top left corner at area's.
void DrawArt(HDC dc, const RECT& area, const ImageResource& image) {
    switch (image.art) {
    case ImageArt::Emblem:
        DrawIconEx(dc, area.left, area.top, ResourceIcon(image, ICON_SIZE), ICON_SIZE, ICON_SIZE, 0,
                   nullptr, DI_NORMAL);
        return;
    case ImageArt::Title: {
        RECT title = {area.left + 2, area.top, area.left + image.width - 2,
                      area.top + image.height};
        DrawTitleText(dc, title, Widen(image.title), std::max(8, image.height * 7 / 10),
                      DT_LEFT | DT_VCENTER, ANTIALIASED_QUALITY);
        return;
    }
    case ImageArt::Banner: {
        RECT banner = {area.left, area.top, area.left + image.width, area.top + image.height};
        DrawBanner(dc, banner, image);
        return;
    }
    }
}

/// WM_DRAWITEM of a picture control: its picture over the dialog's colour, and its edge.
void DrawPicture(HWND dialog, const DRAWITEMSTRUCT& item) {
    const LONG_PTR data = GetWindowLongPtrW(item.hwndItem, GWLP_USERDATA);
    const int id = static_cast<int>(data & 0xFFFF);
    RECT area = item.rcItem;
    FillRectColour(item.hDC, area, DialogColour(dialog));
    if ((data & PICTURE_SUNKEN) != 0) {
        DrawEdge(item.hDC, &area, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    }
    const ImageResource* image = FindImageResource(id);
    if (image == nullptr) {
        return;
    }
    const int width = image->isIcon ? ICON_SIZE : image->width;
    const int height = image->isIcon ? ICON_SIZE : image->height;
    const int saved = SaveDC(item.hDC);
    IntersectClipRect(item.hDC, area.left, area.top, area.right, area.bottom);
    // An image file stands in for the drawing.
    if (!DrawImageFile(item.hDC, area.left, area.top, id, width, height, DialogColour(dialog))) {
        DrawArt(item.hDC, area, *image);
    }
    RestoreDC(item.hDC, saved);
}

/// A picture control takes the size of its picture and of its edge, whatever the template says.
void FitPicture(HWND control, const ControlTemplate& item) {
    const ImageResource* image = FindImageResource(item.imageId);
    const bool sunken = (item.style & SS_SUNKEN) != 0;
    SetWindowLongPtrW(control, GWLP_USERDATA,
                      (item.imageId & 0xFFFF) | (sunken ? PICTURE_SUNKEN : 0));
    if (image == nullptr) {
        return;
    }
    const int edge = sunken ? PICTURE_EDGE : 0;
    const int cx = image->isIcon ? ICON_SIZE : image->width;
    const int cy = image->isIcon ? ICON_SIZE : image->height;
    SetWindowPos(control, nullptr, 0, 0, cx + edge, cy + edge,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- Static texts. ----

/// The dialog font at percent of its average character width, made once.
HFONT NarrowedFont(HFONT font, int percent) {
    static std::map<std::pair<HFONT, int>, HFONT> narrowed;
    HFONT& made = narrowed[{font, percent}];
    if (made != nullptr) {
        return made;
    }
    LOGFONTW shape{};
    GetObjectW(font, sizeof shape, &shape);
    HDC screen = GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(screen, &metrics);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    shape.lfWidth = std::max<LONG>(1, MulDiv(metrics.tmAveCharWidth, percent, 100));
    made = CreateFontIndirectW(&shape);
    return made;
}

/// Whether the text, broken at words as a static text breaks it, fits the box in font.
bool TextFits(HDC dc, HFONT font, const std::wstring& text, const RECT& box) {
    HGDIOBJ old = SelectObject(dc, font);
    RECT needed = {0, 0, box.right - box.left, 0};
    ::DrawTextW(dc, text.c_str(), -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
    SelectObject(dc, old);
    return needed.right - needed.left <= box.right - box.left &&
           needed.bottom - needed.top <= box.bottom - box.top;
}

/// Host fonts run wider than the classic one the templates were laid out for: a static text
/// that does not fit its box in the dialog font takes the widest narrowed font it fits in. A
/// text that fits in none keeps the narrowest; in a box of one line it is shortened in the
/// middle with an ellipsis (a path keeps its last name; the window text stays whole), in a
/// taller box it is clipped, as the control clips it.
void FitStaticText(HWND control) {
    const auto font = reinterpret_cast<HFONT>(SendMessageW(GetParent(control), WM_GETFONT, 0, 0));
    if (font == nullptr) {
        return;
    }
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(std::max(0, GetWindowTextW(control, text.data(), length + 1))));
    RECT box{};
    ::GetClientRect(control, &box);
    HDC dc = GetDC(control);
    HFONT chosen = font;
    bool fits = TextFits(dc, font, text, box);
    for (size_t i = 0; !fits && i < std::size(NARROWED_WIDTHS); ++i) {
        chosen = NarrowedFont(font, NARROWED_WIDTHS[i]);
        fits = TextFits(dc, chosen, text, box);
    }
    HGDIOBJ old = SelectObject(dc, chosen);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    const bool oneLine = box.bottom - box.top < 2 * (metrics.tmHeight + metrics.tmExternalLeading);
    const bool shorten = !fits && oneLine && text.find(L'\n') == std::wstring::npos;
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    SetWindowLongW(control, GWL_STYLE,
                   shorten ? style | SS_PATHELLIPSIS : style & ~static_cast<LONG>(SS_ELLIPSISMASK));
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(chosen), TRUE);
}

// ---- The dialog procedure. ----

void RestoreDialogFocus(HWND dialog) {
    auto focus = static_cast<HWND>(GetPropW(dialog, FOCUS_PROPERTY));
    if (focus != nullptr && ::IsWindow(focus) && IsChild(dialog, focus)) {
        SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), TRUE);
    } else {
        ::SetFocus(dialog);
    }
}

bool IsForwardedSysCommand(WPARAM command) {
    const WPARAM system = command & 0xFFF0;
    return command < 0xF000 || system == SC_CLOSE || system == SC_MINIMIZE || system == SC_RESTORE;
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        SetPropW(dialog, DIALOG_PROPERTY, reinterpret_cast<HANDLE>(1));
        return FALSE; // the window layer places the focus
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && g_sink != nullptr) {
            g_sink->OnCommand(dialog, static_cast<short>(LOWORD(wParam)),
                              reinterpret_cast<HWND>(lParam));
        }
        return TRUE;
    case WM_SYSCOMMAND:
        if (!IsForwardedSysCommand(wParam)) {
            return FALSE; // move, the keyboard menu and the like: the system's own
        }
        if (g_sink != nullptr) {
            g_sink->OnSysCommand(
                dialog, static_cast<unsigned>(wParam < 0xF000 ? wParam : (wParam & 0xFFF0)));
        }
        return TRUE;
    case WM_CLOSE:
        if (g_sink != nullptr) {
            g_sink->OnSysCommand(dialog, SC_CLOSE);
        }
        return TRUE;
    case WM_ACTIVATE:
        // The focus is kept here rather than by the dialog manager, so that the layer can set
        // it on a dialog that is hidden or inactive.
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = ::GetFocus();
            if (focus != nullptr && IsChild(dialog, focus)) {
                SetPropW(dialog, FOCUS_PROPERTY, focus);
            }
        } else if (!::IsIconic(dialog)) {
            RestoreDialogFocus(dialog);
        }
        return TRUE;
    case WM_SETFOCUS:
        // The dialog manager would pass the keyboard on to a control; a dialog whose focus is
        // itself keeps it, so that Enter means its default button.
        if (GetPropW(dialog, FOCUS_PROPERTY) != nullptr) {
            RestoreDialogFocus(dialog);
        }
        return TRUE;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(dialog, &paint);
        const tcPaint outer = g_paint;
        g_paint = {dialog, dc};
        if (g_sink != nullptr) {
            g_sink->OnPaint(dialog);
        }
        g_paint = outer;
        EndPaint(dialog, &paint);
        return TRUE;
    }
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item->CtlType != ODT_STATIC) {
            return FALSE;
        }
        DrawPicture(dialog, *item);
        return TRUE;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
        std::uint32_t colour = 0;
        const auto control = reinterpret_cast<HWND>(lParam);
        if (g_sink == nullptr ||
            !g_sink->OnBackground(dialog, control == dialog ? nullptr : control,
                                  message - WM_CTLCOLORMSGBOX, colour)) {
            return FALSE;
        }
        SetBkColor(reinterpret_cast<HDC>(wParam), colour);
        return reinterpret_cast<INT_PTR>(SolidBrush(colour));
    }
    case WM_DESTROY:
        RemovePropW(dialog, DIALOG_PROPERTY);
        RemovePropW(dialog, FOCUS_PROPERTY);
        for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
            RemovePropW(child, FITTED_PROPERTY);
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

bool Initialise(tcEventSink* sink) {
    g_sink = sink;
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
    // The folder browser needs the component system on this thread; a second call is harmless.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    return InitCommonControlsEx(&controls) != FALSE;
}

std::vector<std::uint8_t> BuildDialogTemplate(const DialogTemplate& dialog) {
    tcTemplateWriter writer;
    // DLGTEMPLATE: style, extended style, item count, place and size in dialog units.
    const DWORD style = (dialog.style & ~static_cast<DWORD>(WS_VISIBLE)) | DS_SETFONT | DS_CENTER;
    writer.Dword(style);
    writer.Dword(0);
    writer.Word(static_cast<WORD>(dialog.controls.size()));
    writer.Short(0);
    writer.Short(0);
    writer.Short(static_cast<short>(dialog.cx));
    writer.Short(static_cast<short>(dialog.cy));
    writer.Word(0); // no menu
    writer.Word(0); // the dialog class
    writer.String(dialog.caption);
    // DS_SETFONT: the point size and the face, which set the dialog units.
    writer.Word(static_cast<WORD>(dialog.fontPoints));
    writer.String(InstalledFace(dialog.fontFace));
    for (const ControlTemplate& control : dialog.controls) {
        // DLGITEMTEMPLATE, each on a DWORD boundary.
        writer.AlignDword();
        writer.Dword(ControlStyle(control));
        writer.Dword(0);
        writer.Short(static_cast<short>(control.x));
        writer.Short(static_cast<short>(control.y));
        writer.Short(static_cast<short>(control.cx));
        writer.Short(static_cast<short>(control.cy));
        writer.Word(static_cast<WORD>(control.id)); // IDC_STATIC is 0xFFFF
        WriteControlClass(writer, control.kind);
        writer.String(control.text);
        writer.Word(0); // no creation data
    }
    return writer.Take();
}

tWindow CreateDialogWindow(const DialogTemplate& dialog, tWindow owner) {
    const std::vector<std::uint8_t> bytes = BuildDialogTemplate(dialog);
    HWND window = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                             reinterpret_cast<const DLGTEMPLATE*>(bytes.data()),
                                             ToHwnd(owner), DialogProc, 0);
    if (window == nullptr) {
        return nullptr;
    }
    const std::vector<tWindow> children = ChildWindows(window);
    for (size_t i = 0; i < children.size() && i < dialog.controls.size(); ++i) {
        const ControlTemplate& control = dialog.controls[i];
        if (control.kind == ControlKind::Bitmap || control.kind == ControlKind::Icon) {
            FitPicture(ToHwnd(children[i]), control);
        }
        if (control.kind == ControlKind::Text) {
            SetPropW(ToHwnd(children[i]), FITTED_PROPERTY, reinterpret_cast<HANDLE>(1));
            FitStaticText(ToHwnd(children[i]));
        }
        if (control.kind == ControlKind::PushButton && (control.style & BS_DEFPUSHBUTTON) != 0) {
            SendMessageW(window, DM_SETDEFID, static_cast<WORD>(control.id), 0);
        }
    }
    return window;
}

std::vector<tWindow> ChildWindows(tWindow dialog) {
    std::vector<tWindow> children;
    for (HWND child = GetWindow(ToHwnd(dialog), GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    return children;
}

void DestroyWindow(tWindow window) {
    ::DestroyWindow(ToHwnd(window));
}

bool IsWindow(tWindow window) {
    return window != nullptr && ::IsWindow(ToHwnd(window)) != FALSE;
}

bool IsOurDialog(tWindow window) {
    return window != nullptr && GetPropW(ToHwnd(window), DIALOG_PROPERTY) != nullptr;
}

void ShowWindow(tWindow window, int command) {
    HWND handle = ToHwnd(window);
    const bool minimise = command == SW_MINIMIZE || command == SW_SHOWMINIMIZED;
    if (minimise) {
        // The system does it on its own minimise; the pages over a minimised backdrop would
        // otherwise stay on the screen alone.
        ShowOwnedPopups(handle, FALSE);
    }
    ::ShowWindow(handle, command);
    if (!minimise && command != SW_HIDE) {
        ShowOwnedPopups(handle, TRUE);
    }
}

void Activate(tWindow window) {
    SetForegroundWindow(ToHwnd(window));
    SetActiveWindow(ToHwnd(window));
}

bool IsVisible(tWindow window) {
    return (GetWindowLongW(ToHwnd(window), GWL_STYLE) & WS_VISIBLE) != 0;
}

bool IsIconic(tWindow window) {
    return ::IsIconic(ToHwnd(window)) != FALSE;
}

void Enable(tWindow window, bool enabled) {
    EnableWindow(ToHwnd(window), enabled ? TRUE : FALSE);
}

bool IsEnabled(tWindow window) {
    return IsWindowEnabled(ToHwnd(window)) != FALSE;
}

std::uint32_t GetStyle(tWindow window) {
    return static_cast<std::uint32_t>(GetWindowLongW(ToHwnd(window), GWL_STYLE));
}

void SetStyle(tWindow window, std::uint32_t style) {
    const DWORD before = GetStyle(window);
    SetWindowLongW(ToHwnd(window), GWL_STYLE, static_cast<LONG>(style));
    if (((before ^ style) & WS_DISABLED) != 0) {
        InvalidateRect(ToHwnd(window), nullptr, TRUE);
    }
}

tcExtent ClientSize(tWindow window) {
    RECT client{};
    ::GetClientRect(ToHwnd(window), &client);
    return {client.right - client.left, client.bottom - client.top};
}

tcArea WindowArea(tWindow window) {
    RECT area{};
    GetWindowRect(ToHwnd(window), &area);
    return {area.left, area.top, area.right, area.bottom};
}

tcArea ControlArea(tWindow control) {
    RECT area{};
    GetWindowRect(ToHwnd(control), &area);
    MapWindowPoints(HWND_DESKTOP, GetParent(ToHwnd(control)), reinterpret_cast<POINT*>(&area), 2);
    return {area.left, area.top, area.right, area.bottom};
}

tcArea DialogUnitsToPixels(tWindow dialog, int x, int y, int cx, int cy) {
    RECT area = {x, y, x + cx, y + cy};
    MapDialogRect(ToHwnd(dialog), &area);
    return {area.left, area.top, area.right, area.bottom};
}

void SetText(tWindow window, std::string_view text) {
    SetWindowTextW(ToHwnd(window), Widen(text).c_str());
    if (GetPropW(ToHwnd(window), FITTED_PROPERTY) != nullptr) {
        FitStaticText(ToHwnd(window));
    }
}

std::string WindowText(tWindow window) {
    const int length = GetWindowTextLengthW(ToHwnd(window));
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(ToHwnd(window), text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(0, copied)));
    return Narrow(text);
}

std::intptr_t Send(tWindow window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    return SendMessageW(ToHwnd(window), message, wParam, lParam);
}

void SetIcon(tWindow window, bool big, int iconId) {
    const ImageResource* image = FindImageResource(iconId);
    HICON icon = image != nullptr && image->isIcon
                     ? ResourceIcon(*image, big ? ICON_SIZE : SMALL_ICON_SIZE)
                     : nullptr;
    SendMessageW(ToHwnd(window), WM_SETICON, big ? ICON_BIG : ICON_SMALL,
                 reinterpret_cast<LPARAM>(icon));
}

bool AppendSystemMenuItem(tWindow window, unsigned flags, unsigned id, std::string_view text) {
    HMENU menu = GetSystemMenu(ToHwnd(window), FALSE);
    if (menu == nullptr) {
        return false;
    }
    if ((flags & MF_SEPARATOR) != 0) {
        return AppendMenuW(menu, MF_SEPARATOR, 0, nullptr) != FALSE;
    }
    return AppendMenuW(menu, flags, id, Widen(text).c_str()) != FALSE;
}

tWindow Frontmost(const std::vector<tWindow>& windows) {
    for (HWND window = GetTopWindow(nullptr); window != nullptr;
         window = GetWindow(window, GW_HWNDNEXT)) {
        if (IsWindowVisible(window) && !::IsIconic(window) &&
            std::find(windows.begin(), windows.end(), window) != windows.end()) {
            return window;
        }
    }
    return nullptr;
}

tWindow ActiveWindow() {
    return GetActiveWindow();
}

void SetDialogFocus(tWindow dialog, tWindow control) {
    HWND window = ToHwnd(dialog);
    if (control != nullptr) {
        SetPropW(window, FOCUS_PROPERTY, control);
    } else {
        RemovePropW(window, FOCUS_PROPERTY);
    }
    if (GetActiveWindow() == window) {
        RestoreDialogFocus(window);
    }
}

tWindow GetDialogFocus(tWindow dialog) {
    HWND window = ToHwnd(dialog);
    if (GetActiveWindow() == window) {
        HWND focus = ::GetFocus();
        if (focus == window) {
            return nullptr;
        }
        if (focus != nullptr && IsChild(window, focus)) {
            return focus;
        }
    }
    auto focus = static_cast<HWND>(GetPropW(window, FOCUS_PROPERTY));
    return focus != nullptr && ::IsWindow(focus) && IsChild(window, focus) ? focus : nullptr;
}

tcExtent TextExtent(std::string_view face, int pointTenths, std::string_view text) {
    HDC screen = GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, PointFont(face, pointTenths));
    const std::wstring wide = Widen(text);
    SIZE size{};
    GetTextExtentPoint32W(screen, wide.c_str(), static_cast<int>(wide.size()), &size);
    if (wide.empty()) {
        // GetTextExtentPoint32 answers the height even for no text, as the classic call does.
        TEXTMETRICW metrics{};
        GetTextMetricsW(screen, &metrics);
        size.cy = metrics.tmHeight;
    }
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    return {size.cx, size.cy};
}

void DrawTextAt(tWindow window, const tcTextDraw& draw) {
    if (ToHwnd(window) != g_paint.window || g_paint.dc == nullptr) {
        return;
    }
    HDC dc = g_paint.dc;
    HGDIOBJ old = SelectObject(dc, PointFont(draw.face, draw.pointTenths));
    SetTextColor(dc, draw.textColour);
    SetBkColor(dc, draw.backColour);
    SetBkMode(dc, draw.opaque ? OPAQUE : TRANSPARENT);
    const std::wstring wide = Widen(draw.text);
    TextOutW(dc, draw.x, draw.y, wide.c_str(), static_cast<int>(wide.size()));
    SelectObject(dc, old);
}

void DrawIcon(tWindow window, int x, int y, int iconId) {
    if (ToHwnd(window) != g_paint.window || g_paint.dc == nullptr) {
        return;
    }
    const ImageResource* image = FindImageResource(iconId);
    if (image == nullptr || !image->isIcon) {
        return;
    }
    DrawIconEx(g_paint.dc, x, y, ResourceIcon(*image, ICON_SIZE), ICON_SIZE, ICON_SIZE, 0, nullptr,
               DI_NORMAL);
}

void FillClient(tWindow window, bool hasColour, std::uint32_t colour) {
    if (ToHwnd(window) != g_paint.window || g_paint.dc == nullptr) {
        return;
    }
    RECT client{};
    ::GetClientRect(ToHwnd(window), &client);
    FillRect(g_paint.dc, &client, hasColour ? SolidBrush(colour) : GetSysColorBrush(COLOR_3DFACE));
}

void Invalidate(tWindow window) {
    InvalidateRect(ToHwnd(window), nullptr, TRUE);
}

int ShowMessageBox(tWindow owner, std::string_view text, std::string_view caption, unsigned type) {
    // Without an owner the box takes the input of every window of the program until it goes.
    const UINT modality = owner == nullptr ? MB_TASKMODAL : MB_APPLMODAL;
    return MessageBoxW(ToHwnd(owner), Widen(text).c_str(), Widen(caption).c_str(), type | modality);
}

tcFolderChoice BrowseForFolder(tWindow owner, std::string_view title, unsigned flags) {
    wchar_t name[MAX_PATH] = {};
    const std::wstring heading = Widen(title);
    BROWSEINFOW info{};
    info.hwndOwner = ToHwnd(owner);
    info.pszDisplayName = name;
    info.lpszTitle = heading.c_str();
    info.ulFlags = flags;
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
    tcFolderChoice choice;
    if (item == nullptr) {
        return choice;
    }
    choice.chosen = true;
    choice.displayName = Narrow(name);
    wchar_t path[MAX_PATH] = {};
    if (SHGetPathFromIDListW(item, path) != FALSE) {
        choice.hasPath = true;
        choice.path = Narrow(path);
    }
    CoTaskMemFree(item);
    return choice;
}

bool DispatchPending() {
    // Bounded, so that a flood of input cannot keep the layer's queue from being looked at.
    constexpr int MAX_MESSAGES = 256;
    bool any = false;
    MSG message;
    for (int i = 0; i < MAX_MESSAGES && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
        any = true;
        // Tab, Enter and Escape in a dialog are the dialog manager's.
        HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
        if (IsOurDialog(root) && IsDialogMessageW(root, &message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return any;
}

void WaitForInput(int milliseconds) {
    MsgWaitForMultipleObjectsEx(0, nullptr,
                                milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds),
                                QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

} // namespace ui::native
