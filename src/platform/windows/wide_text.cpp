/*
 * Converts between UTF-8 and UTF-16 with two system calls each way: the first measures, the second
 * fills a string of that size. Empty text, text too long for an int and a failed conversion all
 * give an empty string.
 */
#include "platform/windows/wide_text.hpp"

#include <windows.h>

#include <limits>

namespace bf::windows {

namespace {

// The conversion calls count in int: longer text is converted in no part rather than cut short.
bool fits_int(std::size_t size) { return size <= static_cast<std::size_t>(std::numeric_limits<int>::max()); }

}  // namespace

std::wstring widen(std::string_view utf8) {
    if (utf8.empty() || !fits_int(utf8.size())) return {};
    int in = static_cast<int>(utf8.size());
    // The length is passed explicitly, so `n` counts no terminating null and the text needs none.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty() || !fits_int(utf16.size())) return {};
    int in = static_cast<int>(utf16.size());
    int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), in, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), in, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace bf::windows
