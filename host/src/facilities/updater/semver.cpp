/*
 * Parses semantic-version text into Version, prints it back and orders two versions by precedence.
 * parse_version removes an optional leading "v", then the build part after the first "+", then the
 * pre-release part after the first "-". What remains must be exactly three numeric fields, and the
 * helpers reject empty identifiers, bad characters and leading zeros. compare walks major, minor
 * and patch, then the pre-release identifiers through compare_identifier, which relies on those
 * parse-time rules.
 */
#include "facilities/updater/semver.hpp"

#include <algorithm>
#include <charconv>
#include <compare>

namespace orvanta::updater {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }
bool all_digits(std::string_view s) { return std::ranges::all_of(s, is_digit); }

// Empty pieces are kept, so doubled or trailing separators surface for callers to reject: "a..b"
// gives "a", "", "b", and "" gives one empty piece, never an empty vector.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// A numeric identifier: digits only, no leading zero, fits in 64 bits.
bool parse_number(std::string_view s, std::uint64_t& out) {
    if (s.empty() || !all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// Pre-release lists pass true and build lists pass false, so "1.0.0+001" is accepted while
// "1.0.0-001" is refused; alphanumeric identifiers such as "0a" pass either way.
bool valid_identifiers(std::string_view list, bool numeric_without_leading_zero) {
    for (auto id : split(list, '.')) {
        if (id.empty()) return false;
        for (char c : id)
            if (!is_identifier_char(c)) return false;
        if (numeric_without_leading_zero && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
    }
    return true;
}

// A numeric identifier sorts below any alphanumeric one, so "9" < "alpha". Two numeric identifiers
// never go through an integer conversion, so digit strings of any length compare, e.g. "2" < "10".
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool a_numeric = all_digits(a);
    const bool b_numeric = all_digits(b);
    if (a_numeric && b_numeric) {
        // No leading zeros, so the longer number is the larger one.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

std::string Version::to_string() const {
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < pre_release.size(); ++i) text += (i == 0 ? "-" : ".") + pre_release[i];
    if (!build.empty()) text += "+" + build;
    return text;
}

std::strong_ordering compare(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; std::is_neq(c)) return c;
    if (auto c = a.minor <=> b.minor; std::is_neq(c)) return c;
    if (auto c = a.patch <=> b.patch; std::is_neq(c)) return c;
    if (a.pre_release.empty() && b.pre_release.empty()) return std::strong_ordering::equal;
    if (a.pre_release.empty()) return std::strong_ordering::greater;
    if (b.pre_release.empty()) return std::strong_ordering::less;
    const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < n; ++i)
        if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); std::is_neq(c)) return c;
    // Every shared identifier was equal, so the longer list wins: 1.0.0-alpha < 1.0.0-alpha.1.
    // Build metadata is never read here, so 1.0.0+a equals 1.0.0+b.
    return a.pre_release.size() <=> b.pre_release.size();
}

std::expected<Version, std::string> parse_version(std::string_view text) {
    const auto invalid = [&] { return std::unexpected("not a semantic version: \"" + std::string(text) + "\""); };
    std::string_view rest = text;
    if (rest.starts_with('v')) rest.remove_prefix(1);

    Version v;
    // The build part is cut first because it may contain "-": in "1.0.0+exp-7" the dash belongs to
    // the build. A bare "+" leaves one empty identifier, which is refused.
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        const auto build = rest.substr(plus + 1);
        if (!valid_identifiers(build, false)) return invalid();
        v.build = std::string(build);
        rest = rest.substr(0, plus);
    }
    // find takes the first dash, so later dashes stay inside the pre-release: "1.0.0-rc-1" has the
    // single identifier "rc-1".
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        const auto pre = rest.substr(dash + 1);
        if (!valid_identifiers(pre, true)) return invalid();
        for (auto id : split(pre, '.')) v.pre_release.emplace_back(id);
        rest = rest.substr(0, dash);
    }
    const auto core = split(rest, '.');
    if (core.size() != 3 || !parse_number(core[0], v.major) || !parse_number(core[1], v.minor) ||
        !parse_number(core[2], v.patch))
        return invalid();
    return v;
}

}  // namespace orvanta::updater
