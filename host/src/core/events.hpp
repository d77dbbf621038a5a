#pragma once
// Host events toward the page. The page listens with `event_listen` (a channel per
// listener) and stops with `event_unlisten`; emit() sends {event, id, payload} to every
// listener of that event. emit_held() does the same, or, while nobody listens to the event,
// holds the payload for the first listener (a page that is still loading).

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/command.hpp"

namespace orvanta {

class EventHub final : public EventSink {
public:
    void emit(std::string_view event, Json payload) override;
    // Delivered now, or held (at most max_held of all events, the oldest let go) until the
    // event's next listener comes, which receives them in order. Answers whether it was held.
    bool emit_held(std::string_view event, Json payload);
    static constexpr std::size_t max_held = 16;

    std::uint64_t listen(std::string event, ChannelPtr handler);
    void unlisten(std::string_view event, std::uint64_t id);
    std::size_t listener_count(std::string_view event) const;
    // Forgets every listener: the page that registered them is gone. Held payloads stay for
    // the next page.
    void clear();

    // Adds `event_listen` and `event_unlisten` to the dispatcher.
    void install_commands(Dispatcher& dispatcher);

private:
    struct Listener {
        std::string event;
        std::uint64_t id;
        ChannelPtr channel;
    };
    mutable std::mutex mutex_;
    struct Held {
        std::string event;
        Json payload;
    };
    std::vector<Listener> listeners_;
    std::vector<Held> held_;
    std::uint64_t next_id_ = 1;
};

}  // namespace orvanta
