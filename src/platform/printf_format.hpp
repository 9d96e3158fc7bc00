// The attribute that has the compiler check a printf-style format against its arguments. The build names the
// archetype where the C library's printf is not the one checked as plain printf (BF_PRINTF_ARCHETYPE).
#pragma once

#ifndef BF_PRINTF_ARCHETYPE
#define BF_PRINTF_ARCHETYPE printf
#endif

#define BF_PRINTF_FORMAT(fmt_index, first_arg) __attribute__((format(BF_PRINTF_ARCHETYPE, fmt_index, first_arg)))
