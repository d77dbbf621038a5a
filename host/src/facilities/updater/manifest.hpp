#pragma once
// The update manifest ("latest.json") and the RFC 3339 publication time it carries.
//
//   {"version": "2.2.0", "notes": "...", "pub_date": "2024-05-01T09:05:07Z",
//    "platforms": {"linux-x86_64": {"url": "...", "signature": "..."}}}
//
// `name` is accepted for `version`; a manifest for one platform may give `url` and
// `signature` at the top level instead of `platforms`.

#include <cstdint>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_limits.hpp"
#include "facilities/updater/semver.hpp"

namespace orvanta::updater {

struct Timestamp {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    std::uint32_t nanosecond = 0;
    int offset_seconds = 0;  // east of UTC
};

std::expected<Timestamp, std::string> parse_rfc3339(std::string_view text);

// "2024-05-01 9:05:07.25 +02:00:00": date, hour without leading zero, minutes, seconds
// and the shortest fraction of at least one digit, then the offset with seconds.
std::string format_timestamp(const Timestamp& t);

// Where a release's file lives and its signature (base64 of a minisign signature file).
struct Download {
    std::string url;
    std::string signature;
};

struct Manifest {
    Version version;
    std::string notes;
    std::optional<Timestamp> pub_date;
    struct Entry {
        std::optional<std::string> url;
        std::optional<std::string> signature;
    };
    // Either per-platform entries or the single top-level one.
    std::optional<std::map<std::string, Entry, std::less<>>> platforms;
    Entry single;
};

// What an update server's reply may be, checked before it is parsed.
inline constexpr JsonLimits manifest_limits{64, std::size_t{1} << 20};

std::expected<Manifest, std::string> parse_manifest(const nlohmann::json& document);

// The download for `target` ("linux-x86_64"), or the text saying what is missing.
std::expected<Download, std::string> download_for(const Manifest& manifest, std::string_view target);

}  // namespace orvanta::updater
