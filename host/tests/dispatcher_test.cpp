/*
 * Tests the command layer the page talks to: the dispatcher routes a named call to a registered
 * handler and reports failures as plain text; sync handlers run inline, Async ones on one runner
 * and Long ones on another. Invocation turns JSON arguments into checked integers, bytes and
 * channels, and a channel is resolved from its id by a factory passed in with the call. EventHub
 * sends events to listeners registered by command or directly, and holds deep-link events until
 * the first listener arrives. The launch argument walker and the URL opener's allow rule are
 * checked separately.
 */
#include <gtest/gtest.h>

#include <future>
#include <sstream>

#include "core/events.hpp"
#include "core/worker_pool.hpp"
#include "facilities/opener/opener.hpp"
#include "lib.hpp"

using namespace orvanta;

namespace {

// A channel that stores each sent message, with an id that the factories below look up.
struct RecordingChannel final : Channel {
    explicit RecordingChannel(std::uint64_t i) : id_(i) {}
    void send(Json m) override { messages.push_back(std::move(m)); }
    std::uint64_t id() const override { return id_; }
    std::uint64_t id_;
    std::vector<Json> messages;
};

// Turns the callback-style dispatch into a blocking call through a promise; after 10 seconds it
// returns an error string, so a lost callback fails the test instead of hanging it.
CommandResult call(const Dispatcher& d, std::string_view name, Json args, ChannelFactory channels = {}) {
    std::promise<CommandResult> done;
    d.dispatch(name, Invocation(std::move(args), std::move(channels)),
               [&](CommandResult r) { done.set_value(std::move(r)); });
    auto future = done.get_future();
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::unexpected("timed out");
    return future.get();
}

TEST(Dispatcher, RejectsUnknownNamesAndBadArgumentsWithPlainText) {
    // With no runner, only Sync commands are registered here, and they run on the calling thread.
    Dispatcher d(nullptr);
    d.add("greet", CommandKind::Sync, greet);
    // Adding a name that is already taken returns false.
    EXPECT_FALSE(d.add("greet", CommandKind::Sync, greet));

    EXPECT_EQ(call(d, "nope", {}).error(), "Command nope not found");
    // Names are matched with exact case, so "Greet" is unknown.
    EXPECT_EQ(call(d, "Greet", {{"name", "x"}}).error(), "Command Greet not found");
    EXPECT_EQ(call(d, "greet", Json::object()).error(), "missing required argument 'name'");
    EXPECT_EQ(call(d, "greet", {{"name", 42}}).error(), "invalid argument 'name': expected a string");
    auto ok = call(d, "greet", {{"name", "Ada"}});
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->get<std::string>().starts_with("Hello, Ada!"));
}

TEST(Dispatcher, RunsAsyncCommandsOnThePoolAndTurnsThrowsIntoErrors) {
    WorkerPool pool(2);
    // Async jobs go to the two-thread pool; "where" returns true only if it ran off the test's
    // thread.
    Dispatcher d([&](std::function<void()> job) { pool.submit(std::move(job)); });
    const auto caller = std::this_thread::get_id();
    d.add("where", CommandKind::Async,
          [&](const Invocation&) -> CommandResult { return Json(std::this_thread::get_id() != caller); });
    d.add("boom", CommandKind::Async,
          [](const Invocation&) -> CommandResult { throw std::runtime_error("disk full"); });
    EXPECT_EQ(call(d, "where", {}), CommandResult(Json(true)));
    // A thrown exception becomes an error result carrying its what() text.
    EXPECT_EQ(call(d, "boom", {}).error(), "disk full");
}

