/*
 * Test support for the BLE bridge, in three parts. First, commands go through the dispatcher,
 * whose jobs run on the harness's pool, and messages sent to channels collect in WaitingChannel
 * objects. Second, PrivateBus starts a dbus-daemon from a config it writes into a fresh temporary
 * folder. Third, BluezMock starts the python-dbusmock bluez5 template on that bus and drives it
 * over its Mock interfaces to add adapters, devices, services and characteristics, change
 * properties and read recorded calls. PrivateBus::start must come before BluezMock::start, because
 * the mock needs the bus address and folder. Child owns each process id and ends it with SIGTERM,
 * then SIGKILL.
 */
#include "support/ble_harness.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace orvanta::ble::testing {

namespace fs = std::filesystem;

// --- channels and the dispatcher -------------------------------------------------------

void WaitingChannel::send(Json message) {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
    // Wakes every waiter so each re-checks its own predicate under the mutex.
    changed_.notify_all();
}

bool WaitingChannel::wait_until(const std::function<bool(const std::vector<Json>&)>& done,
                                std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate runs with the lock held, after each notify and after spurious wakeups. It must
    // not call send() or messages() on this channel, because the mutex is not recursive. The
    // result is false only if the limit passes with the predicate still false.
    return changed_.wait_for(lock, limit, [&] { return done(messages_); });
}

bool WaitingChannel::wait_for_count(std::size_t count, std::chrono::milliseconds limit) {
    // For example, with count 3 and two messages stored, this waits until a third send() or the
    // limit.
    return wait_until([count](const std::vector<Json>& m) { return m.size() >= count; }, limit);
}

std::vector<Json> WaitingChannel::messages() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so callers can inspect the messages without holding the lock while more
    // arrive.
    return messages_;
}

Harness::Harness(std::unique_ptr<Facility> facility)
    : dispatcher_([this](std::function<void()> job) { pool_.submit(std::move(job)); }),
      context_{dispatcher_, events_, window_, [](std::function<void()> f) { f(); }, {}, ""},
      facility_(std::move(facility)) {
    // The facility installs itself into the context only after every member above is built.
    facility_->install(context_);
}

Harness::~Harness() = default;

CommandResult Harness::call(std::string_view name, Json args) {
    // If the timeout fires, the command may still finish later; the shared promise keeps its
    // result slot alive until then.
    auto future = send(name, std::move(args));
    // Longer than any deadline of the bridge itself.
    if (future.wait_for(90s) != std::future_status::ready) return std::unexpected("timed out");
    return future.get();
}

std::future<CommandResult> Harness::send(std::string_view name, Json args) {
    // The promise is shared with the completion callback, so it outlives this call even if the
    // caller drops the future.
    auto done = std::make_shared<std::promise<CommandResult>>();
    // The dispatcher resolves channel references through this factory by id. Only channels made
    // with channel() beforehand are found, and an unknown id yields nullptr.
    ChannelFactory channels = [this](std::uint64_t id) -> ChannelPtr {
        std::lock_guard lock(mutex_);
        auto it = channels_.find(id);
        return it == channels_.end() ? nullptr : it->second;
    };
    dispatcher_.dispatch(name, Invocation(std::move(args), std::move(channels)),
                         [done](CommandResult r) { done->set_value(std::move(r)); });
    return done->get_future();
}

std::shared_ptr<WaitingChannel> Harness::channel() {
    std::lock_guard lock(mutex_);
    // Ids come from an ever-increasing counter, so no two channels of one harness share an id.
    auto channel = std::make_shared<WaitingChannel>(next_channel_++);
    channels_[channel->id()] = channel;
    return channel;
}

Json Harness::ref(const std::shared_ptr<WaitingChannel>& channel) {
    // Builds the object that command arguments embed to refer to this channel; the factory in
    // send() maps its id back to the channel.
    return Json{{std::string(Invocation::channel_key), channel->id()}};
}

// --- processes ------------------------------------------------------------------------

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // Any process this object already owns is stopped first. The other object is left with -1,
        // which stop() treats as nothing to do.
        stop();
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

