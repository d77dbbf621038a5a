/*
 * Connects page commands named ble_* to a Backend and turns the backend's events back into channel
 * messages. Arguments are checked and normalised first: UUIDs, device addresses, write types and
 * value bytes. Bridge::create points the backend's event callbacks at the on_* methods, and
 * install registers each command with a Dispatcher. mutex_ guards the scan, link, subscription and
 * listener state, and backend calls are made without it. After a backend call returns, a counter
 * shows whether the state moved meanwhile: scan_generation_ for scans, attempt_ for connects.
 * scan_ops_ puts scan starts, stops and timeouts in a single order.
 */
#include "facilities/ble/bridge.hpp"

#include <algorithm>
#include <cctype>

namespace orvanta::ble {

std::string errors::not_supported(std::string_view detail) {
    return "The operation is not supported: " + std::string(detail);
}

Json to_json(const DeviceRecord& device) {
    Json manufacturer = Json::object();
    // JSON object keys must be strings, so each company number becomes its decimal text: company
    // 76 is keyed "76".
    for (const auto& [company, bytes] : device.manufacturer_data) manufacturer[std::to_string(company)] = bytes;
    Json service = Json::object();
    for (const auto& [uuid, bytes] : device.service_data) service[uuid] = bytes;
    return Json{{"address", device.address},
                {"name", device.name},
                {"isConnected", device.is_connected},
                {"manufacturerData", std::move(manufacturer)},
                {"serviceData", std::move(service)},
                {"services", device.services},
                {"rssi", device.rssi ? Json(*device.rssi) : Json(nullptr)}};
}

namespace {

bool all_hex(std::string_view text) {
    // An empty view passes because all_of over no characters is true, so callers must check the
    // length themselves.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values,
    // which is undefined behaviour.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Length of the UTF-8 sequence starting at `i`, or 0 when it is not one (RFC 3629:
// no overlong forms, no surrogates, nothing past U+10FFFF).
std::size_t utf8_sequence(const Bytes& b, std::size_t i) {
    const auto c = b[i];
    // A byte counts as a continuation only if it lies inside the buffer and matches 10xxxxxx, so a
    // sequence cut off at the end of the buffer yields 0.
    auto cont = [&](std::size_t k) { return i + k < b.size() && (b[i + k] & 0xC0) == 0x80; };
    if (c < 0x80) return 1;
    // Leads 0xC0 and 0xC1 are left out because they could only encode ASCII in two bytes.
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        // E0 9F BF would decode to U+07FF, which fits in two bytes, so a second byte below 0xA0 is
        // overlong.
        if (c == 0xE0 && b[i + 1] < 0xA0) return 0;
        // ED A0 80 and above decode to U+D800 to U+DFFF, the surrogate range.
        if (c == 0xED && b[i + 1] >= 0xA0) return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        // F0 8F BF BF would be U+FFFF, which fits in three bytes, so it is rejected.
        if (c == 0xF0 && b[i + 1] < 0x90) return 0;
        // F4 90 80 80 would be U+110000, one past the last code point.
        if (c == 0xF4 && b[i + 1] >= 0x90) return 0;
        return 4;
    }
    // Stray continuation bytes 0x80 to 0xBF and leads 0xF5 to 0xFF land here.
    return 0;
}

std::string invalid(std::string_view name, std::string_view expected) {
    return "invalid argument '" + std::string(name) + "': expected " + std::string(expected);
}

// Errors from string_arg pass through unchanged. A malformed UUID is wrapped by invalid(), using
// the "a UUID" phrase from normalize_uuid.
std::expected<std::string, std::string> characteristic_arg(const Invocation& invocation) {
    auto text = invocation.string_arg("characteristic");
    if (!text) return std::unexpected(text.error());
    auto uuid = normalize_uuid(*text);
    if (!uuid) return std::unexpected(invalid("characteristic", uuid.error()));
    return uuid;
}

// Absent means an acknowledged write: the page's one write is a link test, and only
// an acknowledged write tells it that the device really took the bytes.
std::expected<WriteType, std::string> write_type_arg(const Invocation& invocation) {
    auto text = invocation.optional_string_arg("writeType");
    if (!text) return std::unexpected(text.error());
    if (!*text || **text == "withResponse") return WriteType::WithResponse;
    if (**text == "withoutResponse") return WriteType::WithoutResponse;
    // Matching is exact, so "WithResponse" or "" fails here.
    return std::unexpected(invalid("writeType", R"("withResponse" or "withoutResponse")"));
}

std::expected<Bytes, std::string> data_arg(const Invocation& invocation, bool as_text) {
    Bytes data;
    if (as_text) {
        auto text = invocation.string_arg("data");
        if (!text) return std::unexpected(text.error());
        // Text mode sends the string's own bytes as they are, with no terminator added.
        data.assign(text->begin(), text->end());
    } else {
        auto bytes = invocation.bytes_arg("data");
        if (!bytes) return std::unexpected(bytes.error());
        data = std::move(*bytes);
    }
    // The limit applies to bytes after conversion, so in text mode 200 three-byte characters make
    // 600 bytes and are refused.
    if (data.size() > Bridge::max_value_size)
        return std::unexpected(errors::not_supported("a characteristic value holds at most 512 bytes, not " +
                                                     std::to_string(data.size())));
    return data;
}

// Text mode goes through text_from_bytes, so a value that is not valid UTF-8 still becomes a valid
// JSON string.
Json value_json(const Bytes& value, bool as_text) { return as_text ? Json(text_from_bytes(value)) : Json(value); }

void add_listener(std::vector<ChannelPtr>& listeners, ChannelPtr channel) {
    // When the list is full the oldest listener is dropped, which keeps repeated registrations
    // from growing it without bound.
    if (listeners.size() >= Bridge::max_state_listeners) listeners.erase(listeners.begin());
    listeners.push_back(std::move(channel));
}

void tell(const std::vector<ChannelPtr>& listeners, bool state) {
    // Every caller holds mutex_, so state sends reach listeners in the order the changes were
    // made.
    for (const auto& listener : listeners) listener->send(Json(state));
}

CommandResult done(const Result<void>& result) {
    // Success maps to JSON null, and the backend's error text passes through.
    if (!result) return std::unexpected(result.error());
    return Json(nullptr);
}

}  // namespace

// Accepts 16- and 32-bit short forms, with or without 0x, and the full 8-4-4-4-12 form; the result
// is lowercase. For example "0x180D" becomes "0000180d-0000-1000-8000-00805f9b34fb".
std::expected<std::string, std::string> normalize_uuid(std::string_view text) {
    static constexpr std::string_view base_tail = "-0000-1000-8000-00805f9b34fb";
    std::string_view t = text;
    if (t.starts_with("0x") || t.starts_with("0X")) t.remove_prefix(2);
    if ((t.size() == 4 || t.size() == 8) && all_hex(t))
        return std::string(8 - t.size(), '0') + lower(t) + std::string(base_tail);
    static constexpr std::size_t groups[] = {8, 4, 4, 4, 12};
    std::size_t at = 0;
    for (std::size_t g = 0; g < 5; ++g) {
        // The size check comes first so that substr always takes a whole group and all_hex never
        // sees a short one.
        if (t.size() < at + groups[g] || !all_hex(t.substr(at, groups[g]))) return std::unexpected("a UUID");
        at += groups[g];
        // A hyphen is consumed after each of the first four groups only.
        if (g < 4 && (at >= t.size() || t[at++] != '-')) return std::unexpected("a UUID");
    }
    // Anything after the fifth group, such as a trailing brace, fails here.
    if (at != t.size() || t.size() != 36) return std::unexpected("a UUID");
    return lower(t);
}

std::expected<std::string, std::string> normalize_address(std::string_view text) {
    // Exactly 17 characters: hex pairs with colons at positions 2, 5, 8, 11 and 14 (i % 3 == 2).
    if (text.size() != 17) return std::unexpected(invalid("address", "a device address such as AA:BB:CC:DD:EE:FF"));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool colon = i % 3 == 2;
        const bool ok = colon ? text[i] == ':' : std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
        if (!ok) return std::unexpected(invalid("address", "a device address such as AA:BB:CC:DD:EE:FF"));
    }
    // Uppercased, so "aa:bb:cc:dd:ee:ff" and "AA:BB:CC:DD:EE:FF" give the same address_.
    return upper(text);
}

