/*
 * Keeps event listeners and held payloads under one mutex. Each method gathers what it needs under
 * the lock and sends through channels only after releasing it, so a channel's send never runs with
 * the mutex held. Listener ids come from one counter that starts at 1 and is shared by all events.
 * emit_held() falls back to emit() when the event has a listener, and listen() drains the payloads
 * held for its event into the new listener.
 */
#include "core/events.hpp"

#include <algorithm>

namespace orvanta {

void EventHub::emit(std::string_view event, Json payload) {
    // Shared pointers are copied into targets, so each channel stays alive for its send even if it
    // is unlistened meanwhile.
    std::vector<Listener> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& l : listeners_)
            if (l.event == event) targets.push_back(l);
    }
    for (const auto& l : targets) l.channel->send(Json{{"event", l.event}, {"id", l.id}, {"payload", payload}});
}

bool EventHub::emit_held(std::string_view event, Json payload) {
    {
        std::lock_guard lock(mutex_);
        const bool listened = std::ranges::any_of(listeners_, [&](const Listener& l) { return l.event == event; });
        // The lock is released before emit() runs, since emit() locks the same non-recursive mutex
        // again.
        if (!listened) {
            // The cap counts payloads of all events together. For example, a 17th held payload
            // evicts the oldest one, whatever its event.
            if (held_.size() == max_held) held_.erase(held_.begin());
            held_.push_back(Held{std::string(event), std::move(payload)});
            return true;
        }
    }
    emit(event, std::move(payload));
    return false;
}

std::uint64_t EventHub::listen(std::string event, ChannelPtr handler) {
    std::vector<Json> waiting;
    std::uint64_t id = 0;
    ChannelPtr channel;
    {
        std::lock_guard lock(mutex_);
        id = next_id_++;
        // Payloads are moved out in held order and then erased, so each is delivered once, and
        // only to this listener.
        for (auto& h : held_)
            if (h.event == event) waiting.push_back(std::move(h.payload));
        std::erase_if(held_, [&](const Held& h) { return h.event == event; });
        // The channel is copied only when something waits, because handler is moved into the list.
        if (!waiting.empty()) channel = handler;
        listeners_.push_back(Listener{event, id, std::move(handler)});
    }
    for (auto& payload : waiting) channel->send(Json{{"event", event}, {"id", id}, {"payload", std::move(payload)}});
    return id;
}

void EventHub::unlisten(std::string_view event, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    // Both the event and the id must match, so an id given with the wrong event name removes
    // nothing.
    std::erase_if(listeners_, [&](const Listener& l) { return l.id == id && l.event == event; });
}

void EventHub::clear() {
    std::lock_guard lock(mutex_);
    // next_id_ and held_ are kept, so ids are not reused by the next page.
    listeners_.clear();
}

std::size_t EventHub::listener_count(std::string_view event) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.event == event; }));
}

void EventHub::install_commands(Dispatcher& dispatcher) {
    // Both commands capture this, so the hub must outlive any dispatch through this dispatcher.
    // The listener id is returned as the result.
    dispatcher.add("event_listen", CommandKind::Sync, [this](const Invocation& inv) -> CommandResult {
        auto event = inv.string_arg("event");
        if (!event) return std::unexpected(event.error());
        auto handler = inv.channel_arg("handler");
        if (!handler) return std::unexpected(handler.error());
        return Json(listen(*event, *handler));
    });
    dispatcher.add("event_unlisten", CommandKind::Sync, [this](const Invocation& inv) -> CommandResult {
        auto event = inv.string_arg("event");
        if (!event) return std::unexpected(event.error());
        auto id = inv.integer_arg("eventId");
        if (!id) return std::unexpected(id.error());
        unlisten(*event, static_cast<std::uint64_t>(*id));
        return Json(nullptr);
    });
}

}  // namespace orvanta
