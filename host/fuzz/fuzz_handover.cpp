// Fuzzes the message a second launch hands to the running instance: what decodes encodes
// again to a message that decodes to the same launch.
#include <cstdint>
#include <string_view>

#include "facilities/single_instance/single_instance.hpp"

using namespace orvanta::single_instance;

namespace {
void require(bool condition) {
    if (!condition) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Limits limits{};
    const auto launch = decode_handover(text, limits);
    if (!launch) return 0;
    require(text.size() <= limits.max_bytes && launch->argv.size() <= limits.max_arguments);
    const auto encoded = encode_handover(*launch, limits);
    require(encoded.has_value());
    const auto again = decode_handover(*encoded, limits);
    require(again && again->argv == launch->argv && again->working_directory == launch->working_directory);
    return 0;
}
