#pragma once
// Host events toward the page. The page listens with `event_listen` (a channel per
// listener) and stops with `event_unlisten`; emit() sends {event, id, payload} to every
// listener of that event.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/command.hpp"

namespace orvanta {

class EventHub final : public EventSink {
public:
    void emit(std::string_view event, Json payload) override;

    std::uint64_t listen(std::string event, ChannelPtr handler);
    void unlisten(std::string_view event, std::uint64_t id);
    std::size_t listener_count(std::string_view event) const;
    // Forgets every listener: the page that registered them is gone.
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
    std::vector<Listener> listeners_;
    std::uint64_t next_id_ = 1;
};

}  // namespace orvanta
