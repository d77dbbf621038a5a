/*
 * Simulates a one-device adapter. One mutex guards the connection, notification and scan flags,
 * the stored value and the write log. Starting a scan arms the timer, which reports the device
 * once after a delay unless the scan has stopped by then. Writes are stored and logged, and while
 * notifying they are echoed through the notified event. Every event handler is copied under the
 * lock and called after it is released, so a handler that calls back into this backend does not
 * block on the mutex.
 */
#include "facilities/ble/simulated.hpp"

namespace orvanta::ble {

void SimulatedBackend::set_events(BackendEvents events) {
    std::lock_guard lock(mutex_);
    events_ = std::move(events);
}

// Reads connected_ without locking, so callers must hold mutex_, as the advertising action does.
DeviceRecord SimulatedBackend::record() const {
    DeviceRecord device;
    device.address = std::string(address);
    device.name = std::string(name);
    device.is_connected = connected_;
    device.services = {std::string(setup_service)};
    device.rssi = -48;
    return device;
}

Result<void> SimulatedBackend::start_scan() {
    std::lock_guard lock(mutex_);
    scanning_ = true;
    advertiser_.arm(advertising_delay, [this] {
        std::unique_lock guard(mutex_);
        // Checked again on the timer thread, because stop_scan or a reset of events may land
        // between arming and firing.
        if (!scanning_ || !events_.device_seen) return;
        auto device = record();
        auto seen = events_.device_seen;
        guard.unlock();
        seen(std::move(device));
    });
    return {};
}

Result<void> SimulatedBackend::stop_scan() {
    std::lock_guard lock(mutex_);
    scanning_ = false;
    advertiser_.cancel();
    return {};
}

Result<void> SimulatedBackend::connect(const std::string& device) {
    std::lock_guard lock(mutex_);
    // The comparison is exact, so a lower-case form of the address fails with device_not_found.
    if (device != address) return errors::fail(errors::device_not_found);
    connected_ = true;
    return {};
}

Result<void> SimulatedBackend::disconnect() {
    std::lock_guard lock(mutex_);
    connected_ = false;
    // A reconnect starts unsubscribed, so a later write is not echoed until subscribe is called
    // again.
    notifying_ = false;
    return {};
}

Result<void> SimulatedBackend::check_characteristic(const std::string& characteristic) const {
    // Runs under the caller's lock; connection is tested first, so any characteristic asked for
    // while disconnected reports not_connected.
    if (!connected_) return errors::fail(errors::not_connected);
    if (characteristic != setup_characteristic) return errors::fail(errors::no_such_characteristic);
    return {};
}

Result<void> SimulatedBackend::write(const std::string& characteristic, const Bytes& data, WriteType) {
    std::unique_lock lock(mutex_);
    if (auto ok = check_characteristic(characteristic); !ok) return ok;
    value_ = data;
    // The log grows by one entry per accepted write and is never trimmed.
    written_.push_back(data);
    if (!notifying_ || !events_.notified) return {};
    auto notify = events_.notified;
    lock.unlock();
    notify(characteristic, data);
    return {};
}

Result<Bytes> SimulatedBackend::read(const std::string& characteristic) {
    std::lock_guard lock(mutex_);
    if (auto ok = check_characteristic(characteristic); !ok) return std::unexpected(ok.error());
    // Answers the last written bytes, or an empty value before any write.
    return value_;
}

Result<void> SimulatedBackend::subscribe(const std::string& characteristic) {
    std::lock_guard lock(mutex_);
    if (auto ok = check_characteristic(characteristic); !ok) return ok;
    notifying_ = true;
    return {};
}

Result<void> SimulatedBackend::unsubscribe(const std::string& characteristic) {
    std::lock_guard lock(mutex_);
    if (auto ok = check_characteristic(characteristic); !ok) return ok;
    notifying_ = false;
    return {};
}

void SimulatedBackend::drop_link() {
    std::unique_lock lock(mutex_);
    // Returns early when already disconnected, so link_lost fires at most once per link.
    if (!connected_) return;
    connected_ = false;
    notifying_ = false;
    auto lost = events_.link_lost;
    lock.unlock();
    if (lost) lost(std::string(address));
}

std::vector<Bytes> SimulatedBackend::written() const {
    std::lock_guard lock(mutex_);
    // Answers a copy, so the caller can inspect it without holding the lock.
    return written_;
}

}  // namespace orvanta::ble
