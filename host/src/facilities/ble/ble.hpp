#pragma once
// Bluetooth LE central bridge: the `ble_` commands, one connected device at a time.

#include <memory>

#include "core/facility.hpp"

namespace orvanta::ble {

std::unique_ptr<Facility> make_facility();

}  // namespace orvanta::ble
