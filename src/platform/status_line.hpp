// A line of status at the foot of a terminal, redrawn in place: the progress of a long run.
#pragma once

#include <string_view>

namespace bf {

// Whether standard error is a terminal that shows a status line: a terminal (a console on Windows) that standard
// output does not write to too, since the report's lines would break into it.
bool status_line_wanted();

// Replaces the line the terminal of standard error is on with `text` (no newline); the cursor stays on it.
void draw_status_line(std::string_view text);

// Blanks that line and puts the cursor at its start, so that what follows writes where the status was.
void erase_status_line();

}  // namespace bf