std::string text_from_bytes(const Bytes& bytes) {
    std::string out;
    // This is only a lower bound, since each replaced byte grows to three.
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = utf8_sequence(bytes, i);
        // Each bad byte is replaced alone and scanning resumes at the next byte: C3 28 becomes
        // U+FFFD followed by "(".
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(reinterpret_cast<const char*>(&bytes[i]), n);
        i += n;
    }
    return out;
}

std::shared_ptr<Bridge> Bridge::create(std::unique_ptr<Backend> backend) {
    // The bridge is held in a shared_ptr from the start because install relies on
    // shared_from_this.
    std::shared_ptr<Bridge> bridge(new Bridge(std::move(backend)));
    Bridge* self = bridge.get();
    // The bridge outlives these: its destructor ends the backend before anything else.
    self->backend_->set_events(BackendEvents{
        [self](DeviceRecord device) { self->on_device_seen(std::move(device)); },
        [self] { self->on_scan_ended(); },
        [self](const std::string& address) { self->on_link_lost(address); },
        [self](const std::string& characteristic, const Bytes& value) { self->on_notified(characteristic, value); },
    });
    return bridge;
}

Bridge::Bridge(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}

Bridge::~Bridge() {
    // shutdown runs before the backend is released, so no event callback can reach the bridge
    // after this point.
    shutdown();
    backend_.reset();
}

