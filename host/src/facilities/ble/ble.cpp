#include "facilities/ble/ble.hpp"

namespace orvanta::ble {

namespace {
class BleFacility final : public Facility {
public:
    std::string_view name() const override { return "ble"; }
    void install(HostContext&) override {}
};
}  // namespace

std::unique_ptr<Facility> make_facility() { return std::make_unique<BleFacility>(); }

}  // namespace orvanta::ble
