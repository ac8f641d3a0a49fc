// Text encoding on Windows: the system ANSI code page and UTF-8, through UTF-16.
#include <windows.h>

#include <string>

#include "protocol/text_encoding.hpp"
#include "protocol/wide_text.hpp"

namespace vek {
namespace {

// Flags 0, as for every text shown, let the system replace what it cannot
// convert; the exact conversions fail there instead (ERROR_NO_UNICODE_TRANSLATION).
std::wstring to_wide(std::string_view text, UINT code_page, DWORD flags = 0) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(code_page, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    if (MultiByteToWideChar(code_page, flags, text.data(), static_cast<int>(text.size()), wide.data(), size) != size) {
        return {};
    }
    return wide;
}

std::string from_wide(std::wstring_view text, UINT code_page, DWORD flags = 0) {
    if (text.empty()) return {};
    const int size =
        WideCharToMultiByte(code_page, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string narrow(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(code_page, flags, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr,
                            nullptr) != size) {
        return {};
    }
    return narrow;
}

std::string_view up_to_nul(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace

std::wstring utf8_to_wide(std::string_view text) { return to_wide(text, CP_UTF8); }

std::wstring_view utf8_to_wide(std::string_view text, wchar_t* storage, std::size_t capacity) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), storage,
                                         static_cast<int>(capacity));
    return {storage, static_cast<std::size_t>(size > 0 ? size : 0)};
}

std::string_view wide_to_ansi(std::wstring_view text, char* storage, std::size_t capacity) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), storage,
                                         static_cast<int>(capacity), nullptr, nullptr);
    return {storage, static_cast<std::size_t>(size > 0 ? size : 0)};
}

std::string wide_to_utf8(std::wstring_view text) { return from_wide(text, CP_UTF8); }

// Only an empty text converts to an empty one.
std::optional<std::string> wide_to_utf8_exactly(std::wstring_view text) {
    std::string converted = from_wide(text, CP_UTF8, WC_ERR_INVALID_CHARS);
    if (converted.empty() && !text.empty()) return std::nullopt;
    return converted;
}

// Any failure gives "", never a partial text.
std::string ansi_to_utf8(std::string_view text) { return wide_to_utf8(to_wide(up_to_nul(text), CP_ACP)); }

ExactUtf8 narrow_to_utf8_exactly(std::string_view text) {
    const std::string_view input = up_to_nul(text);
    if (input.empty()) return {};
    const std::wstring wide = to_wide(input, CP_ACP, MB_ERR_INVALID_CHARS);
    if (wide.empty()) {
        const bool not_text = GetLastError() == ERROR_NO_UNICODE_TRANSLATION;
        return {{}, not_text ? ExactUtf8::Failure::not_text : ExactUtf8::Failure::no_conversion};
    }
    std::optional<std::string> converted = wide_to_utf8_exactly(wide);
    if (!converted) return {{}, ExactUtf8::Failure::not_text};
    return {std::move(*converted)};
}

std::string narrow_encoding_name() { return "code page " + std::to_string(GetACP()); }

std::string utf8_to_ansi(std::string_view text) { return from_wide(to_wide(up_to_nul(text), CP_UTF8), CP_ACP); }

// Every text for a pipe or file goes through the code page conversion, whatever the code page.
bool narrow_encoding_is_utf8() { return false; }

}  // namespace vek
