// std::bit_cast where the C++ library has it, else the compiler's builtin that
// it is made of (the browser build's older library lacks the function).
#pragma once

#include <bit>

namespace simaudio {

template <class To, class From>
constexpr To BitCast(const From& from) noexcept {
#if defined(__cpp_lib_bit_cast)
    return std::bit_cast<To>(from);
#else
    return __builtin_bit_cast(To, from);
#endif
}

}  // namespace simaudio
