#pragma once
// The Bluetooth LE bridge: the `ble_` commands. It checks what the page sends, keeps
// to one device at a time, owns the page's channels and hands the radio work to a
// Backend. Commands that wait on the radio are asynchronous and block only the worker
// that runs them.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/command.hpp"
#include "facilities/ble/backend.hpp"
#include "facilities/ble/timer.hpp"

namespace orvanta::ble {

// "ffffffff-ffff-ffff-ffff-fffffffffff0" in any letter case, or a 16- or 32-bit
// short form ("180f", "0x2a37") widened with the Bluetooth base UUID; answers the
// lower-case 128-bit text.
std::expected<std::string, std::string> normalize_uuid(std::string_view text);
// "aa:bb:cc:dd:ee:ff" in any letter case; answers it upper case.
std::expected<std::string, std::string> normalize_address(std::string_view text);
// Bytes as text, with U+FFFD for anything that is not UTF-8, so a value always
// reaches the page as a valid string.
std::string text_from_bytes(const Bytes& bytes);

class Bridge : public std::enable_shared_from_this<Bridge> {
public:
    static std::shared_ptr<Bridge> create(std::unique_ptr<Backend> backend);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Adds every `ble_` command; the handlers keep the bridge alive.
    void install(Dispatcher& dispatcher);
    // Ends the scan timer and the backend's waiting calls; commands fail from then on.
    void shutdown();

    // A BLE attribute value holds at most 512 bytes (Bluetooth Core, Vol 3 Part F 3.2.9).
    static constexpr std::size_t max_value_size = 512;
    static constexpr std::int64_t max_scan_ms = std::int64_t{10} * 60 * 1000;
    // Channels kept per state listener list; the oldest is dropped past this, so a
    // page that reloads many times does not grow the list without bound.
    static constexpr std::size_t max_state_listeners = 8;

private:
    explicit Bridge(std::unique_ptr<Backend> backend);

    CommandResult scan(const Invocation& invocation);
    CommandResult stop_scan(const Invocation& invocation);
    CommandResult connect(const Invocation& invocation);
    CommandResult disconnect(const Invocation& invocation);
    CommandResult send(const Invocation& invocation, bool as_text);
    CommandResult recv(const Invocation& invocation, bool as_text);
    CommandResult subscribe(const Invocation& invocation, bool as_text);
    CommandResult unsubscribe(const Invocation& invocation);
    CommandResult connection_state(const Invocation& invocation);
    CommandResult scanning_state(const Invocation& invocation);
    CommandResult check_permissions(const Invocation& invocation);

    // Backend events.
    void on_device_seen(DeviceRecord device);
    void on_scan_ended();
    void on_link_lost(const std::string& address);
    void on_notified(const std::string& characteristic, const Bytes& value);

    void end_scan(std::uint64_t generation);
    // The following expect mutex_ to be held.
    void set_scanning(bool scanning);
    void reset_link();
    Result<void> require_connected() const;

    enum class Link { Idle, Connecting, Connected };
    struct Subscription {
        ChannelPtr channel;
        bool as_text = false;
    };

    std::unique_ptr<Backend> backend_;
    // Serialises starting and stopping a scan, so a timer that fires while a new scan
    // starts cannot stop the new one. Never held by backend events.
    std::mutex scan_ops_;

    mutable std::mutex mutex_;  // guards everything below; never held across a backend call
    std::uint64_t scan_generation_ = 0;
    ChannelPtr scan_channel_;
    std::vector<DeviceRecord> seen_;
    bool scanning_ = false;

    Link link_ = Link::Idle;
    std::uint64_t attempt_ = 0;
    std::string address_;
    ChannelPtr on_disconnect_;
    bool dropped_while_connecting_ = false;
    std::map<std::string, Subscription> subscriptions_;

    std::vector<ChannelPtr> connection_listeners_;
    std::vector<ChannelPtr> scanning_listeners_;

    Timer scan_timer_;
};

}  // namespace orvanta::ble
