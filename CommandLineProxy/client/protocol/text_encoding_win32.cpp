// Text encoding on Windows: the system ANSI code page and UTF-8, through UTF-16.
#include <windows.h>

#include <string>
#include <vector>

#include "protocol/text_encoding.hpp"

namespace vek {
namespace {

// Sizes, then converts, each stage; flags 0 and length -1 throughout, so the
// system replaces what it cannot convert, and any failure gives "".
std::string convert(std::string_view text, UINT source_code_page, UINT target_code_page) {
    // Length -1 reads up to a NUL; the copy supplies one and ends the text at
    // the first NUL inside it.
    const std::string terminated(text.substr(0, text.find('\0')));

    const int wide_size = MultiByteToWideChar(source_code_page, 0, terminated.c_str(), -1, nullptr, 0);
    if (wide_size == 0) return {};
    std::vector<wchar_t> wide(static_cast<std::size_t>(wide_size));
    if (MultiByteToWideChar(source_code_page, 0, terminated.c_str(), -1, wide.data(), wide_size) == 0) return {};

    const int target_size = WideCharToMultiByte(target_code_page, 0, wide.data(), -1, nullptr, 0, nullptr, nullptr);
    if (target_size == 0) return {};
    std::vector<char> target(static_cast<std::size_t>(target_size));
    if (WideCharToMultiByte(target_code_page, 0, wide.data(), -1, target.data(), target_size, nullptr, nullptr) == 0) {
        return {};
    }
    return std::string(target.data());  // up to the terminating NUL
}

}  // namespace

std::string ansi_to_utf8(std::string_view text) { return convert(text, CP_ACP, CP_UTF8); }

std::string utf8_to_ansi(std::string_view text) { return convert(text, CP_UTF8, CP_ACP); }

// Every reply goes through the code page conversion, whatever the code page.
bool narrow_encoding_is_utf8() { return false; }

}  // namespace vek
