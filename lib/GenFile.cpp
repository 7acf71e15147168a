// Parameter parsers and the time text.
#include "lib/GenFile.h"

#include "lib/XB_Err.h"
#include "platform/crt.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

bool IsSpace(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == ' ' || (u >= '\t' && u <= '\r');
}

/// The acceptance rule: the conversion stopped at the end or at white space. When it read
/// nothing at all, only a blank text counts as the number 0 (" x" would otherwise pass as 0).
bool EndsNumber(const char* text, const char* end) {
    if (end == text) {
        while (IsSpace(*end))
            ++end;
        return *end == '\0';
    }
    return *end == '\0' || IsSpace(*end);
}

/// strtol base 0 clamped to 32 bits; false when the conversion stops elsewhere than at the end
/// or at white space.
bool ReadInt32(const char* text, std::int32_t* value) {
    if (text == nullptr)
        return false;
    char* end = nullptr;
    const long number = std::strtol(text, &end, 0);
    if (!EndsNumber(text, end))
        return false;
    if (number > INT32_MAX)
        *value = INT32_MAX;
    else if (number < INT32_MIN)
        *value = INT32_MIN;
    else
        *value = static_cast<std::int32_t>(number);
    return true;
}

void AppendFormatted(std::string& text, const char* format, const std::tm& when) {
    char part[64];
    const std::size_t length = std::strftime(part, sizeof part, format, &when);
    text.append(part, length);
}

/// The zone of a local time as "+hhmm" or "-hhmm", as strftime's %z gives it.
void AppendZone(std::string& text, const std::tm& when) {
#ifdef _WIN32
    // The Windows run-time's %z names the zone instead. The offset: the time read as local, less
    // its UTC fields read as local too.
    std::tm local = when;
    const std::time_t moment = std::mktime(&local);
    std::tm utc = *std::gmtime(&moment);
    utc.tm_isdst = local.tm_isdst;
    const long east = static_cast<long>(std::difftime(moment, std::mktime(&utc)));
    const long minutes = (east < 0 ? -east : east) / 60;
    char part[16];
    std::snprintf(part, sizeof part, "%c%02ld%02ld", east < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    text += part;
#else
    AppendFormatted(text, "%z", when);
#endif
}

} // namespace

bool ParseIntParam(const char* text, std::int32_t* value) {
    if (!ReadInt32(text, value)) {
        g_errorRegistry.Report(ERR_INPUT, "Invalid integer parameter string!");
        return false;
    }
    return true;
}

bool ParseFloatParam(const char* text, float* value) {
    char* end = nullptr;
    const double number = text != nullptr ? std::strtod(text, &end) : 0.0;
    if (text == nullptr || !EndsNumber(text, end)) {
        g_errorRegistry.Report(ERR_INPUT, "Invalid float parameter string!");
        return false;
    }
    if (std::fabs(number) > FLT_MAX && !std::isinf(number))
        *value = number > 0 ? HUGE_VALF : -HUGE_VALF;
    else
        *value = static_cast<float>(number);
    return true;
}

bool ParseBoolParam(const char* text, bool* value) {
    if (text != nullptr && crt::stricmp(text, "true") == 0) {
        *value = true;
        return true;
    }
    if (text != nullptr && crt::stricmp(text, "false") == 0) {
        *value = false;
        return true;
    }
    std::int32_t number = 0;
    if (!ReadInt32(text, &number) || (number != 0 && number != 1)) {
        g_errorRegistry.Report(ERR_INPUT, "Invalid boolean parameter string!");
        return false;
    }
    *value = number == 1;
    return true;
}

std::string& FormatTimeString(std::string& text, int flags, const std::tm& when) {
    text.clear();
    if (flags & TIME_TEXT_TIME) {
        AppendFormatted(text, "%H:%M:%S", when);
    } else if (flags & TIME_TEXT_TIME_ZONE) {
        AppendFormatted(text, "%H:%M:%S ", when);
        AppendZone(text, when);
    }

    const char* dateFormat = (flags & TIME_TEXT_DATE)        ? "%d/%m/%y"
                             : (flags & TIME_TEXT_DATE_LONG) ? "%d %b %Y"
                                                             : nullptr;
    if (dateFormat != nullptr) {
        if (!text.empty())
            text += ", ";
        AppendFormatted(text, dateFormat, when);
    }
    return text;
}

std::string& GetTimeString(std::string& text, int flags) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (const std::tm* converted = std::localtime(&now))
        local = *converted;
    return FormatTimeString(text, flags, local);
}
