#pragma once
// Deep links: the "orvanta" scheme registered for the current user, and the launch link.

#include <expected>
#include <memory>
#include <string>

#include "core/facility.hpp"

namespace orvanta::deep_link {

class DeepLinkFacility : public Facility {
public:
    std::string_view name() const override { return "deep-link"; }
    void install(HostContext& host) override;
    // Registers the scheme for the current user, pointing at `executable_path`.
    virtual std::expected<void, std::string> register_scheme(const std::string& executable_path);
};

std::unique_ptr<DeepLinkFacility> make_facility();

}  // namespace orvanta::deep_link
