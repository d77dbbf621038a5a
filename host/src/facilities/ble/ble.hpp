#pragma once
// Bluetooth LE central bridge: the `ble_` commands, one connected device at a time.
//
// The stack is chosen when the host starts: ORVANTA_BLE=simulated gives the simulated
// adapter (demos, `make run`); otherwise BlueZ on the system bus, or on the bus named
// by ORVANTA_BLE_DBUS_ADDRESS (tests run a private bus with a simulated BlueZ).

#include <memory>

#include "core/facility.hpp"
#include "facilities/ble/backend.hpp"

namespace orvanta::ble {

std::unique_ptr<Facility> make_facility();
std::unique_ptr<Facility> make_facility(std::unique_ptr<Backend> backend);

// The backend the environment asks for.
std::unique_ptr<Backend> backend_from_environment();

}  // namespace orvanta::ble
