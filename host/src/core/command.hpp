#pragma once
// The command surface between the page and the host: commands with JSON arguments,
// callback channels and events. Nothing here knows about GTK or WebKit, so facilities
// and their tests build against this header alone.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvanta {

using Json = nlohmann::json;

// A callback channel the page passed as an argument. send() may be called from any
// thread; the message is delivered to the page's handler in order.
class Channel {
public:
    virtual ~Channel() = default;
    virtual void send(Json message) = 0;
    virtual std::uint64_t id() const = 0;
};
using ChannelPtr = std::shared_ptr<Channel>;

// Emits host events toward the page. Callable from any thread.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, Json payload) = 0;
};

// A command's outcome: its JSON result (null for "no result") or the plain error text
// the page's promise rejects with.
using CommandResult = std::expected<Json, std::string>;

// Turns a channel reference found in the arguments into a live channel.
using ChannelFactory = std::function<ChannelPtr(std::uint64_t id)>;

// One call from the page: its named arguments and access to the channels they carry.
// A channel travels as the object {"__orvantaChannel": <id>}.
class Invocation {
public:
    explicit Invocation(Json args, ChannelFactory channels = {});

    const Json& args() const { return args_; }
    bool has(std::string_view name) const;

    std::expected<std::string, std::string> string_arg(std::string_view name) const;
    std::expected<std::int64_t, std::string> integer_arg(std::string_view name) const;
    std::expected<std::vector<std::uint8_t>, std::string> bytes_arg(std::string_view name) const;
    std::expected<ChannelPtr, std::string> channel_arg(std::string_view name) const;
    // Absent or null gives nullopt; present with another type is an error.
    std::expected<std::optional<std::string>, std::string> optional_string_arg(std::string_view name) const;

    static bool is_channel_ref(const Json& value);
    static constexpr std::string_view channel_key = "__orvantaChannel";

private:
    Json args_;
    ChannelFactory channels_;
};

// Sync answers on the caller's thread; Async runs on the worker pool; Long is for work that
// may take minutes (update checks and downloads) and runs on threads of its own, so it never
// holds up the short asynchronous commands.
enum class CommandKind { Sync, Async, Long };
using Handler = std::function<CommandResult(const Invocation&)>;
using Reply = std::function<void(CommandResult)>;
using Executor = std::function<void(std::function<void()>)>;

// Routes a command name to its handler. Synchronous handlers answer on the caller's
// thread; asynchronous ones run on the executor (the worker pool), long ones on the long-job
// executor (the async one when none is given). `reply` is called exactly once, from
// whichever thread finished the work.
class Dispatcher {
public:
    explicit Dispatcher(Executor async_executor, Executor long_executor = {});

    // Registering a name twice replaces nothing: the first registration wins and the
    // second is a programming error reported by the return value.
    bool add(std::string name, CommandKind kind, Handler handler);
    bool contains(std::string_view name) const;
    std::vector<std::string> names() const;

    void dispatch(std::string_view name, Invocation invocation, Reply reply) const;

private:
    struct Entry {
        std::string name;
        CommandKind kind;
        Handler handler;
    };
    const Entry* find(std::string_view name) const;

    Executor executor_;
    Executor long_executor_;
    std::vector<Entry> entries_;
};

// Text of the rejection for a name nobody registered.
std::string unknown_command_error(std::string_view name);

}  // namespace orvanta
