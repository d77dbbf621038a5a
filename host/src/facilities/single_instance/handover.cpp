/*
 * Turns a second launch into the NUL-separated hand-over message and back, under the same Limits
 * on both sides. encode_handover refuses too many arguments, an oversized message, and NUL inside
 * any field, since NUL is the separator. decode_handover rejects anything that does not have
 * exactly that shape. Example: working directory /w with argv {a, b} becomes the tag, NUL, "/w",
 * NUL, "2", NUL, "a", NUL, "b", NUL.
 */
#include <algorithm>
#include <charconv>

#include "facilities/single_instance/single_instance.hpp"

namespace orvanta::single_instance {

namespace {
constexpr std::string_view tag = "orvanta-handover/1";

// Expects a body ending in a NUL byte, which decode_handover checks first, so each find succeeds.
// Two NULs in a row give an empty field.
std::vector<std::string_view> fields_of(std::string_view body) {
    std::vector<std::string_view> fields;
    while (!body.empty()) {
        const auto end = body.find('\0');
        fields.push_back(body.substr(0, end));
        body.remove_prefix(end + 1);
    }
    return fields;
}

// With at most six digits, from_chars cannot overflow. "007" reads as 7; an empty string, "+3" or
// "-1" is refused.
std::optional<std::size_t> count_of(std::string_view text, std::size_t max) {
    if (text.empty() || text.size() > 6 || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::size_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value > max) return std::nullopt;
    return value;
}
}  // namespace

std::expected<std::string, std::string> encode_handover(const SecondLaunch& launch, const Limits& limits) {
    if (launch.argv.size() > limits.max_arguments)
        return std::unexpected("too many arguments to hand over to the running instance (" +
                               std::to_string(launch.argv.size()) + ", at most " +
                               std::to_string(limits.max_arguments) + ")");
    const auto holds_nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
    if (holds_nul(launch.working_directory) || std::ranges::any_of(launch.argv, holds_nul))
        return std::unexpected(std::string("an argument holds a NUL byte"));

    std::string message(tag);
    message += '\0';
    message += launch.working_directory;
    message += '\0';
    message += std::to_string(launch.argv.size());
    message += '\0';
    for (const auto& argument : launch.argv) {
        message += argument;
        message += '\0';
    }
    // The limit applies to the whole encoded message, which is the same length the receiver
    // checks.
    if (message.size() > limits.max_bytes)
        return std::unexpected("the arguments are too long to hand over to the running instance (" +
                               std::to_string(message.size()) + " bytes, at most " + std::to_string(limits.max_bytes) +
                               ")");
    return message;
}

std::optional<SecondLaunch> decode_handover(std::string_view message, const Limits& limits) {
    if (message.size() > limits.max_bytes || !message.ends_with('\0')) return std::nullopt;
    // The tag must be followed by its NUL, so "orvanta-handover/10" is refused even though it
    // starts with the tag.
    if (!message.starts_with(tag) || message.size() == tag.size() || message[tag.size()] != '\0') return std::nullopt;
    const auto fields = fields_of(message.substr(tag.size() + 1));
    if (fields.size() < 2) return std::nullopt;
    const auto count = count_of(fields[1], limits.max_arguments);
    // The count must match the arguments present exactly, so a truncated message or one with extra
    // fields is refused.
    if (!count || fields.size() != 2 + *count) return std::nullopt;
    SecondLaunch launch{{}, std::string(fields[0])};
    for (std::size_t i = 2; i < fields.size(); ++i) launch.argv.emplace_back(fields[i]);
    return launch;
}

}  // namespace orvanta::single_instance