void Child::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // WNOHANG returns 0 while the child still runs. The loop makes 100 checks 50 ms apart, before
    // escalating.
    for (int i = 0; i < 100; ++i) {  // up to 5 s
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
    kill(pid_, SIGKILL);
    // The blocking waitpid reaps the killed child, so no zombie is left behind.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

namespace {

std::expected<pid_t, std::string> spawn(const std::vector<std::string>& argv, char** envp, int* stdout_fd) {
    std::vector<char*> args;
    // The pointers borrow from argv's strings and stay valid only while argv lives; the trailing
    // nullptr ends the list as exec requires.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    GPid pid = 0;
    GError* error = nullptr;
    // The bus daemon's complaints about file limits would only clutter the test output.
    const auto flags = GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL |
                                   (stdout_fd ? 0 : G_SPAWN_STDOUT_TO_DEV_NULL));
    // DO_NOT_REAP_CHILD leaves reaping to Child::stop's waitpid. SEARCH_PATH lets a bare program
    // name resolve through PATH. With a null stdout_fd, stdout goes to /dev/null; otherwise the
    // read end of a pipe is returned there. A null envp inherits this process's environment.
    if (!g_spawn_async_with_pipes(nullptr, args.data(), envp, flags, nullptr, nullptr, &pid, nullptr, stdout_fd,
                                  nullptr, &error)) {
        std::string why = error->message;
        g_error_free(error);
        return std::unexpected("cannot start " + argv[0] + ": " + why);
    }
    return pid;
}

// The first line the child writes, within the deadline.
std::expected<std::string, std::string> first_line(int fd, std::chrono::milliseconds limit) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polling in 100 ms steps rechecks the deadline at least that often. Reading one byte at a
    // time consumes nothing past the newline.
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c = 0;
        // End of file, such as when the child has exited, or a read error ends the wait with the
        // same error as a timeout. A partial line is discarded.
        if (read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line += c;
    }
    return std::unexpected("no address from the bus within the deadline");
}

}  // namespace

// --- the private bus ------------------------------------------------------------------

