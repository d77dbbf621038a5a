#include "facilities/deep_link/deep_link.hpp"

namespace orvanta::deep_link {

void DeepLinkFacility::install(HostContext&) {}

std::expected<void, std::string> DeepLinkFacility::register_scheme(const std::string&) { return {}; }

std::unique_ptr<DeepLinkFacility> make_facility() { return std::make_unique<DeepLinkFacility>(); }

}  // namespace orvanta::deep_link