void Bridge::shutdown() {
    // The timer stops before the backend shuts down, so a pending end_scan does not call stop_scan
    // on a backend that is ending.
    scan_timer_.stop();
    backend_->shutdown();
}

void Bridge::install(Dispatcher& dispatcher) {
    // Each registered handler keeps a shared_ptr, so the bridge lives as long as the dispatcher
    // holds any of its handlers.
    auto self = shared_from_this();
    auto add = [&](const char* name, CommandKind kind, CommandResult (Bridge::*method)(const Invocation&)) {
        dispatcher.add(name, kind, [self, method](const Invocation& inv) { return (self.get()->*method)(inv); });
    };
    // The bound as_text flag lets one method serve both the raw-byte command and its _string twin.
    auto add_text = [&](const char* name, CommandResult (Bridge::*method)(const Invocation&, bool), bool as_text) {
        dispatcher.add(name, CommandKind::Async,
                       [self, method, as_text](const Invocation& inv) { return (self.get()->*method)(inv, as_text); });
    };
    add("ble_scan", CommandKind::Async, &Bridge::scan);
    add("ble_stop_scan", CommandKind::Async, &Bridge::stop_scan);
    add("ble_connect", CommandKind::Async, &Bridge::connect);
    add("ble_disconnect", CommandKind::Async, &Bridge::disconnect);
    add_text("ble_send", &Bridge::send, false);
    add_text("ble_send_string", &Bridge::send, true);
    add_text("ble_recv", &Bridge::recv, false);
    add_text("ble_recv_string", &Bridge::recv, true);
    add_text("ble_subscribe", &Bridge::subscribe, false);
    add_text("ble_subscribe_string", &Bridge::subscribe, true);
    add("ble_unsubscribe", CommandKind::Async, &Bridge::unsubscribe);
    // The two state commands are Sync because they only register a listener and answer from stored
    // state.
    add("ble_connection_state", CommandKind::Sync, &Bridge::connection_state);
    add("ble_scanning_state", CommandKind::Sync, &Bridge::scanning_state);
    add("ble_check_permissions", CommandKind::Async, &Bridge::check_permissions);
}

// --- scanning ---------------------------------------------------------------------