TEST(Dispatcher, LongJobsNeverHoldUpShortCommands) {
    // Long commands go to the second runner, so stalled long jobs cannot take the threads short
    // commands need.
    WorkerPool pool(2), long_jobs(3);
    Dispatcher d([&](std::function<void()> job) { pool.submit(std::move(job)); },
                 [&](std::function<void()> job) { long_jobs.submit(std::move(job)); });
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    d.add("stalled_check", CommandKind::Long, [released](const Invocation&) -> CommandResult {
        released.wait();
        return Json(nullptr);
    });
    d.add("short", CommandKind::Async, [](const Invocation&) -> CommandResult { return Json("done"); });

    // More stalled long jobs than there are threads in either pool.
    std::vector<std::future<CommandResult>> stalled;
    // Six stalled jobs fill all three long threads and queue three more; if they went to the
    // two-thread pool, the short calls below would time out.
    for (int i = 0; i < 6; ++i) {
        auto done = std::make_shared<std::promise<CommandResult>>();
        stalled.push_back(done->get_future());
        d.dispatch("stalled_check", Invocation(Json::object()), [done](CommandResult r) { done->set_value(r); });
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(call(d, "short", {}), CommandResult(Json("done")));
    // Releasing the shared future lets all six finish, the queued ones included.
    release.set_value();
    for (auto& f : stalled) {
        ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(f.get(), CommandResult(Json(nullptr)));
    }
}

TEST(Invocation, IntegersOutsideThe64BitRangeAreRejectedNotCast) {
    const std::string range_error = "invalid argument 'n': expected an integer in the 64-bit range";
    // "3.0" is a whole number and is accepted; 2.5 gets a different message. 1e300, -1e300 and
    // 9.2233720368547758e18, whose nearest double is 2^63, one past INT64_MAX, are refused with
    // the range error rather than cast.
    const std::pair<std::string, CommandResult> cases[] = {
        {"42", Json(42)},
        {"-7", Json(-7)},
        {"3.0", Json(3)},
        {"-9223372036854775808", Json(INT64_MIN)},
        {"9223372036854775807", Json(INT64_MAX)},
        {"9223372036854775808", std::unexpected(range_error)},
        {"18446744073709551615", std::unexpected(range_error)},
        {"1e300", std::unexpected(range_error)},
        {"-1e300", std::unexpected(range_error)},
        {"9.2233720368547758e18", std::unexpected(range_error)},
        {"2.5", std::unexpected(std::string("invalid argument 'n': expected an integer"))},
    };
    for (const auto& [text, expected] : cases) {
        Invocation inv(Json{{"n", Json::parse(text)}});
        auto n = inv.integer_arg("n");
        // Folds a value or an error into one CommandResult, so one comparison checks both.
        const CommandResult got = n ? CommandResult(Json(*n)) : CommandResult(std::unexpected(n.error()));
        EXPECT_EQ(got, expected) << text;
    }
}

TEST(Invocation, ReadsBytesAndChannels) {
    auto channel = std::make_shared<RecordingChannel>(7);
    // A channel argument is an object holding __orvantaChannel and an id; the factory returns the
    // channel only for id 7, and "notch" lacks the key.
    Invocation inv(
        {{"data", {123, 34, 0, 255}}, {"bad", {1, 256}}, {"on", {{"__orvantaChannel", 7}}}, {"notch", {{"x", 1}}}},
        [&](std::uint64_t id) -> ChannelPtr { return id == 7 ? channel : nullptr; });
    // Both ends of the byte range, 0 and 255, are accepted, while 256 makes "bad" fail.
    EXPECT_EQ(*inv.bytes_arg("data"), (std::vector<std::uint8_t>{123, 34, 0, 255}));
    EXPECT_FALSE(inv.bytes_arg("bad"));
    EXPECT_EQ((*inv.channel_arg("on"))->id(), 7u);
    EXPECT_FALSE(inv.channel_arg("notch"));
}

TEST(Events, ListenersReceiveTheirEventUntilTheyStop) {
    Dispatcher d(nullptr);
    EventHub hub;
    hub.install_commands(d);
    auto a = std::make_shared<RecordingChannel>(1);
    auto b = std::make_shared<RecordingChannel>(2);
    // Id 1 maps to a and any other id to b.
    ChannelFactory channels = [&](std::uint64_t id) -> ChannelPtr { return id == 1 ? a : b; };

    auto id_a = call(d, "event_listen", {{"event", "deep-link"}, {"handler", {{"__orvantaChannel", 1}}}}, channels);
    auto id_b =
        call(d, "event_listen", {{"event", "update-progress"}, {"handler", {{"__orvantaChannel", 2}}}}, channels);
    ASSERT_TRUE(id_a && id_b);
    hub.emit("deep-link", "orvanta://auth?token=t");
    // event_listen returns the listener's id, which is also the key for event_unlisten.
    ASSERT_TRUE(call(d, "event_unlisten", {{"event", "deep-link"}, {"eventId", *id_a}}));
    hub.emit("deep-link", "orvanta://again");

    ASSERT_EQ(a->messages.size(), 1u);
    // a holds only the event emitted before unlisten, with its name, id and payload; b, listening
    // to another event, gets nothing.
    EXPECT_EQ(a->messages[0], (Json{{"event", "deep-link"}, {"id", *id_a}, {"payload", "orvanta://auth?token=t"}}));
    EXPECT_TRUE(b->messages.empty());
}

TEST(Events, AHeldEventWaitsForItsFirstListenerAndIsDeliveredOnce) {
    EventHub hub;
    // true means the event was held, since no one listens yet.
    EXPECT_TRUE(hub.emit_held("deep-link", "orvanta://one"));
    EXPECT_TRUE(hub.emit_held("deep-link", "orvanta://two"));
    // A page that goes away before it listens: held for the next one.
    hub.clear();
    auto other = std::make_shared<RecordingChannel>(1);
    // A listener for another event does not release the held deep links.
    hub.listen("update-progress", other);
    auto first = std::make_shared<RecordingChannel>(2);
    const auto id = hub.listen("deep-link", first);
    // With a listener present the event goes straight to it, so emit_held returns false.
    EXPECT_FALSE(hub.emit_held("deep-link", "orvanta://three"));
    auto second = std::make_shared<RecordingChannel>(3);
    // Held events go to the first listener only; a later listener gets none of them.
    hub.listen("deep-link", second);

    std::vector<Json> payloads;
    for (const auto& m : first->messages) {
        EXPECT_EQ(m["id"], id);
        payloads.push_back(m["payload"]);
    }
    EXPECT_EQ(payloads, (std::vector<Json>{"orvanta://one", "orvanta://two", "orvanta://three"}));
    EXPECT_TRUE(other->messages.empty());
    EXPECT_TRUE(second->messages.empty());

    // Bounded: the oldest go first.
    EventHub full;
    // max_held + 2 events overflow the hold by two, so events 0 and 1 are dropped and the first
    // one delivered is 2.
    for (std::size_t i = 0; i < EventHub::max_held + 2; ++i) full.emit_held("deep-link", Json(i));
    auto late = std::make_shared<RecordingChannel>(4);
    full.listen("deep-link", late);
    ASSERT_EQ(late->messages.size(), EventHub::max_held);
    EXPECT_EQ(late->messages.front()["payload"], 2);
}

TEST(LaunchArguments, WritesEveryLinkWithoutItsQueryAndKeepsTheFirst) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> initial;
        std::string output;
    };
    // Only arguments starting with exactly the lowercase scheme and "://" count here, so
    // uppercase, one-slash and prefixed forms give nothing. Each printed link ends before its
    // query, and the first full link is returned.
    const Case cases[] = {
        {{}, std::nullopt, ""},
        {{"--dev"}, std::nullopt, ""},
        {{"orvanta://auth?token=SECRET", "orvanta://second?x=1"},
         "orvanta://auth?token=SECRET",
         "Initial deep link: orvanta://auth\nInitial deep link: orvanta://second\n"},
        {{"ORVANTA://auth?token=a", "orvanta:/auth?token=b", "xorvanta://c"}, std::nullopt, ""},
        {{"other", "orvanta://only"}, "orvanta://only", "Initial deep link: orvanta://only\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        EXPECT_EQ(walk_launch_arguments(c.args, out), c.initial);
        EXPECT_EQ(out.str(), c.output);
        // Query values such as tokens never reach the output.
        EXPECT_EQ(out.str().find("SECRET"), std::string::npos);
    }
}

