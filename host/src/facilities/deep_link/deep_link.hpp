#pragma once
// Deep links: the application's URL scheme registered for the current user, and the link
// the process was launched with. A link is data: it is never run, opened or logged here.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/facility.hpp"

namespace orvanta::deep_link {

struct Config {
    std::string identifier;    // application identifier, e.g. "com.tessmark.orvanta"
    std::string product_name;  // shown by the desktop, e.g. "Orvanta"
    std::string scheme;        // lower case, without "://"
};

// The scheme of `text`, lower-cased, when `text` parses as an absolute URL (a scheme, and
// when an authority follows "//", a well-formed host and port); nullopt otherwise.
std::optional<std::string> url_scheme(std::string_view text);

// The launch link: exactly one argument after the program path that parses as a URL of
// `scheme` (schemes compare case-insensitively, as URLs define them).
std::optional<std::string> launch_url(const std::vector<std::string>& argv, std::string_view scheme);

class DeepLinkFacility : public Facility {
public:
    explicit DeepLinkFacility(Config config) : config_(std::move(config)) {}

    std::string_view name() const override { return "deep-link"; }
    // Records the launch link and emits `deep-link-new-url` with it. This runs while the
    // facilities are registered, before the page can listen: the page never sees it.
    void install(HostContext& host) override;
    // Registers the scheme for the current user, pointing at `executable_path`. Rewritten
    // at every start, so a moved executable is registered anew.
    virtual std::expected<void, std::string> register_scheme(const std::string& executable_path);

    const std::optional<std::string>& current_link() const { return current_; }
    const Config& config() const { return config_; }

private:
    Config config_;
    std::optional<std::string> current_;
};

std::unique_ptr<DeepLinkFacility> make_facility(Config config);

// The platform's per-user registration: the desktop entry and default handler on Linux
// (xdg.cpp), the HKEY_CURRENT_USER classes on Windows (win32_registry.cpp).
std::expected<void, std::string> register_for_current_user(const Config& config, const std::string& executable_path);

}  // namespace orvanta::deep_link
