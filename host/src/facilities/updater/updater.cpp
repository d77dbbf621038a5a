#include "facilities/updater/updater.hpp"

namespace orvanta::updater {

namespace {
class UpdaterFacility final : public Facility {
public:
    explicit UpdaterFacility(Config config) : config_(std::move(config)) {}
    std::string_view name() const override { return "updater"; }
    void install(HostContext&) override {}

private:
    Config config_;
};
}  // namespace

std::unique_ptr<Facility> make_facility(Config config) { return std::make_unique<UpdaterFacility>(std::move(config)); }

}  // namespace orvanta::updater
