// UTF-8, the tool's text inside, to and from UTF-16, the text of the Windows API.
#pragma once

#include <string>
#include <string_view>

namespace bf::windows {

// Invalid sequences become U+FFFD, as the system converts them.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace bf::windows