CommandResult Bridge::scan(const Invocation& invocation) {
    auto timeout = invocation.integer_arg("timeout");
    if (!timeout) return std::unexpected(timeout.error());
    // The timeout is in milliseconds and must be between 1 and max_scan_ms inclusive.
    if (*timeout < 1 || *timeout > max_scan_ms)
        return std::unexpected(invalid("timeout", "milliseconds from 1 to " + std::to_string(max_scan_ms)));
    auto channel = invocation.channel_arg("onDevices");
    if (!channel) return std::unexpected(channel.error());

    // scan_ops_ keeps scan, stop_scan and end_scan from interleaving their backend calls. mutex_
    // is released during start_scan, so device events can still be handled.
    std::lock_guard ops(scan_ops_);
    std::uint64_t generation = 0;
    {
        // A new scan takes over from one still running: its list starts afresh and
        // the earlier channel hears nothing more (a reloaded page cannot stop its old scan).
        std::lock_guard lock(mutex_);
        generation = ++scan_generation_;
        scan_channel_ = *channel;
        seen_.clear();
    }
    // Cancelling the previous timer stops the old scan's timeout from stopping this new scan.
    scan_timer_.cancel();
    auto started = backend_->start_scan();
    std::lock_guard lock(mutex_);
    // Only on_scan_ended can bump the generation while scan_ops_ is held; the backend's start
    // result is still reported to the caller.
    if (generation != scan_generation_) return done(started);  // the stack ended it meanwhile
    if (!started) {
        scan_channel_.reset();
        set_scanning(false);
        return std::unexpected(started.error());
    }
    set_scanning(true);
    // The timer carries this generation. A later scan, stop or backend end bumps it, and the stale
    // timeout then does nothing.
    scan_timer_.arm(std::chrono::milliseconds(*timeout), [this, generation] { end_scan(generation); });
    return Json(nullptr);
}

CommandResult Bridge::stop_scan(const Invocation&) {
    std::lock_guard ops(scan_ops_);
    {
        std::lock_guard lock(mutex_);
        ++scan_generation_;
        scan_channel_.reset();
        // Even with nothing running, the generation is bumped and the channel is dropped, so a
        // pending timeout is disarmed.
        if (!scanning_) return Json(nullptr);
    }
    scan_timer_.cancel();
    auto stopped = backend_->stop_scan();
    std::lock_guard lock(mutex_);
    set_scanning(false);
    return done(stopped);
}

// Called by the scan timer when the timeout expires.
void Bridge::end_scan(std::uint64_t generation) {
    std::lock_guard ops(scan_ops_);
    {
        std::lock_guard lock(mutex_);
        if (generation != scan_generation_) return;
        ++scan_generation_;
        scan_channel_.reset();
    }
    (void)backend_->stop_scan();  // nobody waits for this answer; discovery ends either way
    std::lock_guard lock(mutex_);
    set_scanning(false);
}

void Bridge::on_device_seen(DeviceRecord device) {
    std::lock_guard lock(mutex_);
    if (!scan_channel_) return;
    auto it =
        std::find_if(seen_.begin(), seen_.end(), [&](const DeviceRecord& d) { return d.address == device.address; });
    // An identical repeat of a known device sends nothing, which depends on DeviceRecord equality
    // covering every field.
    if (it != seen_.end() && *it == device) return;
    // A changed record replaces the old one in place, so first-seen order holds: after A and B, a
    // new RSSI for A sends [A', B].
    if (it != seen_.end())
        *it = std::move(device);
    else
        seen_.push_back(std::move(device));
    Json list = Json::array();
    for (const auto& d : seen_) list.push_back(to_json(d));
    // The whole list is sent on every change, not just the changed device.
    scan_channel_->send(std::move(list));
}

void Bridge::on_scan_ended() {
    std::lock_guard lock(mutex_);
    // Bumping the generation makes a scan() still inside start_scan, and any armed timeout, notice
    // that the backend ended discovery.
    ++scan_generation_;
    scan_channel_.reset();
    scan_timer_.cancel();
    set_scanning(false);
}

void Bridge::set_scanning(bool scanning) {
    // Only real transitions reach listeners. The caller must hold mutex_.
    if (scanning_ == scanning) return;
    scanning_ = scanning;
    tell(scanning_listeners_, scanning);
}

// --- the link -----------------------------------------------------------------------

