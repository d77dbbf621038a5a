/*
 * Turns an update server's JSON reply into a Manifest and then picks the download for one
 * platform. parse_manifest reads the version (falling back to `name`), the notes and an optional
 * `pub_date`, which goes through parse_rfc3339. It then reads either a `platforms` object or the
 * top-level `url`/`signature` into `single`. Absent or null members count as unset, and a member
 * of the wrong type fails with a message naming it and showing at most 200 characters of the
 * value. download_for later resolves the entry for a target and requires both its url and
 * signature, while format_timestamp prints a parsed time back.
 */
#include "facilities/updater/manifest.hpp"

#include <cstdio>

namespace orvanta::updater {

using nlohmann::json;

namespace {

// A fixed-width run of digits at `at`; false when any is missing.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    // The bounds check comes first, so a short text fails instead of reading past its end.
    if (at + count > text.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        // Signs and blanks are refused, so " 5" or "+5" never pass as a number.
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // `m` must be 1 to 12; parse_rfc3339 checks the month before calling, by short-circuit order.
    return m == 2 && leap_year(y) ? 29 : days[m - 1];
}

// Probing past the end answers false instead of reading out of range.
bool at(std::string_view text, std::size_t i, char c) { return i < text.size() && text[i] == c; }

// time-offset = "Z" / ("+" / "-") HH ":" MM
bool parse_offset(std::string_view text, std::size_t i, int& offset_seconds) {
    // "Z" is taken only as the very last character, so trailing text after it fails.
    if (text.size() == i + 1 && (text[i] == 'Z' || text[i] == 'z')) {
        offset_seconds = 0;
        return true;
    }
    int hours = 0;
    int minutes = 0;
    // A numeric offset must be exactly six characters and end the text.
    if (text.size() != i + 6 || (text[i] != '+' && text[i] != '-') || !digits(text, i + 1, 2, hours) ||
        !at(text, i + 3, ':') || !digits(text, i + 4, 2, minutes) || hours > 23 || minutes > 59)
        return false;
    // "+05:30" gives 19800 and "-00:30" gives -1800; "-00:00" gives 0, the same as "Z".
    offset_seconds = (text[i] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
    return true;
}

// Error texts show what the server sent without echoing all of it.
std::string shorten(std::string_view text) {
    constexpr std::size_t shown_max = 200;
    // The result is at most 203 characters: 200 shown plus "...".
    return text.size() > shown_max ? std::string(text.substr(0, shown_max)) + "..." : std::string(text);
}

// Nested values are only named: printing them recurses as deep as the server nested them.
std::string invalid_value(std::string_view member, const json& value) {
    // Strings appear without JSON quotes; numbers, booleans and null appear as dumped.
    const std::string shown = value.is_array()    ? "an array"
                              : value.is_object() ? "an object"
                              : value.is_string() ? value.get<std::string>()
                                                  : value.dump();
    return "invalid value for `" + std::string(member) + "`: " + shorten(shown);
}

// An optional text member: absent or null gives nullopt.
std::expected<std::optional<std::string>, std::string> optional_text(const json& object, std::string_view member) {
    const auto it = object.find(member);
    // A null member is treated the same as a missing one.
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) return std::unexpected(invalid_value(member, *it));
    return it->get<std::string>();
}

std::expected<Manifest::Entry, std::string> parse_entry(const json& object) {
    Manifest::Entry entry;
    // A non-object entry yields an Entry with both members unset; it is reported as a missing
    // `url` only when download_for picks it.
    if (!object.is_object()) return entry;
    auto url = optional_text(object, "url");
    if (!url) return std::unexpected(url.error());
    auto signature = optional_text(object, "signature");
    if (!signature) return std::unexpected(signature.error());
    entry.url = std::move(*url);
    entry.signature = std::move(*signature);
    return entry;
}

std::expected<Version, std::string> parse_version_member(const json& document) {
    auto version = optional_text(document, "version");
    if (!version) return std::unexpected(version.error());
    const char* member = "version";
    // A missing or null `version` falls back to `name`, and `member` records which one supplied
    // the text for the error message.
    if (!*version) {
        version = optional_text(document, "name");
        if (!version) return std::unexpected(version.error());
        member = "name";
    }
    // This message names `version` even though `name` was also consulted.
    if (!*version) return std::unexpected(std::string("the `version` field was not set on the updater response"));
    auto parsed = parse_version(**version);
    // A text that is not a valid version is reported verbatim under whichever member supplied it.
    if (!parsed) return std::unexpected(invalid_value(member, **version));
    return parsed;
}

std::expected<void, std::string> parse_platforms(const json& document, Manifest& manifest) {
    const auto it = document.find("platforms");
    // An absent or null `platforms` leaves manifest.platforms unset, which parse_manifest treats
    // as the single-entry form.
    if (it == document.end() || it->is_null()) return {};
    if (!it->is_object()) return std::unexpected(invalid_value("platforms", *it));
    // Emplaced before the loop, so an empty object still selects the per-platform form, and any
    // target then fails in download_for.
    manifest.platforms.emplace();
    for (const auto& [name, value] : it->items()) {
        auto entry = parse_entry(value);
        if (!entry) return std::unexpected(entry.error());
        manifest.platforms->emplace(name, std::move(*entry));
    }
    return {};
}

}  // namespace

std::expected<Timestamp, std::string> parse_rfc3339(std::string_view text) {
    // Every failure reports the whole input text under `pub_date`, whatever part was wrong.
    const auto invalid = [&] { return std::unexpected("invalid value for `pub_date`: " + shorten(text)); };
    Timestamp t;
    // full-date "T" partial-time; RFC 3339 lets a space stand for the "T".
    if (!digits(text, 0, 4, t.year) || !at(text, 4, '-') || !digits(text, 5, 2, t.month) || !at(text, 7, '-') ||
        !digits(text, 8, 2, t.day) || !(at(text, 10, 'T') || at(text, 10, 't') || at(text, 10, ' ')) ||
        !digits(text, 11, 2, t.hour) || !at(text, 13, ':') || !digits(text, 14, 2, t.minute) || !at(text, 16, ':') ||
        !digits(text, 17, 2, t.second))
        return invalid();
    // Range checks follow the syntax checks. "23:59:60" fails here, and "2023-02-29" fails against
    // days_in_month.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(t.year, t.month) || t.hour > 23 ||
        t.minute > 59 || t.second > 59)
        return invalid();
    // The fixed-width part ends at index 19; a fraction and then the offset must follow there.
    std::size_t i = 19;
    if (at(text, i, '.')) {
        std::size_t count = 0;
        // Digits past the ninth are consumed but dropped, which truncates below a nanosecond.
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++count)
            if (count < 9) t.nanosecond = t.nanosecond * 10 + static_cast<std::uint32_t>(text[i] - '0');
        // A dot with no digits after it is invalid.
        if (count == 0) return invalid();
        // Pads to nine digits: ".25" gives 25, then 250000000 ns.
        for (; count < 9; ++count) t.nanosecond *= 10;
    }
    // `i` points just past the fraction, and the offset must end the text exactly.
    if (!parse_offset(text, i, t.offset_seconds)) return invalid();
    return t;
}

