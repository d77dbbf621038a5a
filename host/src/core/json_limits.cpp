/*
 * Guards JSON text that comes from outside before it is parsed. check_json_limits scans the raw
 * characters once, tracking whether it is inside a string literal so that brackets there do not
 * count. parse_json_within runs that scan first and then hands the text to nlohmann::json with
 * exceptions turned off.
 */
#include "core/json_limits.hpp"

namespace orvanta {

std::expected<void, std::string> check_json_limits(std::string_view text, const JsonLimits& limits) {
    // The size is checked first, so an oversized text is never scanned.
    if (text.size() > limits.max_bytes)
        return std::unexpected("longer than " + std::to_string(limits.max_bytes) + " bytes (" +
                               std::to_string(text.size()) + ")");
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        // Inside a string only the escape state matters: in "a\"]" the backslash makes the next
        // quote literal, so the string stays open and the bracket is not counted.
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                // Depth is compared after it is raised: with max_depth 64, the 64th nested opener
                // passes and the 65th fails.
                if (++depth > limits.max_depth)
                    return std::unexpected("nested deeper than " + std::to_string(limits.max_depth) + " levels");
                break;
            case ']':
            case '}':
                // Unbalanced closers are left to the parser; stopping at zero keeps the unsigned
                // counter from wrapping.
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return {};
}

std::expected<nlohmann::json, std::string> parse_json_within(std::string_view text, const JsonLimits& limits) {
    if (auto within = check_json_limits(text, limits); !within) return std::unexpected(within.error());
    // With allow_exceptions false, a parse failure yields a discarded value instead of throwing.
    auto document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return std::unexpected(std::string("not JSON"));
    return document;
}

}  // namespace orvanta