CommandResult Bridge::connect(const Invocation& invocation) {
    auto text = invocation.string_arg("address");
    if (!text) return std::unexpected(text.error());
    auto address = normalize_address(*text);
    if (!address) return std::unexpected(address.error());
    auto channel = invocation.channel_arg("onDisconnect");
    if (!channel) return std::unexpected(channel.error());

    std::uint64_t attempt = 0;
    {
        std::lock_guard lock(mutex_);
        if (link_ == Link::Connected && address_ == *address) {
            // Already linked to this device (a reloaded page connecting again): the
            // newest channel is the one that hears of a drop.
            on_disconnect_ = *channel;
            return Json(nullptr);
        }
        if (link_ == Link::Connected)
            return std::unexpected(errors::not_supported("already connected to " + address_ + "; disconnect first"));
        if (link_ == Link::Connecting)
            return std::unexpected(errors::not_supported("a connection to " + address_ + " is already being made"));
        // Connecting is claimed under the lock before the unlocked backend call, so a second
        // connect is refused while this one runs.
        link_ = Link::Connecting;
        attempt = ++attempt_;
        address_ = *address;
        on_disconnect_ = *channel;
        dropped_while_connecting_ = false;
    }

    auto connected = backend_->connect(*address);

    std::lock_guard lock(mutex_);
    // If disconnect ran during the call, the state went to Idle; if a later attempt started, it
    // bumped attempt_. Either way this result is not ours.
    const bool ours = link_ == Link::Connecting && attempt_ == attempt;
    if (!ours) return errors::fail<Json>(errors::not_connected);  // ble_disconnect came first
    if (!connected) {
        // The link never reached Connected, so reset_link tells no listener anything.
        reset_link();
        return std::unexpected(connected.error());
    }
    link_ = Link::Connected;
    tell(connection_listeners_, true);
    if (dropped_while_connecting_) {
        // The link dropped between the stack's answer and now: the page hears both, in order.
        auto lost = on_disconnect_;
        // reset_link tells listeners false just after the true above, so both edges are seen.
        reset_link();
        if (lost) lost->send(Json(*address));
    }
    return Json(nullptr);
}

CommandResult Bridge::disconnect(const Invocation&) {
    {
        std::lock_guard lock(mutex_);
        // Disconnecting while idle succeeds and does nothing.
        if (link_ == Link::Idle) return Json(nullptr);
        // Asked for, so the link did not drop: the page's disconnect channel stays silent.
        reset_link();
    }
    auto result = backend_->disconnect();
    // not_connected from the backend counts as success, because the link is gone either way.
    if (!result && result.error() != errors::not_connected) return std::unexpected(result.error());
    return Json(nullptr);
}

void Bridge::on_link_lost(const std::string& address) {
    std::lock_guard lock(mutex_);
    // Drops for any device other than the current one are ignored, and so is any drop after
    // address_ has been cleared.
    if (address != address_) return;
    if (link_ == Link::Connecting) {
        // The drop is recorded here and reported by connect once the attempt completes.
        dropped_while_connecting_ = true;
        return;
    }
    if (link_ != Link::Connected) return;
    // The channel is copied before reset_link clears on_disconnect_.
    auto channel = on_disconnect_;
    reset_link();
    if (channel) channel->send(Json(address));
}

void Bridge::reset_link() {
    const bool was_connected = link_ == Link::Connected;
    link_ = Link::Idle;
    address_.clear();
    on_disconnect_.reset();
    dropped_while_connecting_ = false;
    // Subscriptions belong to the link and end with it, so later notifications are dropped by
    // on_notified.
    subscriptions_.clear();
    if (was_connected) tell(connection_listeners_, false);
}

// The caller must hold mutex_.
Result<void> Bridge::require_connected() const {
    if (link_ != Link::Connected) return errors::fail(errors::not_connected);
    return {};
}

// --- characteristics ----------------------------------------------------------------

