// Fuzzes what any page can post to the command handler: the message text, with the limits
// that are checked before it is read.
#include <cstdint>
#include <string_view>

#include "shell/bridge.hpp"

using namespace orvanta;

namespace {
void require(bool condition) {
    if (!condition) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto message = shell::parse_bridge_message(text);
    if (message) {
        require(check_json_limits(text, shell::bridge_limits).has_value());
        require(!message->cmd.empty());
        require(message->args.is_object());
    }
    return 0;
}
