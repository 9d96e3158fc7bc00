// What a run does once its command is over, by how it was started.
#pragma once

#include <cstddef>

namespace bf {

// A run with no words on a console that no other process shares was started by a double click: its window
// would close with the usage unread, so it waits for a key first. In a console shared with a shell (2 or more
// processes) or with no console (0) it ends at once.
bool waits_for_key_at_end(std::size_t word_count, unsigned long console_processes);

// The bare form on a console no other process shares was started by a drop on the program: it ends with a key
// press, so that its window shows the summary until then. Anywhere else it ends at once.
bool bare_form_waits_for_key(unsigned long console_processes);

}  // namespace bf
