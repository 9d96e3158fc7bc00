// What the C++ library of the WebAssembly toolchain lacks of C++20 and the core uses, force-included in the page's
// build: std::bit_cast, std::make_unique_for_overwrite of an array, std::to_chars of a double in fixed notation
// (the C library's printf, which rounds as exactly; NaN and the infinities never reach it), and std::jthread,
// which the one-worker build never starts.
#pragma once

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <type_traits>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>) To
    bit_cast(const From& from)
noexcept {
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}
}  // namespace std
#endif

#if !defined(__cpp_lib_jthread)
namespace std {
class jthread : public thread {
public:
    using thread::thread;
    jthread(jthread&&) noexcept = default;
    jthread& operator=(jthread&&) noexcept = default;
    ~jthread() {
        if (joinable()) join();
    }
};
}  // namespace std
#endif

#if !defined(__cpp_lib_smart_ptr_for_overwrite)
namespace std {
template <class T>
requires is_unbounded_array_v<T> unique_ptr<T> make_unique_for_overwrite(size_t size) {
    return unique_ptr<T>(new remove_extent_t<T>[size]);
}
}  // namespace std
#endif

#if !defined(__cpp_lib_to_chars)
namespace std {
inline to_chars_result to_chars(char* first, char* last, double value, chars_format, int precision) {
    int n = std::snprintf(first, static_cast<size_t>(last - first), "%.*f", precision, value);
    if (n < 0 || n >= last - first) return {last, errc::value_too_large};
    return {first + n, errc{}};
}
}  // namespace std
#endif
