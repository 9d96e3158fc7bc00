// Text out to a stream, UTF-8 inside the tool.
#pragma once

#include <cstdio>
#include <string_view>

namespace bf {

// Writes all of `text`: to a Windows console through the console's own wide API, so that names outside its code
// page show as they are; to anything else (a file, a pipe, a device, any terminal elsewhere) as the UTF-8 bytes,
// in large writes whatever the stream is bound to. False when some of it could not be written.
bool write_text(std::FILE* stream, std::string_view text);

}  // namespace bf