std::string format_timestamp(const Timestamp& t) {
    std::uint32_t fraction = t.nanosecond;
    int width = 9;
    // Strips trailing zeros, keeping at least one digit: 250000000 becomes 25 with width 2, and 0
    // stays "0" with width 1.
    while (width > 1 && fraction % 10 == 0) {
        fraction /= 10;
        --width;
    }
    // The sign is printed separately, so the hours, minutes and seconds come from the absolute
    // value: -19800 prints "-05:30:00".
    const int offset = t.offset_seconds < 0 ? -t.offset_seconds : t.offset_seconds;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %d:%02d:%02d.%0*u %c%02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, width, fraction, t.offset_seconds < 0 ? '-' : '+', offset / 3600,
                  offset / 60 % 60, offset % 60);
    return text;
}

std::expected<Manifest, std::string> parse_manifest(const json& document) {
    if (!document.is_object()) return std::unexpected(std::string("the updater response is not a JSON object"));
    Manifest manifest;
    auto version = parse_version_member(document);
    if (!version) return std::unexpected(version.error());
    // Each check returns early, so on failure nothing of a partial manifest escapes.
    manifest.version = std::move(*version);

    auto notes = optional_text(document, "notes");
    if (!notes) return std::unexpected(notes.error());
    // Absent notes become an empty string, so callers cannot tell absent from empty.
    manifest.notes = notes->value_or("");

    auto pub_date = optional_text(document, "pub_date");
    if (!pub_date) return std::unexpected(pub_date.error());
    // `pub_date` is optional, but when present it must parse.
    if (*pub_date) {
        auto parsed = parse_rfc3339(**pub_date);
        if (!parsed) return std::unexpected(parsed.error());
        manifest.pub_date = *parsed;
    }

    if (auto platforms = parse_platforms(document, manifest); !platforms) return std::unexpected(platforms.error());
    // Top-level `url`/`signature` are read only in the single-entry form; with `platforms` present
    // they are ignored.
    if (!manifest.platforms) {
        auto single = parse_entry(document);
        if (!single) return std::unexpected(single.error());
        manifest.single = std::move(*single);
    }
    return manifest;
}

std::expected<Download, std::string> download_for(const Manifest& manifest, std::string_view target) {
    // Defaults to the single entry. The map's std::less<> comparator lets find take the
    // string_view without building a string.
    const Manifest::Entry* entry = &manifest.single;
    if (manifest.platforms) {
        const auto it = manifest.platforms->find(target);
        if (it == manifest.platforms->end())
            return std::unexpected("the platform `" + std::string(target) +
                                   "` was not found in the `platforms` object of the updater response");
        entry = &it->second;
    }
    // The url check runs first, so an entry lacking both members reports the url.
    if (!entry->url) return std::unexpected(std::string("the `url` field was not set on the updater response"));
    if (!entry->signature)
        return std::unexpected(std::string("the `signature` field was not set on the updater response"));
    return Download{*entry->url, *entry->signature};
}

}  // namespace orvanta::updater
