/*
 * Implements the argument readers of Invocation and the command Dispatcher. Each reader first asks
 * has(), which treats an explicit null as absent, then checks the JSON type, and reports failures
 * with the texts built by missing() and wrong_type(). The Dispatcher keeps entries in registration
 * order and finds them by name with a linear search. It runs a handler inline or through an
 * executor chosen by its kind, and run_guarded turns any exception into an error result. The reply
 * is called directly for unknown names and inline runs, and from the executor's task otherwise.
 */
#include "core/command.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace orvanta {

// Null arguments become an empty object so that a call without arguments reads as "all absent".
// Other non-object values are kept, and has() then answers false for every name.
Invocation::Invocation(Json args, ChannelFactory channels)
    : args_(args.is_null() ? Json::object() : std::move(args)), channels_(std::move(channels)) {}

// Absent and null are treated alike; this is what lets optional_string_arg answer nullopt for
// null.
bool Invocation::has(std::string_view name) const {
    if (!args_.is_object()) return false;
    auto it = args_.find(name);
    return it != args_.end() && !it->is_null();
}

namespace {
std::string missing(std::string_view name) { return "missing required argument '" + std::string(name) + "'"; }
std::string wrong_type(std::string_view name, std::string_view expected) {
    return "invalid argument '" + std::string(name) + "': expected " + std::string(expected);
}
}  // namespace

std::expected<std::string, std::string> Invocation::string_arg(std::string_view name) const {
    if (!has(name)) return std::unexpected(missing(name));
    // has() has already proved the key present, so at() cannot throw here.
    const Json& v = args_.at(std::string(name));
    if (!v.is_string()) return std::unexpected(wrong_type(name, "a string"));
    return v.get<std::string>();
}

std::expected<std::optional<std::string>, std::string> Invocation::optional_string_arg(std::string_view name) const {
    if (!has(name)) return std::optional<std::string>{};
    const Json& v = args_.at(std::string(name));
    if (!v.is_string()) return std::unexpected(wrong_type(name, "a string"));
    return std::optional<std::string>{v.get<std::string>()};
}

std::expected<std::int64_t, std::string> Invocation::integer_arg(std::string_view name) const {
    if (!has(name)) return std::unexpected(missing(name));
    const Json& v = args_.at(std::string(name));
    // Unsigned values are tested first because is_number_integer() is also true for them. For
    // example, 18446744073709551615 is rejected instead of becoming -1.
    if (v.is_number_unsigned()) {
        // Above INT64_MAX the value would wrap when read as a signed number.
        if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::unexpected(wrong_type(name, "an integer in the 64-bit range"));
        return v.get<std::int64_t>();
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    // Floats come from JSON such as 3.0 or 1e19. The first converts to 3; the second fails the
    // range check.
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Converting a double outside the target range is undefined behaviour, so the range is
        // checked first: [-2^63, 2^63) holds exactly the doubles that fit, and NaN is none of them.
        constexpr double low = -9223372036854775808.0;
        constexpr double high = 9223372036854775808.0;
        if (std::isnan(d) || d < low || d >= high)
            return std::unexpected(wrong_type(name, "an integer in the 64-bit range"));
        // A fractional value such as 3.5 falls through to the generic "an integer" error, as do
        // strings and other types.
        if (d == std::trunc(d)) return static_cast<std::int64_t>(d);
    }
    return std::unexpected(wrong_type(name, "an integer"));
}

std::expected<std::vector<std::uint8_t>, std::string> Invocation::bytes_arg(std::string_view name) const {
    if (!has(name)) return std::unexpected(missing(name));
    const Json& v = args_.at(std::string(name));
    if (!v.is_array()) return std::unexpected(wrong_type(name, "an array of bytes"));
    std::vector<std::uint8_t> out;
    out.reserve(v.size());
    for (const Json& b : v) {
        // A float such as 1.0 is rejected because it is not an integer. For [72, 256], the 256
        // fails, so no partial array is returned.
        if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
            return std::unexpected(wrong_type(name, "an array of bytes (integers 0-255)"));
        out.push_back(static_cast<std::uint8_t>(b.get<int>()));
    }
    return out;
}

bool Invocation::is_channel_ref(const Json& value) {
    // The object must have exactly one key, so {"__orvantaChannel":1,"x":2} is an ordinary object,
    // not a channel.
    if (!value.is_object() || value.size() != 1) return false;
    auto it = value.find(channel_key);
    // The id must be non-negative, which lets channel_arg read it as unsigned without changing its
    // value.
    return it != value.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0;
}

std::expected<ChannelPtr, std::string> Invocation::channel_arg(std::string_view name) const {
    if (!has(name)) return std::unexpected(missing(name));
    const Json& v = args_.at(std::string(name));
    if (!is_channel_ref(v)) return std::unexpected(wrong_type(name, "a channel"));
    // Without a factory no reference can be resolved, even if it is well formed.
    if (!channels_) return std::unexpected("channels are not available here");
    ChannelPtr channel = channels_(v.at(channel_key).get<std::uint64_t>());
    // A factory that answers null means the id names no live channel.
    if (!channel) return std::unexpected(wrong_type(name, "a live channel"));
    return channel;
}

std::string unknown_command_error(std::string_view name) { return "Command " + std::string(name) + " not found"; }

Dispatcher::Dispatcher(Executor async_executor, Executor long_executor)
    : executor_(std::move(async_executor)), long_executor_(std::move(long_executor)) {}

bool Dispatcher::add(std::string name, CommandKind kind, Handler handler) {
    // A duplicate is refused and the first handler stays; the new handler is dropped unused.
    if (contains(name)) return false;
    entries_.push_back(Entry{std::move(name), kind, std::move(handler)});
    return true;
}

const Dispatcher::Entry* Dispatcher::find(std::string_view name) const {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
    return it == entries_.end() ? nullptr : &*it;
}

bool Dispatcher::contains(std::string_view name) const { return find(name) != nullptr; }

std::vector<std::string> Dispatcher::names() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.name);
    return out;
}

namespace {
// A handler that throws must still answer the page, and with a text rather than a crash.
CommandResult run_guarded(const Handler& handler, const Invocation& invocation) {
    // The second catch covers throws of non-std types, which would otherwise escape into the
    // caller or the executor's thread.
    try {
        return handler(invocation);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    } catch (...) {
        return std::unexpected(std::string("command failed"));
    }
}
}  // namespace

void Dispatcher::dispatch(std::string_view name, Invocation invocation, Reply reply) const {
    const Entry* entry = find(name);
    if (!entry) {
        reply(std::unexpected(unknown_command_error(name)));
        return;
    }
    // A Long command uses the long-job executor when one was given, and otherwise the async one.
    const Executor& executor = entry->kind == CommandKind::Long && long_executor_ ? long_executor_ : executor_;
    // Sync commands, and any command when no executor is set, run on the caller's thread. A
    // Dispatcher built with empty executors therefore runs everything inline.
    if (entry->kind == CommandKind::Sync || !executor) {
        reply(run_guarded(entry->handler, invocation));
        return;
    }
    // The handler is copied into the task rather than referenced, because a later add() may
    // reallocate entries_ while the task waits. The invocation and reply are moved into the task.
    executor([handler = entry->handler, inv = std::move(invocation), reply = std::move(reply)]() {
        reply(run_guarded(handler, inv));
    });
}

}  // namespace orvanta
