#include "facilities/ble/ble.hpp"

#include <cstdlib>
#include <iostream>
#include <string_view>

#include "facilities/ble/bridge.hpp"
#include "facilities/ble/simulated.hpp"

namespace orvanta::ble {

namespace {

class BleFacility final : public Facility {
public:
    explicit BleFacility(std::unique_ptr<Backend> backend) : bridge_(Bridge::create(std::move(backend))) {}
    // Facilities end before the worker pool; a connect still waiting must not hold it up.
    ~BleFacility() override { bridge_->shutdown(); }
    std::string_view name() const override { return "ble"; }
    void install(HostContext& host) override { bridge_->install(host.dispatcher); }
    void shutdown() override { bridge_->shutdown(); }

private:
    std::shared_ptr<Bridge> bridge_;
};

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

}  // namespace

std::unique_ptr<Backend> backend_from_environment(bool development) {
    // A release build talks to the system's BlueZ only: a variable must not swap the adapter or
    // the bus under a user's feet.
    if (!development) return make_bluez_backend(std::nullopt);
    const auto choice = environment("ORVANTA_BLE");
    if (choice == "simulated") return std::make_unique<SimulatedBackend>();
    if (!choice.empty() && choice != "bluez")
        std::cerr << "ble: unknown ORVANTA_BLE value \"" << choice << "\", using BlueZ" << std::endl;
    const auto bus = environment("ORVANTA_BLE_DBUS_ADDRESS");
    return make_bluez_backend(bus.empty() ? std::nullopt : std::optional<std::string>(bus));
}

std::unique_ptr<Facility> make_facility(bool development) {
    return make_facility(backend_from_environment(development));
}

std::unique_ptr<Facility> make_facility(std::unique_ptr<Backend> backend) {
    return std::make_unique<BleFacility>(std::move(backend));
}

}  // namespace orvanta::ble
