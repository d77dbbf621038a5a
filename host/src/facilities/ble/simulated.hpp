#pragma once
// A simulated adapter for demos and `make run` (ORVANTA_BLE=simulated): it hears one
// box waiting to be set up, "WiFiSetup", advertising the setup service, and accepts
// writes to the setup characteristic. A write is echoed back as a notification to a
// subscriber and kept as the characteristic's value for reads.

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "facilities/ble/backend.hpp"
#include "facilities/ble/timer.hpp"

namespace orvanta::ble {

class SimulatedBackend final : public Backend {
public:
    static constexpr std::string_view address = "F0:0D:5E:70:00:01";
    static constexpr std::string_view name = "WiFiSetup";
    static constexpr std::string_view setup_service = "ffffffff-ffff-ffff-ffff-fffffffffff0";
    static constexpr std::string_view setup_characteristic = "ffffffff-ffff-ffff-ffff-fffffffffff4";
    // How long after a scan starts the device is heard.
    static constexpr std::chrono::milliseconds advertising_delay{200};

    void set_events(BackendEvents events) override;
    Result<void> start_scan() override;
    Result<void> stop_scan() override;
    Result<void> connect(const std::string& device) override;
    Result<void> disconnect() override;
    Result<void> write(const std::string& characteristic, const Bytes& data, WriteType type) override;
    Result<Bytes> read(const std::string& characteristic) override;
    Result<void> subscribe(const std::string& characteristic) override;
    Result<void> unsubscribe(const std::string& characteristic) override;
    Result<bool> permitted() override { return true; }
    void shutdown() override { advertiser_.stop(); }

    // The device walks out of range: the link drops as a real one would.
    void drop_link();
    // Everything written to the setup characteristic, in order.
    std::vector<Bytes> written() const;

private:
    DeviceRecord record() const;
    Result<void> check_characteristic(const std::string& characteristic) const;

    mutable std::mutex mutex_;
    BackendEvents events_;
    bool scanning_ = false;
    bool connected_ = false;
    bool notifying_ = false;
    Bytes value_;
    std::vector<Bytes> written_;
    Timer advertiser_;  // last: its thread may still touch the members above
};

}  // namespace orvanta::ble
