// Fuzzes what the update server controls in a manifest: the JSON document, the
// semantic versions and the RFC 3339 date, with the properties the updater relies on.
#include <cstdint>
#include <string_view>

#include "facilities/updater/manifest.hpp"
#include "facilities/updater/semver.hpp"

using namespace orvanta;
using namespace orvanta::updater;

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

// A parsed version prints back to a text that parses to the same version.
void check_round_trip(const Version& version) {
    const auto text = version.to_string();
    auto again = parse_version(text);
    require(again.has_value());
    require(compare(*again, version) == 0 && again->to_string() == text);
}

void check_order(std::string_view a_text, std::string_view b_text) {
    auto a = parse_version(a_text);
    auto b = parse_version(b_text);
    if (!a || !b) return;
    const auto ab = compare(*a, *b);
    const auto ba = compare(*b, *a);
    require((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0));
    require(compare(*a, *a) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // As the updater reads a reply: the limits first, then the parse.
    const auto document = parse_json_within(text, manifest_limits);
    if (document) {
        if (auto manifest = parse_manifest(*document)) {
            check_round_trip(manifest->version);
            if (manifest->pub_date) require(!format_timestamp(*manifest->pub_date).empty());
            auto download = download_for(*manifest, "linux-x86_64");
            if (download && !manifest->platforms) require(download->url == *manifest->single.url);
        }
    }

    // The same bytes as a version text, a pair of versions and a date.
    if (auto version = parse_version(text)) check_round_trip(*version);
    if (const auto bar = text.find('|'); bar != std::string_view::npos)
        check_order(text.substr(0, bar), text.substr(bar + 1));
    if (auto date = parse_rfc3339(text)) {
        const auto shown = format_timestamp(*date);
        require(shown.size() >= 30 && shown.size() <= 39);
    }
    return 0;
}
