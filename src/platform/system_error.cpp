#include "platform/system_error.hpp"

#include <cstring>
#include <mutex>
#include <utility>

namespace bf {

SystemError system_error(int code) {
    // strerror may share one buffer between threads; workers fail at once on a full disk.
    static std::mutex text_lock;
    std::lock_guard lock(text_lock);
    return {code, std::strerror(code)};
}

SystemError system_error(std::string reason) { return {0, std::move(reason)}; }

SystemError system_error(const std::error_code& ec) { return {ec.value(), ec.message()}; }

}  // namespace bf
