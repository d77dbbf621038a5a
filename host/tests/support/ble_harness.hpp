#pragma once
// Test support for the Bluetooth LE bridge: channels a test can wait on, a dispatcher
// with a worker pool like the host's, and a private D-Bus with BlueZ simulated by
// python3-dbusmock. Every wait has a deadline.

#include <gio/gio.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/command.hpp"
#include "core/events.hpp"
#include "core/facility.hpp"
#include "core/worker_pool.hpp"

namespace orvanta::ble::testing {

using namespace std::chrono_literals;

// Records what the bridge sends and lets a test wait for it.
class WaitingChannel final : public Channel {
public:
    explicit WaitingChannel(std::uint64_t id) : id_(id) {}
    void send(Json message) override;
    std::uint64_t id() const override { return id_; }

    // Waits until `done` holds for the messages so far, at most `limit`.
    bool wait_until(const std::function<bool(const std::vector<Json>&)>& done, std::chrono::milliseconds limit = 15s);
    bool wait_for_count(std::size_t count, std::chrono::milliseconds limit = 15s);
    std::vector<Json> messages() const;

private:
    const std::uint64_t id_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Json> messages_;
};

// A dispatcher served by a worker pool, with one facility installed, as the host runs it.
class Harness {
public:
    explicit Harness(std::unique_ptr<Facility> facility);
    ~Harness();

    // Calls a command and waits for its answer (a deadline turns a hang into an error).
    CommandResult call(std::string_view name, Json args = Json::object());
    // Sends a command and answers at once; the reply comes through the future.
    std::future<CommandResult> send(std::string_view name, Json args = Json::object());
    // A fresh channel and the reference the page would pass for it.
    std::shared_ptr<WaitingChannel> channel();
    static Json ref(const std::shared_ptr<WaitingChannel>& channel);

private:
    WorkerPool pool_{2};
    Dispatcher dispatcher_;
    EventHub events_;
    struct NoWindow final : WindowControl {
        bool exists() const override { return false; }
        void present() override {}
    } window_;
    HostContext context_;
    std::mutex mutex_;
    std::map<std::uint64_t, ChannelPtr> channels_;
    std::uint64_t next_channel_ = 1;
    std::unique_ptr<Facility> facility_;
};

// A child process, ended (TERM, then KILL) and reaped when this goes.
class Child {
public:
    Child() = default;
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
    Child& operator=(Child&& other) noexcept;
    ~Child() { stop(); }
    void stop();

private:
    pid_t pid_ = -1;
};

struct VariantUnref {
    void operator()(GVariant* v) const {
        if (v) g_variant_unref(v);
    }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// A private message bus, started with its own configuration in a temporary folder.
class PrivateBus {
public:
    // `extra_policy` is added to the bus configuration, e.g. a <policy> that denies.
    static std::expected<std::unique_ptr<PrivateBus>, std::string> start(const std::string& extra_policy = "");
    ~PrivateBus();
    const std::string& address() const { return address_; }
    const std::string& folder() const { return folder_; }

private:
    PrivateBus() = default;
    std::string folder_;
    std::string address_;
    Child daemon_;
};

// BlueZ as python3-dbusmock's bluez5 template simulates it, on a private bus, plus
// the GATT objects that template lacks, added over the mock's own D-Bus interface.
class BluezMock {
public:
    static std::expected<std::unique_ptr<BluezMock>, std::string> start(const PrivateBus& bus);
    ~BluezMock();

    std::expected<VariantPtr, std::string> call(const std::string& path, const char* iface, const char* method,
                                                GVariant* parameters);

    std::string add_adapter(const std::string& name);  // answers its object path
    std::string add_device(const std::string& adapter, const std::string& address, const std::string& name);
    // Connect that also resolves services, as BlueZ does for a GATT device.
    void make_connectable(const std::string& device_path);
    std::string add_service(const std::string& device_path, int handle, const std::string& uuid);
    std::string add_characteristic(const std::string& service_path, int handle, const std::string& uuid);
    // Sets properties (GVariant text of an a{sv}) and emits PropertiesChanged.
    void update(const std::string& path, const char* iface, const std::string& properties);
    // The device drops the link.
    void drop_link(const std::string& adapter, const std::string& address);

    // Each recorded call of `method` on `path`: its arguments.
    std::vector<VariantPtr> calls(const std::string& path, const std::string& method);

private:
    BluezMock() = default;
    void announce(const std::string& path, const std::string& interfaces);

    GDBusConnection* bus_ = nullptr;
    Child process_;
};

// Bytes of a variant holding "ay" (directly or boxed).
std::vector<std::uint8_t> bytes_of(GVariant* value);
// The text under `key` of a variant holding an a{sv}, or "".
std::string option_of(GVariant* dict, const char* key);

}  // namespace orvanta::ble::testing
