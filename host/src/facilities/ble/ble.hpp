#pragma once
// Bluetooth LE central bridge: the `ble_` commands, one connected device at a time.
//
// The stack is chosen when the host starts: ORVANTA_BLE=simulated gives the simulated
// adapter (demos, `make run`); otherwise BlueZ on the system bus, or on the bus named
// by ORVANTA_BLE_DBUS_ADDRESS (tests run a private bus with a simulated BlueZ). Only a build
// that honours the development switches reads these variables; a release build always uses
// BlueZ on the system bus.

#include <memory>

#include "core/facility.hpp"
#include "facilities/ble/backend.hpp"

namespace orvanta::ble {

std::unique_ptr<Facility> make_facility(bool development);
std::unique_ptr<Facility> make_facility(std::unique_ptr<Backend> backend);

// The backend the environment asks for (`development`), or BlueZ on the system bus.
std::unique_ptr<Backend> backend_from_environment(bool development);

}  // namespace orvanta::ble
