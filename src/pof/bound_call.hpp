// The function a byte stream calls through its `void*` context, made from the routine it stands for.
#pragma once

#include <functional>
#include <type_traits>

namespace bf {

// Calls `F` on the object the context points at: `F` is a member function of T, or a free function whose first
// parameter is a T&. One indirect call reaches this function, into which `F` is inlined.
template <auto F, class T, class R, class... Args>
R bound_call(void* context, Args... args) {
    return std::invoke(F, *static_cast<T*>(context), args...);
}

// Whether a routine was given: a template parameter left as nullptr stands for none.
template <auto F>
inline constexpr bool given = !std::is_null_pointer_v<decltype(F)>;

}  // namespace bf
