#pragma once
// Limits on JSON that comes from outside the process (the page, an update server). The text is
// measured before the parser sees it: a parser and the code that walks its result recurse per
// level, so thousands of nested brackets would overflow the stack before any check of the
// content could run.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvanta {

struct JsonLimits {
    std::size_t max_depth = 64;                    // arrays and objects inside one another
    std::size_t max_bytes = std::size_t{1} << 20;  // the whole text
};

// Fails, saying which limit, when `text` is longer than the limit or nests arrays and objects
// deeper. Only the brackets outside strings count; anything malformed is left to the parser.
std::expected<void, std::string> check_json_limits(std::string_view text, const JsonLimits& limits);

// check_json_limits, then the parse. Errors are texts without any of the input in them.
std::expected<nlohmann::json, std::string> parse_json_within(std::string_view text, const JsonLimits& limits);

}  // namespace orvanta
