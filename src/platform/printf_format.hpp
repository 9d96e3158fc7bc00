// The attribute that has the compiler check a printf-style format against its arguments.
#pragma once

#if defined(__MINGW32__)
// libstdc++ has mingw-w64 use its own C99 printf family (%zu, %lld), which GCC checks as gnu_printf; plain
// printf there means the system library's older formats.
#define BF_PRINTF_FORMAT(fmt_index, first_arg) __attribute__((format(gnu_printf, fmt_index, first_arg)))
#elif defined(__GNUC__)
#define BF_PRINTF_FORMAT(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define BF_PRINTF_FORMAT(fmt_index, first_arg)
#endif
