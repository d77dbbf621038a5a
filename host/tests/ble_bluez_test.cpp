// The Bluetooth LE bridge on BlueZ: python3-dbusmock's bluez5 template on a private
// D-Bus that each test starts and ends, the bridge pointed at it through
// ORVANTA_BLE_DBUS_ADDRESS exactly as the host would be.

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "facilities/ble/ble.hpp"
#include "support/ble_harness.hpp"

using namespace orvanta;
using namespace orvanta::ble;
using namespace orvanta::ble::testing;

namespace {

// Only the service and characteristic UUIDs the mock objects are created with; the tests compare
// against them as plain strings.
const std::string setup_service = "ffffffff-ffff-ffff-ffff-fffffffffff0";
const std::string test_characteristic = "ffffffff-ffff-ffff-ffff-fffffffffff4";
// Two addresses, so the tests can tell our device from a stranger that offers the same service.
const std::string box = "AA:BB:CC:00:00:01";
const std::string other = "AA:BB:CC:00:00:02";

// A private bus, BlueZ simulated on it (unless left out), and the page's side of the
// bridge. Members end in reverse: the bridge first, then the mock, then the bus.
struct Stack {
    // extra_policy is passed to the private bus, which lets one case deny access to org.bluez.
    // with_bluez false leaves the bus without any BlueZ mock.
    explicit Stack(bool with_bluez = true, const std::string& extra_policy = "") {
        auto started = PrivateBus::start(extra_policy);
        if (!started) throw std::runtime_error(started.error());
        bus = std::move(*started);
        if (with_bluez) {
            auto running = BluezMock::start(*bus);
            if (!running) throw std::runtime_error(running.error());
            bluez = std::move(*running);
        }
        // The address is set only while make_facility runs and is then removed, so the facility
        // has to read it at construction. ORVANTA_BLE is cleared so that a value in the test's
        // environment cannot change the bridge.
        setenv("ORVANTA_BLE_DBUS_ADDRESS", bus->address().c_str(), 1);
        unsetenv("ORVANTA_BLE");
        page = std::make_unique<Harness>(make_facility(/*development=*/true));
        unsetenv("ORVANTA_BLE_DBUS_ADDRESS");
    }
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<BluezMock> bluez;
    std::unique_ptr<Harness> page;
};

// Turns a result into comparable text: a success becomes "(no error)", so an unexpected success
// shows up as a mismatch instead of a crash.
std::string error_of(const CommandResult& result) { return result ? std::string("(no error)") : result.error(); }

// Reduces a device list to its names, so the order and count of devices can be compared in one
// expression.
Json names(const Json& list) {
    Json out = Json::array();
    for (const auto& d : list) out.push_back(d["name"]);
    return out;
}

TEST(BleBluez, AScanReportsTheGrowingListOfLowEnergyDevices) {
    Stack stack;
    BluezMock& bluez = *stack.bluez;
    const auto adapter = bluez.add_adapter("hci0");
    auto devices = stack.page->channel();
    // A scan answers null right away, and devices arrive later as messages on the channel passed
    // as onDevices.
    ASSERT_EQ(stack.page->call("ble_scan", {{"timeout", 30000}, {"onDevices", Harness::ref(devices)}}), Json(nullptr));

    auto filters = bluez.calls(adapter, "SetDiscoveryFilter");
    ASSERT_EQ(filters.size(), 1u);
    // The first argument of the recorded SetDiscoveryFilter call is the filter dictionary; its
    // Transport must be "le", so the scan asks only for low energy devices.
    VariantPtr filter(g_variant_get_child_value(filters[0].get(), 0));
    EXPECT_EQ(option_of(filter.get(), "Transport"), "le");
    EXPECT_EQ(bluez.calls(adapter, "StartDiscovery").size(), 1u);

    bluez.add_device("hci0", box, "WiFiSetup");
    // Each message is the whole device list, so the first one holds exactly the one device added
    // so far.
    ASSERT_TRUE(devices->wait_for_count(1));
    EXPECT_EQ(names(devices->messages().back()), Json({"WiFiSetup"}));

    const auto second = bluez.add_device("hci0", other, "");
    // The second device has an empty name, and it is still listed.
    ASSERT_TRUE(devices->wait_until([](const auto& m) { return m.back().size() == 2; }));
    // The second device's advertisement fills in: the list is sent again, whole.
    bluez.update(second, "org.bluez.Device1",
                 "{'UUIDs': <['" + setup_service +
                     "']>, 'RSSI': <int16 -40>,"
                     " 'ManufacturerData': <{uint16 65535: <[byte 1, 2]>}>,"
                     " 'ServiceData': <{'" +
                     setup_service + "': <[byte 7]>}>}");
    // Every field the bridge reports for a device: manufacturer data is keyed by the company id as
    // a decimal string (65535), and service data is keyed by the service UUID.
    const Json filled{{"address", other},
                      {"name", ""},
                      {"isConnected", false},
                      {"manufacturerData", {{"65535", {1, 2}}}},
                      {"serviceData", {{setup_service, {7}}}},
                      {"services", {setup_service}},
                      {"rssi", -40}};
    // Waits for a list whose second entry matches, because the update can arrive in more than one
    // property change before the list is complete.
    ASSERT_TRUE(devices->wait_until([&](const auto& m) { return m.back()[1] == filled; }))
        << devices->messages().back().dump();
    const Json list = devices->messages().back();
    EXPECT_EQ(list[0]["address"], box);
    EXPECT_EQ(list[0]["name"], "WiFiSetup");
    // This RSSI was never set by the test, so it is the value the mock gave the device when it was
    // added.
    EXPECT_EQ(list[0]["rssi"], -79);

    EXPECT_EQ(stack.page->call("ble_stop_scan"), Json(nullptr));
    EXPECT_EQ(bluez.calls(adapter, "StopDiscovery").size(), 1u);
    // A device heard after the scan stopped goes to nobody; the next scan starts with
    // what BlueZ heard lately, the late one included.
    const auto sent = devices->messages().size();
    bluez.add_device("hci0", "AA:BB:CC:00:00:03", "late");
    auto again = stack.page->channel();
    ASSERT_EQ(stack.page->call("ble_scan", {{"timeout", 30000}, {"onDevices", Harness::ref(again)}}), Json(nullptr));
    ASSERT_TRUE(again->wait_until([](const auto& m) { return m.back().size() == 3; }));
    EXPECT_EQ(names(again->messages().back()), Json({"WiFiSetup", "", "late"}));
    // The first channel got nothing more after the stop, so the old onDevices is no longer called.
    EXPECT_EQ(devices->messages().size(), sent);
}

TEST(BleBluez, ConnectsWritesReadsHearsAndNoticesTheLinkDrop) {
    Stack stack;
    BluezMock& bluez = *stack.bluez;
    bluez.add_adapter("hci0");
    const auto device = bluez.add_device("hci0", box, "WiFiSetup");
    // Without this, Connect on the mock would not resolve services, as the test at 287 relies on.
    bluez.make_connectable(device);
    const auto characteristic =
        bluez.add_characteristic(bluez.add_service(device, 0x10, setup_service), 0x11, test_characteristic);
    // The same characteristic on another device must not be mistaken for ours.
    const auto stranger = bluez.add_device("hci0", other, "other");
    bluez.add_characteristic(bluez.add_service(stranger, 0x10, setup_service), 0x11,
                             "ffffffff-ffff-ffff-ffff-fffffffffff5");

    Harness& page = *stack.page;
    auto dropped = page.channel();
    ASSERT_EQ(page.call("ble_connect", {{"address", box}, {"onDisconnect", Harness::ref(dropped)}}), Json(nullptr));

    const std::string message = R"({"offset":"0"})";
    const Bytes bytes(message.begin(), message.end());
    // 14 bytes of JSON text: the write is checked byte for byte below.
    ASSERT_EQ(bytes.size(), 14u);
    ASSERT_EQ(page.call("ble_send", {{"characteristic", test_characteristic}, {"data", bytes}}), Json(nullptr));
    ASSERT_EQ(
        page.call("ble_send",
                  {{"characteristic", test_characteristic}, {"data", {0, 255}}, {"writeType", "withoutResponse"}}),
        Json(nullptr));
    auto writes = bluez.calls(characteristic, "WriteValue");
    ASSERT_EQ(writes.size(), 2u);
    VariantPtr value(g_variant_get_child_value(writes[0].get(), 0)),
        opts(g_variant_get_child_value(writes[0].get(), 1));
    EXPECT_EQ(bytes_of(value.get()), bytes);
    // A plain send writes with type "request", while writeType "withoutResponse" becomes "command"
    // in the second write.
    EXPECT_EQ(option_of(opts.get(), "type"), "request");
    VariantPtr value2(g_variant_get_child_value(writes[1].get(), 0)),
        opts2(g_variant_get_child_value(writes[1].get(), 1));
    EXPECT_EQ(bytes_of(value2.get()), (Bytes{0, 255}));
    EXPECT_EQ(option_of(opts2.get(), "type"), "command");

    // The UUID exists only on the stranger device, so the bridge searches only the connected
    // device's characteristics.
    EXPECT_EQ(
        page.call("ble_send", {{"characteristic", "ffffffff-ffff-ffff-ffff-fffffffffff5"}, {"data", bytes}}).error(),
        "No such characteristic");
    EXPECT_EQ(page.call("ble_recv_string", {{"characteristic", test_characteristic}}), Json("ok"));

    auto heard = page.channel();
    ASSERT_EQ(page.call("ble_subscribe", {{"characteristic", test_characteristic}, {"onData", Harness::ref(heard)}}),
              Json(nullptr));
    // Subscribing starts notifications on the characteristic once, and a later change to its Value
    // is what reaches onData.
    EXPECT_EQ(bluez.calls(characteristic, "StartNotify").size(), 1u);
    bluez.update(characteristic, "org.bluez.GattCharacteristic1", "{'Value': <[byte 1, 2, 3]>}");
    ASSERT_TRUE(heard->wait_for_count(1));
    EXPECT_EQ(heard->messages()[0], Json({1, 2, 3}));

    // A link dropped from the BlueZ side calls onDisconnect with the device address, and later
    // sends fail with "Not connected".
    bluez.drop_link("hci0", box);
    ASSERT_TRUE(dropped->wait_for_count(1));
    EXPECT_EQ(dropped->messages(), std::vector<Json>{Json(box)});
    EXPECT_EQ(page.call("ble_send", {{"characteristic", test_characteristic}, {"data", bytes}}).error(),
              "Not connected");
    // A disconnect asked for after the drop still answers null and does not report the drop a
    // second time.
    EXPECT_EQ(page.call("ble_disconnect"), Json(nullptr));
    EXPECT_EQ(dropped->messages().size(), 1u);
}

TEST(BleBluez, AnAskedDisconnectReachesBlueZAndTheBridgeCanConnectAgain) {
    Stack stack;
    BluezMock& bluez = *stack.bluez;
    bluez.add_adapter("hci0");
    const auto device = bluez.add_device("hci0", box, "WiFiSetup");
    bluez.make_connectable(device);
    Harness& page = *stack.page;
    auto dropped = page.channel();
    // An address BlueZ does not know is refused before any Connect call.
    EXPECT_EQ(
        page.call("ble_connect", {{"address", "AA:BB:CC:00:00:09"}, {"onDisconnect", Harness::ref(dropped)}}).error(),
        "Device not found");
    ASSERT_EQ(page.call("ble_connect", {{"address", box}, {"onDisconnect", Harness::ref(dropped)}}), Json(nullptr));
    ASSERT_EQ(page.call("ble_disconnect"), Json(nullptr));
    EXPECT_EQ(bluez.calls(device, "Disconnect").size(), 1u);
    ASSERT_EQ(page.call("ble_connect", {{"address", box}, {"onDisconnect", Harness::ref(dropped)}}), Json(nullptr));
    // Two Connect calls show that the second connect went to BlueZ again instead of reusing a
    // stale link.
    EXPECT_EQ(bluez.calls(device, "Connect").size(), 2u);
    // onDisconnect stays silent when the page itself asked to disconnect.
    EXPECT_TRUE(dropped->messages().empty());
}

TEST(BleBluez, ClosingTheHostAnswersAConnectStillWaitingForServices) {
    Stack stack;
    BluezMock& bluez = *stack.bluez;
    bluez.add_adapter("hci0");
    // The template's own Connect never resolves services: the bridge would wait for them.
    const auto device = bluez.add_device("hci0", box, "WiFiSetup");
    auto dropped = stack.page->channel();
    // send returns a future, so the test can go on while the connect waits for services that never
    // resolve.
    auto connecting = stack.page->send("ble_connect", {{"address", box}, {"onDisconnect", Harness::ref(dropped)}});
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    // Polls for up to 15 seconds until the bridge has actually called Connect, so the shutdown
    // below hits a connect that is in progress.
    while (bluez.calls(device, "Connect").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(bluez.calls(device, "Connect").size(), 1u);

    stack.page.reset();  // the host ends: facilities first, then the worker pool
    // Destroying the harness has to answer the pending connect before it returns, so the future is
    // already ready without waiting.
    ASSERT_EQ(connecting.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(error_of(connecting.get()), "The operation is not supported: Bluetooth is shutting down");
}

TEST(BleBluez, AStackThatCannotScanAnswersWithTheBridgeTexts) {
    // what names the case in the trace; a null prepare means nothing is set up on the mock.
    struct Case {
        const char* what;
        bool with_bluez;
        std::string policy;
        std::function<void(BluezMock&)> prepare;
        std::string scan_error;
        Json permitted;
    };
    // A null permitted means ble_check_permissions must fail with the same text as the scan;
    // otherwise it must answer that boolean.
    const Case cases[] = {
        {"no adapter", true, "", [](BluezMock&) {}, "The operation is not supported: no Bluetooth adapter found", true},
        {"adapter off", true, "",
         [](BluezMock& b) { b.update(b.add_adapter("hci0"), "org.bluez.Adapter1", "{'Powered': <false>}"); },
         "The operation is not supported: the Bluetooth adapter is off", true},
        {"BlueZ not running", false, "", nullptr,
         "The operation is not supported: the Bluetooth service is not running", nullptr},
        {"the bus refuses us BlueZ", true, R"(<policy context="default"><deny send_destination="org.bluez"/></policy>)",
         nullptr, "Permission denied", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh bus and bridge for each case, so a policy or missing BlueZ in one case cannot
        // affect the next.
        Stack stack(c.with_bluez, c.policy);
        if (c.prepare) c.prepare(*stack.bluez);
        auto devices = stack.page->channel();
        auto scanned = stack.page->call("ble_scan", {{"timeout", 5000}, {"onDevices", Harness::ref(devices)}});
        EXPECT_EQ(error_of(scanned), c.scan_error);
        auto permitted = stack.page->call("ble_check_permissions");
        if (c.permitted.is_null())
            EXPECT_EQ(error_of(permitted), c.scan_error);
        else
            EXPECT_EQ(permitted.value_or(nullptr), c.permitted);
        auto scanning = stack.page->channel();
        EXPECT_EQ(stack.page->call("ble_scanning_state", {{"update", Harness::ref(scanning)}}), Json(nullptr));
        // A failed scan leaves the scanning state false, and registering for updates sends the
        // current state once.
        EXPECT_EQ(scanning->messages(), std::vector<Json>{false});
    }
}

}  // namespace
