#pragma once
// The seam between the Bluetooth LE bridge and a Bluetooth stack. The bridge validates
// the page's input, enforces the one-device rule and owns the page's channels; a
// backend (BlueZ over D-Bus, the simulated adapter, one day WinRT) only talks to the
// radio. No platform type appears here.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command.hpp"

namespace orvanta::ble {

using Bytes = std::vector<std::uint8_t>;
template <typename T>
using Result = std::expected<T, std::string>;

// The texts the page's promises reject with. Backends map their stack's failures
// onto these so that the page sees the same words whichever stack runs.
namespace errors {
inline constexpr std::string_view permission_denied = "Permission denied";
inline constexpr std::string_view device_not_found = "Device not found";
inline constexpr std::string_view not_connected = "Not connected";
inline constexpr std::string_view unexpected_callback = "Unexpected callback";
inline constexpr std::string_view unexpected_characteristic = "Unexpected characteristic";
inline constexpr std::string_view no_such_characteristic = "No such characteristic";
std::string not_supported(std::string_view detail);

template <typename T = void>
Result<T> fail(std::string_view text) {
    return std::unexpected(std::string(text));
}
}  // namespace errors

// One device as a scan reports it.
struct DeviceRecord {
    std::string address;  // "AA:BB:CC:DD:EE:FF", upper case
    std::string name;     // the advertised local name; empty when none was heard
    bool is_connected = false;
    std::map<std::uint16_t, Bytes> manufacturer_data;  // company id -> bytes
    std::map<std::string, Bytes> service_data;         // service UUID -> bytes
    std::vector<std::string> services;                 // advertised service UUIDs
    std::optional<std::int16_t> rssi;                  // dBm; absent when the stack has none

    bool operator==(const DeviceRecord&) const = default;
};

// {address, name, isConnected, manufacturerData, serviceData, services, rssi}
Json to_json(const DeviceRecord& device);

enum class WriteType { WithResponse, WithoutResponse };

// What a backend tells the bridge. Called on the backend's own thread (or inside a
// call the bridge made); the handlers never call back into the backend.
struct BackendEvents {
    // During a scan: a device was heard for the first time or its record changed.
    std::function<void(DeviceRecord)> device_seen;
    // Discovery ended without being asked to (adapter removed, switched off, stack gone).
    std::function<void()> scan_ended;
    // The connected device's link dropped without being asked to.
    std::function<void(std::string address)> link_lost;
    // A subscribed characteristic (lower-case UUID) changed its value.
    std::function<void(std::string characteristic, Bytes value)> notified;
};

// Every call blocks until the stack has answered (or a deadline passed) and may be
// made from any thread; addresses arrive upper case, UUIDs as lower-case 128-bit text.
class Backend {
public:
    virtual ~Backend() = default;
    // Called once, before any other call.
    virtual void set_events(BackendEvents events) = 0;

    virtual Result<void> start_scan() = 0;
    virtual Result<void> stop_scan() = 0;
    // Succeeds once the device's services are known, so characteristics can be used.
    virtual Result<void> connect(const std::string& address) = 0;
    // Also abandons a connection still being made. Nothing connected is not an error.
    virtual Result<void> disconnect() = 0;
    virtual Result<void> write(const std::string& characteristic, const Bytes& data, WriteType type) = 0;
    virtual Result<Bytes> read(const std::string& characteristic) = 0;
    virtual Result<void> subscribe(const std::string& characteristic) = 0;
    virtual Result<void> unsubscribe(const std::string& characteristic) = 0;
    // Whether this process may use Bluetooth at all.
    virtual Result<bool> permitted() = 0;
    // The host is ending: answer every call still waiting and refuse new ones, so that
    // no worker is held up by the radio while the process exits.
    virtual void shutdown() {}
};

// BlueZ over D-Bus: the system bus, or the bus at `bus_address` when given.
std::unique_ptr<Backend> make_bluez_backend(std::optional<std::string> bus_address);

}  // namespace orvanta::ble
