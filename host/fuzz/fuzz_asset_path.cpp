// Fuzzes the request paths the page (or anything it loads) asks the asset scheme for: a
// normalised path never climbs above the root nor holds an empty, "." or ".." segment.
#include <cstdint>
#include <string_view>

#include "assets/store.hpp"

using namespace orvanta::assets;

namespace {
void require(bool condition) {
    if (!condition) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto path = normalize_path(text);
    if (!path) return 0;
    require(path->starts_with('/'));
    require(path->find('\0') == std::string::npos);
    std::string_view rest(*path);
    rest.remove_prefix(1);
    while (!rest.empty()) {
        const auto end = rest.find('/');
        const auto segment = rest.substr(0, end);
        require(!segment.empty() && segment != "." && segment != "..");
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
        require(!rest.empty());  // no trailing slash but the root's
    }
    require(!mime_type_for(*path).empty());
    return 0;
}