TEST(OpenUrl, OpensOnlyWebMailAndPhoneAddresses) {
    // Only http, https, mailto and tel pass, in any case; https needs its slashes, and a newline
    // anywhere rejects the address.
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/a?b=c", true}, {"http://localhost:3002/", true},
        {"HTTPS://EXAMPLE.COM", true},       {"mailto:someone@example.com", true},
        {"tel:+39021234567", true},          {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},      {"orvanta://auth?token=x", false},
        {"/relative/path", false},           {"", false},
        {"https:no-slashes", false},         {"https://a\nb", false},
        {"smb://server/share", false},
    };
    for (auto [url, allowed] : cases) EXPECT_EQ(opener::check_url(url).has_value(), allowed) << url;

    std::vector<std::string> launched;
    // The launcher only records addresses, so the test can see which calls got past the checks.
    auto facility = opener::make_facility([&](const std::string& u) -> std::expected<void, std::string> {
        launched.push_back(u);
        return {};
    });
    Dispatcher d(nullptr);
    EventHub hub;
    struct NoWindow final : WindowControl {
        bool exists() const override { return false; }
        void present() override {}
    } window;
    // Empty launch arguments; the opener's install only needs the dispatcher.
    HostContext ctx{d, hub, window, [](std::function<void()> f) { f(); }, {}, ""};
    facility->install(ctx);

    EXPECT_EQ(call(d, "open_url", {{"url", "https://example.com"}}), CommandResult(Json(nullptr)));
    EXPECT_FALSE(call(d, "open_url", {{"url", "file:///etc/passwd"}}));
    // An extra "with" argument is refused, so no caller can name a program to open the address
    // with.
    EXPECT_FALSE(call(d, "open_url", {{"url", "https://example.com"}, {"with", "/bin/sh"}}));
    // Only the one allowed call reached the launcher.
    EXPECT_EQ(launched, std::vector<std::string>{"https://example.com"});
}

}  // namespace
