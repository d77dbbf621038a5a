/*
 * Checks URLs against a fixed list of schemes and serves an `open_url` command that passes
 * accepted URLs to the Launcher it was built with. On install the facility registers one
 * synchronous command. Each call reads `url` and the optional `with`, refuses any non-empty
 * `with`, runs check_url, and only then calls the launcher. A rejected URL therefore never reaches
 * the desktop, and a launcher failure comes back as the command's error.
 */
#include "facilities/opener/opener.hpp"

#include <algorithm>
#include <array>

namespace orvanta::opener {

namespace {
// Holds lowercase names only, because scheme_of lowercases before the lookup.
constexpr std::array<std::string_view, 4> allowed_schemes{"http", "https", "mailto", "tel"};

std::string scheme_of(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme(url.substr(0, colon));
    const bool valid = std::isalpha(static_cast<unsigned char>(scheme[0])) &&
                       std::ranges::all_of(
                           scheme, [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
    if (!valid) return {};
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}
}  // namespace

std::expected<void, std::string> check_url(std::string_view url) {
    if (url.empty()) return std::unexpected(std::string("Cannot open an empty URL"));
    if (std::ranges::any_of(url, [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
        return std::unexpected(std::string("Cannot open a URL with control characters"));
    const std::string scheme = scheme_of(url);
    if (scheme.empty()) return std::unexpected(std::string("Cannot open a URL without a scheme"));
    if (std::ranges::find(allowed_schemes, scheme) == allowed_schemes.end())
        return std::unexpected("Not allowed to open URLs of the scheme \"" + scheme +
                               "\": only http, https, mailto and tel are opened");
    if ((scheme == "http" || scheme == "https") && !url.substr(scheme.size()).starts_with("://"))
        return std::unexpected(std::string("Cannot open a malformed web address"));
    return {};
}

namespace {
class OpenerFacility final : public Facility {
public:
    explicit OpenerFacility(Launcher launcher) : launcher_(std::move(launcher)) {}
    std::string_view name() const override { return "opener"; }

    void install(HostContext& host) override {
        // The command captures `this`, so it must not be called after the facility is destroyed.
        host.dispatcher.add("open_url", CommandKind::Sync, [this](const Invocation& inv) -> CommandResult {
            auto url = inv.string_arg("url");
            if (!url) return std::unexpected(url.error());
            // Opening with a program named by the page would let page input pick what runs.
            auto with = inv.optional_string_arg("with");
            if (!with) return std::unexpected(with.error());
            if (*with && !(*with)->empty())
                return std::unexpected(std::string("Opening with a named program is not supported"));
            if (auto ok = check_url(*url); !ok) return std::unexpected(ok.error());
            if (auto launched = launcher_(*url); !launched) return std::unexpected(launched.error());
            return Json(nullptr);
        });
    }

private:
    Launcher launcher_;
};
}  // namespace

std::unique_ptr<Facility> make_facility(Launcher launcher) {
    return std::make_unique<OpenerFacility>(std::move(launcher));
}

}  // namespace orvanta::opener