std::expected<std::unique_ptr<PrivateBus>, std::string> PrivateBus::start(const std::string& extra_policy) {
    std::unique_ptr<PrivateBus> bus(new PrivateBus());
    // mkdtemp replaces the X's in place and creates a unique directory.
    char folder[] = "/tmp/orvanta-ble-bus-XXXXXX";
    if (!mkdtemp(folder)) return std::unexpected("cannot make a temporary folder");
    bus->folder_ = folder;
    const auto config = bus->folder_ + "/bus.conf";
    // The temporary ofstream is flushed and closed at the end of this statement, before the daemon
    // reads the file. extra_policy is pasted in as raw XML just before the closing tag, so it must
    // be well-formed. unix:dir makes the daemon pick a socket name inside the folder.
    std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" << bus->folder_
                          << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
)" << extra_policy << "\n</busconfig>\n";

    int out = -1;
    // --print-address=1 writes the address to fd 1, which is the pipe. --nofork keeps the returned
    // pid as the daemon's own.
    auto pid = spawn({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"}, nullptr, &out);
    if (!pid) return std::unexpected(pid.error());
    // Ownership passes to the bus before the address is read. A failure after this destroys the
    // bus, which stops the daemon and removes the folder.
    bus->daemon_ = Child(*pid);
    auto address = first_line(out, 10s);
    close(out);
    if (!address) return std::unexpected(address.error());
    bus->address_ = *address;
    return bus;
}

PrivateBus::~PrivateBus() {
    // The daemon is stopped before its socket folder is removed.
    daemon_.stop();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

// --- the simulated BlueZ ----------------------------------------------------------------

namespace {

constexpr const char* mock_iface = "org.freedesktop.DBus.Mock";
constexpr const char* bluez_mock_iface = "org.bluez.Mock";

bool name_has_owner(GDBusConnection* bus, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    // A failed or timed-out call counts as not owned, so the caller's polling simply continues.
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

std::string hex4(int value) {
    char text[8];
    // The value is masked to 16 bits and zero-padded: 42 gives "002a" and -1 gives "ffff".
    std::snprintf(text, sizeof text, "%04x", value & 0xffff);
    return text;
}

}  // namespace

std::expected<std::unique_ptr<BluezMock>, std::string> BluezMock::start(const PrivateBus& bus) {
    std::unique_ptr<BluezMock> mock(new BluezMock());
    GError* error = nullptr;
    mock->bus_ =
        g_dbus_connection_new_for_address_sync(bus.address().c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &error);
    if (!mock->bus_) {
        std::string why = error->message;
        g_error_free(error);
        return std::unexpected("cannot reach the private bus: " + why);
    }
    // Without this, closing this connection, for example when the daemon stops, would make GLib
    // exit the test process.
    g_dbus_connection_set_exit_on_close(mock->bus_, FALSE);

    // The template puts BlueZ on the system bus, which for the mock is our private one.
    char** env = g_environ_setenv(g_get_environ(), "DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), TRUE);
    auto pid =
        spawn({"/usr/bin/python3", "-m", "dbusmock", "--template", "bluez5", "-l", bus.folder() + "/bluez-mock.log"},
              env, nullptr);
    // The child already has its environment by the time spawn returns, so the list is freed here.
    g_strfreev(env);
    if (!pid) return std::unexpected(pid.error());
    mock->process_ = Child(*pid);

    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Polls every 50 ms for up to 20 s. On timeout, the returned error destroys the mock, which
    // stops the python process.
    while (!name_has_owner(mock->bus_, "org.bluez")) {
        if (std::chrono::steady_clock::now() > deadline) return std::unexpected("the BlueZ mock did not come up");
        std::this_thread::sleep_for(50ms);
    }
    return mock;
}

BluezMock::~BluezMock() {
    process_.stop();
    if (bus_) {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
}

std::expected<VariantPtr, std::string> BluezMock::call(const std::string& path, const char* iface, const char* method,
                                                       GVariant* parameters) {
    GError* error = nullptr;
    // A floating parameters value is consumed by the call. A null reply type means the reply is
    // not type-checked. The timeout is 5 s.
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.bluez", path.c_str(), iface, method, parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) {
        std::string why = error->message;
        g_error_free(error);
        return std::unexpected(std::string(method) + " on the mock failed: " + why);
    }
    return VariantPtr(reply);
}

namespace {
// Turns a failed reply into an exception that aborts the test. Otherwise it returns the reply's
// first child when that child is a string, such as an object path, and "" for an empty or
// non-string reply.
std::string must(std::expected<VariantPtr, std::string> reply) {
    if (!reply) throw std::runtime_error(reply.error());
    if (g_variant_n_children(reply->get()) == 0) return {};
    VariantPtr first(g_variant_get_child_value(reply->get(), 0));
    return g_variant_is_of_type(first.get(), G_VARIANT_TYPE_STRING) ? g_variant_get_string(first.get(), nullptr) : "";
}
}  // namespace

std::string BluezMock::add_adapter(const std::string& name) {
    return must(call("/", bluez_mock_iface, "AddAdapter", g_variant_new("(ss)", name.c_str(), "orvanta-test")));
}

std::string BluezMock::add_device(const std::string& adapter, const std::string& address, const std::string& name) {
    return must(call("/", bluez_mock_iface, "AddDevice",
                     g_variant_new("(sss)", adapter.c_str(), address.c_str(), name.c_str())));
}

void BluezMock::make_connectable(const std::string& device_path) {
    // Python run by the mock as the body of Device1.Connect. It marks the device connected and
    // emits the change to Connected and ServicesResolved. The empty strings give the method no
    // input and no output signature.
    const char* code =
        "self.connected = True\n"
        "self.UpdateProperties('org.bluez.Device1', {'Connected': dbus.Boolean(True, variant_level=1),"
        " 'ServicesResolved': dbus.Boolean(True, variant_level=1)})\n";
    must(call(device_path, mock_iface, "AddMethod",
              g_variant_new("(sssss)", "org.bluez.Device1", "Connect", "", "", code)));
}

void BluezMock::announce(const std::string& path, const std::string& interfaces) {
    // The mock leaves InterfacesAdded to its user for objects added at run time.
    GVariant* args =
        g_variant_new_parsed("[<%o>, <%@a{sa{sv}}>]", path.c_str(), g_variant_new_parsed(interfaces.c_str()));
    must(call("/", mock_iface, "EmitSignal",
              g_variant_new("(sss@av)", "org.freedesktop.DBus.ObjectManager", "InterfacesAdded", "oa{sa{sv}}", args)));
}

std::string BluezMock::add_service(const std::string& device_path, int handle, const std::string& uuid) {
    // For example, handle 10 gives "<device>/service000a".
    const auto path = device_path + "/service" + hex4(handle);
    // The same property text feeds both AddObject and the announcement, so the object and the
    // signal agree.
    const auto props = "{'UUID': <'" + uuid + "'>, 'Primary': <true>, 'Device': <objectpath '" + device_path + "'>}";
    must(call("/", mock_iface, "AddObject",
              g_variant_new("(ss@a{sv}@a(ssss))", path.c_str(), "org.bluez.GattService1",
                            g_variant_new_parsed(props.c_str()), g_variant_new_parsed("@a(ssss) []"))));
    announce(path, "{'org.bluez.GattService1': " + props + "}");
    return path;
}

std::string BluezMock::add_characteristic(const std::string& service_path, int handle, const std::string& uuid) {
    // For example, handle 0x2a gives "<service>/char002a".
    const auto path = service_path + "/char" + hex4(handle);
    const auto props = "{'UUID': <'" + uuid + "'>, 'Service': <objectpath '" + service_path +
                       "'>, 'Value': <@ay []>, 'Notifying': <false>,"
                       " 'Flags': <['read', 'write', 'write-without-response', 'notify']>}";
    // ReadValue returns the bytes "ok", and the other methods do nothing. The mock still records
    // every call, which calls() reads back.
    const auto methods =
        "[('ReadValue', 'a{sv}', 'ay', 'ret = dbus.ByteArray(b\"ok\")'), ('WriteValue', 'aya{sv}', '', ''),"
        " ('StartNotify', '', '', ''), ('StopNotify', '', '', '')]";
    must(call("/", mock_iface, "AddObject",
              g_variant_new("(ss@a{sv}@a(ssss))", path.c_str(), "org.bluez.GattCharacteristic1",
                            g_variant_new_parsed(props.c_str()), g_variant_new_parsed(methods))));
    announce(path, "{'org.bluez.GattCharacteristic1': " + props + "}");
    return path;
}

void BluezMock::update(const std::string& path, const char* iface, const std::string& properties) {
    // One Set per property: the mock's UpdateProperties cannot re-send a dictionary value.
    VariantPtr dict(g_variant_ref_sink(g_variant_new_parsed(properties.c_str())));
    GVariantIter iter;
    g_variant_iter_init(&iter, dict.get());
    const gchar* name = nullptr;
    GVariant* value = nullptr;
    // The name is borrowed from the dictionary, while the value is a new reference released below.
    while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
        auto reply = call(path, "org.freedesktop.DBus.Properties", "Set", g_variant_new("(ssv)", iface, name, value));
        // The value is released before must() can throw, so a failed Set does not leak it.
        g_variant_unref(value);
        must(std::move(reply));
    }
}

void BluezMock::drop_link(const std::string& adapter, const std::string& address) {
    must(call("/", bluez_mock_iface, "DisconnectDevice", g_variant_new("(ss)", adapter.c_str(), address.c_str())));
}

// A failed query yields an empty list instead of throwing. Each recorded entry is reduced to its
// second field, the argument array.
std::vector<VariantPtr> BluezMock::calls(const std::string& path, const std::string& method) {
    std::vector<VariantPtr> out;
    auto reply = call(path, mock_iface, "GetMethodCalls", g_variant_new("(s)", method.c_str()));
    if (!reply) return out;
    VariantPtr list(g_variant_get_child_value(reply->get(), 0));  // a(tav)
    for (gsize i = 0; i < g_variant_n_children(list.get()); ++i) {
        VariantPtr entry(g_variant_get_child_value(list.get(), i));
        out.emplace_back(g_variant_get_child_value(entry.get(), 1));  // av
    }
    return out;
}

std::vector<std::uint8_t> bytes_of(GVariant* value) {
    // Accepts a plain value or one wrapped in a variant. The unwrapped copy or the extra reference
    // is owned by inner.
    VariantPtr inner(g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT) ? g_variant_get_variant(value)
                                                                         : g_variant_ref(value));
    // Anything other than a byte array gives an empty result; the bytes are copied out.
    if (!g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_BYTESTRING)) return {};
    gsize size = 0;
    auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(inner.get(), &size, 1));
    return {data, data + size};
}

std::string option_of(GVariant* dict, const char* key) {
    VariantPtr inner(g_variant_is_of_type(dict, G_VARIANT_TYPE_VARIANT) ? g_variant_get_variant(dict)
                                                                        : g_variant_ref(dict));
    // A value that is not an a{sv} dictionary, a missing key, or a key whose value is not a string
    // all yield "".
    if (!g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARDICT)) return {};
    const gchar* text = nullptr;
    if (!g_variant_lookup(inner.get(), key, "&s", &text)) return {};
    return text;
}

}  // namespace orvanta::ble::testing
