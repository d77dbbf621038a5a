/*
 * Checks absolute URLs and picks out the launch link. url_scheme rejects control characters,
 * checks the scheme's characters and, when "//" follows, the host's characters and the port, then
 * answers the scheme lower-cased. launch_url accepts a single argument whose scheme matches the
 * configured one. The facility stores that link at install and emits it, and it hands scheme
 * registration to the platform function once the executable path is known.
 */
#include "facilities/deep_link/deep_link.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace orvanta::deep_link {

namespace {

// Only C0 controls and DEL count; bytes from 0x80 up pass, so UTF-8 text is not rejected.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// RFC 3986 section 3.1: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ).
bool valid_scheme(std::string_view scheme) {
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
    return std::ranges::all_of(scheme,
                               [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

// Code points a URL's host may not hold (WHATWG URL: the forbidden host code points).
bool forbidden_in_host(unsigned char c) {
    return c == ' ' || c == '#' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' || c == '@' || c == '[' ||
           c == '\\' || c == ']' || c == '^' || c == '|' || is_control(c);
}

bool valid_port(std::string_view port) {
    // An empty port, as in "host:", is allowed.
    if (port.empty()) return true;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // Signs, trailing text and overflow all fail; "8080" passes, "80x" and "65536" do not.
    return error == std::errc() && end == port.data() + port.size() && value <= 65535;
}

bool valid_ipv6_literal(std::string_view inside) {
    // Only the alphabet is checked, not the structure: "::1" passes, "::zz" fails.
    return !inside.empty() &&
           std::ranges::all_of(inside, [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
}

// authority = [ userinfo "@" ] host [ ":" port ]
bool valid_authority(std::string_view authority) {
    // The last '@' ends the userinfo, so "a@b@host" leaves "host".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos || !valid_ipv6_literal(authority.substr(1, close - 1))) return false;
        const auto rest = authority.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) return false;
        // "[::1]:80" gives "::1" inside and "80" as port; any text after ']' other than ":port"
        // fails.
        return valid_port(rest.empty() ? rest : rest.substr(1));
    }
    // Splits at the first colon, so "host:80:90" leaves "80:90", which valid_port rejects.
    if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    return std::ranges::none_of(host, forbidden_in_host) && valid_port(port);
}

}  // namespace

std::optional<std::string> url_scheme(std::string_view text) {
    if (std::ranges::any_of(text, is_control)) return std::nullopt;
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || !valid_scheme(text.substr(0, colon))) return std::nullopt;
    const std::string_view rest = text.substr(colon + 1);
    if (rest.starts_with("//")) {
        const std::string_view after = rest.substr(2);
        if (!valid_authority(after.substr(0, after.find_first_of("/?#")))) return std::nullopt;
    }
    std::string scheme(text.substr(0, colon));
    // Lower-cased so that "MyApp:" matches a configured "myapp".
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

std::optional<std::string> launch_url(const std::vector<std::string>& argv, std::string_view scheme) {
    // Exactly the program path plus one argument; more arguments mean no launch link.
    if (argv.size() != 2) return std::nullopt;
    if (url_scheme(argv[1]) != scheme) return std::nullopt;
    // Answers the argument unchanged, with its original letter case.
    return argv[1];
}

void DeepLinkFacility::install(HostContext& host) {
    current_ = launch_url(host.argv, config_.scheme);
    if (current_) host.events.emit("deep-link-new-url", Json::array({*current_}));
}

std::expected<void, std::string> DeepLinkFacility::register_scheme(const std::string& executable_path) {
    // An empty path is refused before any platform registration runs.
    if (executable_path.empty()) return std::unexpected(std::string("the executable's own path is unknown"));
    return register_for_current_user(config_, executable_path);
}

std::unique_ptr<DeepLinkFacility> make_facility(Config config) {
    return std::make_unique<DeepLinkFacility>(std::move(config));
}

}  // namespace orvanta::deep_link
