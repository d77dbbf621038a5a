// Fuzzes the origin rule that decides which pages may navigate the window and reach the
// commands: an origin is found again in itself, and only the app's own origin is allowed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge.hpp"

using namespace orvanta::shell;

namespace {
void require(bool condition) {
    if (!condition) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    const std::string origin = origin_of(url);
    if (!origin.empty()) {
        require(origin.find("://") != std::string::npos);
        require(origin_of(origin) == origin);
    }
    const std::vector<std::string> allowed{std::string(app_origin)};
    if (navigation_allowed(url, allowed)) require(origin == app_origin);
    return 0;
}