CommandResult Bridge::send(const Invocation& invocation, bool as_text) {
    auto characteristic = characteristic_arg(invocation);
    if (!characteristic) return std::unexpected(characteristic.error());
    auto data = data_arg(invocation, as_text);
    if (!data) return std::unexpected(data.error());
    auto type = write_type_arg(invocation);
    if (!type) return std::unexpected(type.error());
    {
        std::lock_guard lock(mutex_);
        if (auto ok = require_connected(); !ok) return std::unexpected(ok.error());
    }
    // The write runs without mutex_, so link events can still be handled while the backend waits
    // for an acknowledgement.
    return done(backend_->write(*characteristic, *data, *type));
}

CommandResult Bridge::recv(const Invocation& invocation, bool as_text) {
    auto characteristic = characteristic_arg(invocation);
    if (!characteristic) return std::unexpected(characteristic.error());
    {
        std::lock_guard lock(mutex_);
        if (auto ok = require_connected(); !ok) return std::unexpected(ok.error());
    }
    auto value = backend_->read(*characteristic);
    if (!value) return std::unexpected(value.error());
    // Raw mode returns the bytes, and text mode returns them decoded as UTF-8 with replacements.
    return value_json(*value, as_text);
}

CommandResult Bridge::subscribe(const Invocation& invocation, bool as_text) {
    auto characteristic = characteristic_arg(invocation);
    if (!characteristic) return std::unexpected(characteristic.error());
    auto channel = invocation.channel_arg("onData");
    if (!channel) return std::unexpected(channel.error());
    {
        // Registered before the stack is asked, so the first notification is not lost.
        std::lock_guard lock(mutex_);
        if (auto ok = require_connected(); !ok) return std::unexpected(ok.error());
        // A second subscribe to the same characteristic replaces the first: the newest channel and
        // mode win.
        subscriptions_[*characteristic] = Subscription{*channel, as_text};
    }
    auto subscribed = backend_->subscribe(*characteristic);
    if (subscribed) return Json(nullptr);
    std::lock_guard lock(mutex_);
    auto it = subscriptions_.find(*characteristic);
    // Only an entry still holding this channel is removed, so a concurrent subscribe's replacement
    // survives the failure.
    if (it != subscriptions_.end() && it->second.channel == *channel) subscriptions_.erase(it);
    return std::unexpected(subscribed.error());
}

CommandResult Bridge::unsubscribe(const Invocation& invocation) {
    auto characteristic = characteristic_arg(invocation);
    if (!characteristic) return std::unexpected(characteristic.error());
    {
        std::lock_guard lock(mutex_);
        if (auto ok = require_connected(); !ok) return std::unexpected(ok.error());
        // An unknown characteristic fails before the backend is asked anything.
        if (subscriptions_.erase(*characteristic) == 0) return errors::fail<Json>(errors::unexpected_characteristic);
    }
    return done(backend_->unsubscribe(*characteristic));
}

void Bridge::on_notified(const std::string& characteristic, const Bytes& value) {
    std::lock_guard lock(mutex_);
    auto it = subscriptions_.find(characteristic);
    // Notifications without a subscription are dropped, for example one arriving just after
    // unsubscribe.
    if (it == subscriptions_.end()) return;
    it->second.channel->send(value_json(value, it->second.as_text));
}

// --- state ----------------------------------------------------------------------------

CommandResult Bridge::connection_state(const Invocation& invocation) {
    auto channel = invocation.channel_arg("update");
    if (!channel) return std::unexpected(channel.error());
    std::lock_guard lock(mutex_);
    // Registering and sending the current state under the same lock means no change can fall
    // between them.
    add_listener(connection_listeners_, *channel);
    (*channel)->send(Json(link_ == Link::Connected));
    return Json(nullptr);
}

CommandResult Bridge::scanning_state(const Invocation& invocation) {
    auto channel = invocation.channel_arg("update");
    if (!channel) return std::unexpected(channel.error());
    std::lock_guard lock(mutex_);
    add_listener(scanning_listeners_, *channel);
    (*channel)->send(Json(scanning_));
    return Json(nullptr);
}

CommandResult Bridge::check_permissions(const Invocation&) {
    // No lock is taken, since this reads nothing from the bridge's state and passes the backend's
    // answer through as JSON.
    auto permitted = backend_->permitted();
    if (!permitted) return std::unexpected(permitted.error());
    return Json(*permitted);
}

}  // namespace orvanta::ble
