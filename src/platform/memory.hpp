// Hints about large buffers to the system's memory manager.
#pragma once

#include <cstddef>

namespace bf {

// Asks for the buffer to be backed by huge pages where the system offers them, so that filling a buffer of
// hundreds of megabytes takes a few hundred page faults instead of one per 4 KiB page, and freeing it is as
// quick. Only whole huge pages inside the buffer are affected; small buffers and other systems are left as they
// are. A hint: nothing about the buffer's contents or use changes.
void prefer_huge_pages(void* data, std::size_t size);

}  // namespace bf
