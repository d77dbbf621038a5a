#pragma once
// Semantic versions (semver.org 2.0.0): parsing and precedence. Build metadata is kept
// for display but never takes part in the order.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::updater {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers, empty for a release
    std::string build;                     // metadata after "+", ignored by the order

    std::string to_string() const;
};

// Precedence by the semver rules: numbers compare numerically, a pre-release sorts
// before its release, identifiers compare numerically or in ASCII order, numeric ones
// first, and a longer list wins when the shorter one is its prefix.
std::strong_ordering compare(const Version& a, const Version& b);

// Accepts an optional leading "v", as release tags are often written.
std::expected<Version, std::string> parse_version(std::string_view text);

}  // namespace orvanta::updater
