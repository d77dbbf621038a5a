/*
 * Always answers Primary with a plain Guard and ignores the identifier, arguments and handler.
 */
#include "facilities/single_instance/single_instance.hpp"

namespace orvanta::single_instance {

std::expected<Claim, std::string> claim(const std::string&, const std::vector<std::string>&, Handler) {
    return Claim{Role::Primary, std::make_unique<Guard>()};
}

}  // namespace orvanta::single_instance
