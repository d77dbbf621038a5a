// The Bluetooth LE bridge with the simulated adapter, called the way the page calls it:
// through the dispatcher, asynchronous commands on a worker pool, channels as arguments.

#include <gtest/gtest.h>

#include <cstdlib>

#include "facilities/ble/ble.hpp"
#include "facilities/ble/bridge.hpp"
#include "facilities/ble/simulated.hpp"
#include "support/ble_harness.hpp"

using namespace orvanta;
using namespace orvanta::ble;
using namespace orvanta::ble::testing;

namespace {

const std::string setup_service = "ffffffff-ffff-ffff-ffff-fffffffffff0";
const std::string test_characteristic = "ffffffff-ffff-ffff-ffff-fffffffffff4";
const std::string box = std::string(SimulatedBackend::address);

Json bytes_json(std::string_view text) { return Json(Bytes(text.begin(), text.end())); }

// The harness and a handle on the simulated device, for what the page cannot do
// (walk the device out of range).
struct Simulated {
    Simulated() {
        auto backend = std::make_unique<SimulatedBackend>();
        device = backend.get();
        harness = std::make_unique<Harness>(make_facility(std::move(backend)));
    }
    CommandResult connect(const std::shared_ptr<WaitingChannel>& on_disconnect, const std::string& address = box) {
        return harness->call("ble_connect", {{"address", address}, {"onDisconnect", Harness::ref(on_disconnect)}});
    }
    SimulatedBackend* device = nullptr;
    std::unique_ptr<Harness> harness;
};

TEST(BleSimulated, TheSetupCardsScanConnectAndTestWriteResolve) {
    // The setting `make run` and demos use.
    setenv("ORVANTA_BLE", "simulated", 1);
    // ORVANTA_BLE is set only while the facility is built and removed right after, yet the calls
    // below still reach the simulated device, so the backend is chosen once, during make_facility.
    Harness page(make_facility(/*development=*/true));
    unsetenv("ORVANTA_BLE");

    auto devices = page.channel();
    // ble_scan returns null at once; the device list arrives later on the channel, which is why
    // the next line waits for it.
    EXPECT_EQ(page.call("ble_scan", {{"timeout", 5000}, {"onDevices", Harness::ref(devices)}}), Json(nullptr));
    // If no list arrives, ASSERT stops the test here, so the front() and index reads below never
    // run on an empty vector.
    ASSERT_TRUE(devices->wait_for_count(1));
    // Each channel message is a whole array of devices, not one device, so one scan result with
    // one device is a list of size 1.
    const Json list = devices->messages().front();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "WiFiSetup");
    EXPECT_EQ(list[0]["address"], box);
    EXPECT_EQ(list[0]["services"], Json::array({setup_service}));
    EXPECT_EQ(list[0]["isConnected"], false);
    EXPECT_TRUE(list[0]["manufacturerData"].is_object() && list[0]["serviceData"].is_object());
    EXPECT_TRUE(list[0]["rssi"].is_number_integer());
    EXPECT_EQ(page.call("ble_stop_scan"), Json(nullptr));

    auto dropped = page.channel();
    // The address is passed back exactly as the scan reported it, so a listed device can be
    // connected without reformatting.
    EXPECT_EQ(page.call("ble_connect", {{"address", list[0]["address"]}, {"onDisconnect", Harness::ref(dropped)}}),
              Json(nullptr));
    const std::string message = R"({"offset":"0"})";
    // Pins the count of 14, so the round trip below is checked against exactly those 14 bytes.
    ASSERT_EQ(message.size(), 14u);
    EXPECT_EQ(page.call("ble_send", {{"characteristic", test_characteristic}, {"data", bytes_json(message)}}),
              Json(nullptr));
    // The device keeps what it was sent: the same 14 bytes come back.
    EXPECT_EQ(page.call("ble_recv", {{"characteristic", test_characteristic}}), bytes_json(message));
    // ble_recv_string returns the same stored bytes as text; this text is plain ASCII, so it
    // equals the message unchanged.
    EXPECT_EQ(page.call("ble_recv_string", {{"characteristic", test_characteristic}}), Json(message));
    EXPECT_EQ(page.call("ble_disconnect"), Json(nullptr));
    // A disconnect the page asks for sends nothing to the onDisconnect channel; only a dropped
    // link does.
    EXPECT_TRUE(dropped->messages().empty());
}

// Each bad call must return its exact error text and leave the bridge working, checked first while
// unconnected and then while connected.
TEST(BleSimulated, RejectsBadInputClearlyAndStaysUsable) {
    Simulated sim;
    Harness& page = *sim.harness;
    auto ch = page.channel();
    const Json ref = Harness::ref(ch);
    const Json good_data = bytes_json(R"({"offset":"0"})");

    struct Case {
        const char* command;
        Json args;
        std::string error;
    };
    const Case before_connecting[] = {
        {"ble_scan",
         {{"timeout", -1}, {"onDevices", ref}},
         "invalid argument 'timeout': expected milliseconds from 1 to 600000"},
        {"ble_scan", {{"timeout", "5000"}, {"onDevices", ref}}, "invalid argument 'timeout': expected an integer"},
        {"ble_scan", {{"timeout", 5000}, {"onDevices", 7}}, "invalid argument 'onDevices': expected a channel"},
        {"ble_connect",
         {{"address", "not-an-address"}, {"onDisconnect", ref}},
         "invalid argument 'address': expected a device address such as AA:BB:CC:DD:EE:FF"},
        {"ble_connect", {{"address", "AA:BB:CC:DD:EE:FF"}, {"onDisconnect", ref}}, "Device not found"},
        {"ble_connect", {{"address", box}}, "missing required argument 'onDisconnect'"},
        {"ble_send", {{"characteristic", test_characteristic}, {"data", good_data}}, "Not connected"},
        {"ble_recv", {{"characteristic", test_characteristic}}, "Not connected"},
    };
    // The streamed command and arguments are printed only when a case fails, to show which row
    // broke.
    for (const auto& c : before_connecting)
        EXPECT_EQ(page.call(c.command, c.args).error(), c.error) << c.command << c.args;

    // Letter case does not matter for addresses and UUIDs.
    ASSERT_EQ(sim.connect(ch, "f0:0d:5e:70:00:01"), Json(nullptr));
    // While connected the bridge still checks the arguments first: bad UUIDs, out-of-range bytes,
    // unknown write types and values over 512 bytes are refused before the device is reached.
    const Case while_connected[] = {
        {"ble_send",
         {{"characteristic", "fff4-not-a-uuid"}, {"data", good_data}},
         "invalid argument 'characteristic': expected a UUID"},
        {"ble_send",
         {{"characteristic", test_characteristic}, {"data", {1, 256}}},
         "invalid argument 'data': expected an array of bytes (integers 0-255)"},
        {"ble_send",
         {{"characteristic", test_characteristic}, {"data", "text"}},
         "invalid argument 'data': expected an array of bytes"},
        {"ble_send",
         {{"characteristic", test_characteristic}, {"data", good_data}, {"writeType", "fast"}},
         "invalid argument 'writeType': expected \"withResponse\" or \"withoutResponse\""},
        {"ble_send",
         {{"characteristic", test_characteristic}, {"data", Json(Bytes(513, 0x41))}},
         "The operation is not supported: a characteristic value holds at most 512 bytes, not 513"},
        {"ble_send",
         {{"characteristic", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFF5"}, {"data", good_data}},
         "No such characteristic"},
        {"ble_connect",
         {{"address", "AA:BB:CC:DD:EE:FF"}, {"onDisconnect", ref}},
         "The operation is not supported: already connected to " + box + "; disconnect first"},
        {"ble_unsubscribe", {{"characteristic", test_characteristic}}, "Unexpected characteristic"},
    };
    // Same table check as before connecting; none of these calls may store anything on the device.
    for (const auto& c : while_connected)
        EXPECT_EQ(page.call(c.command, c.args).error(), c.error) << c.command << c.args;

    // After all that the link still works, in both write modes.
    for (const char* mode : {"withResponse", "withoutResponse"})
        EXPECT_EQ(page.call("ble_send", {{"characteristic", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFF4"},
                                         {"data", good_data},
                                         {"writeType", mode}}),
                  Json(nullptr));
    // Exactly two values were written, the two good sends just above, so none of the rejected
    // calls got through to the device.
    EXPECT_EQ(sim.device->written().size(), 2u);
    // Connecting again to the device already connected is not an error (a reloaded page).
    EXPECT_EQ(sim.connect(ch), Json(nullptr));
}

// The state channel is traced as false on registering, true on the first connect, false on the
// drop, true on the second connect, and false on the asked disconnect; the second disconnect and
// the later drop add nothing.
TEST(BleSimulated, ReportsADroppedLinkOnceAndAnAskedDisconnectNever) {
    Simulated sim;
    Harness& page = *sim.harness;
    auto state = page.channel();
    // Registering sends the current state at once, which is why the expected sequence starts with
    // false.
    ASSERT_EQ(page.call("ble_connection_state", {{"update", Harness::ref(state)}}), Json(nullptr));

    auto first = page.channel();
    ASSERT_EQ(sim.connect(first), Json(nullptr));
    sim.device->drop_link();
    // A second drop of a link that is already down must not send a second message to the first
    // channel.
    sim.device->drop_link();
    ASSERT_TRUE(first->wait_for_count(1));
    EXPECT_EQ(first->messages(), std::vector<Json>{Json(box)});
    // After a drop the bridge counts as unconnected, so a send fails just as it does before any
    // connect.
    EXPECT_EQ(page.call("ble_send", {{"characteristic", test_characteristic}, {"data", {1}}}).error(), "Not connected");

    auto second = page.channel();
    ASSERT_EQ(sim.connect(second), Json(nullptr));
    ASSERT_EQ(page.call("ble_disconnect"), Json(nullptr));
    EXPECT_EQ(page.call("ble_disconnect"), Json(nullptr));  // nothing connected is not an error
    // Dropping after an asked disconnect has no live link to report, so the second channel stays
    // empty.
    sim.device->drop_link();
    EXPECT_TRUE(second->messages().empty());
    EXPECT_EQ(first->messages().size(), 1u);
    EXPECT_EQ(state->messages(), (std::vector<Json>{false, true, false, true, false}));
}

TEST(BleSimulated, DeliversNotificationsAsBytesOrText) {
    Simulated sim;
    Harness& page = *sim.harness;
    auto ch = page.channel();
    ASSERT_EQ(sim.connect(ch), Json(nullptr));

    auto text = page.channel();
    ASSERT_EQ(
        page.call("ble_subscribe_string", {{"characteristic", test_characteristic}, {"onData", Harness::ref(text)}}),
        Json(nullptr));
    // The last character takes two bytes in UTF-8, so this checks that multi-byte text survives
    // both ways.
    ASSERT_EQ(page.call("ble_send_string", {{"characteristic", test_characteristic}, {"data", "caffè"}}),
              Json(nullptr));
    ASSERT_TRUE(text->wait_for_count(1));
    EXPECT_EQ(text->messages()[0], "caffè");

    // A new subscription replaces the old; bytes that are not UTF-8 still make a valid text.
    auto bytes = page.channel();
    ASSERT_EQ(page.call("ble_subscribe", {{"characteristic", test_characteristic}, {"onData", Harness::ref(bytes)}}),
              Json(nullptr));
    // 0xff can never appear in UTF-8, so {0xff, 0x41} is not valid text.
    ASSERT_EQ(page.call("ble_send", {{"characteristic", test_characteristic}, {"data", {0xff, 0x41}}}), Json(nullptr));
    ASSERT_TRUE(bytes->wait_for_count(1));
    EXPECT_EQ(bytes->messages()[0], Json({0xff, 0x41}));
    // ble_recv_string turns the invalid 0xff into one three-byte sequence and keeps 0x41 as "A",
    // so non-UTF-8 bytes still give valid text.
    EXPECT_EQ(page.call("ble_recv_string", {{"characteristic", test_characteristic}}), Json("\xEF\xBF\xBD"
                                                                                            "A"));

    ASSERT_EQ(page.call("ble_unsubscribe", {{"characteristic", test_characteristic}}), Json(nullptr));
    ASSERT_EQ(page.call("ble_send", {{"characteristic", test_characteristic}, {"data", {1}}}), Json(nullptr));
    // After unsubscribe the send delivers nothing, so the bytes channel still holds only its first
    // message.
    EXPECT_EQ(bytes->messages().size(), 1u);
    // The text channel also stays at one message, which shows that the replacing subscription
    // detached it.
    EXPECT_EQ(text->messages().size(), 1u);
}

TEST(BleSimulated, AScanEndsAtItsTimeoutAndANewScanTakesOver) {
    Simulated sim;
    Harness& page = *sim.harness;
    auto scanning = page.channel();
    ASSERT_EQ(page.call("ble_scanning_state", {{"update", Harness::ref(scanning)}}), Json(nullptr));

    auto old_list = page.channel();
    ASSERT_EQ(page.call("ble_scan", {{"timeout", 60000}, {"onDevices", Harness::ref(old_list)}}), Json(nullptr));
    // Snapshot of what the long scan has heard so far; anything added after the new scan starts
    // would show up in the check further down.
    const auto heard_before = old_list->messages().size();
    auto new_list = page.channel();
    ASSERT_EQ(page.call("ble_scan", {{"timeout", 300}, {"onDevices", Harness::ref(new_list)}}), Json(nullptr));
    ASSERT_TRUE(new_list->wait_for_count(1));
    EXPECT_EQ(new_list->messages()[0].size(), 1u);
    // Waits for at least three states ending in false: false on registering, true when scanning
    // starts, and false when the 300 ms scan times out.
    ASSERT_TRUE(scanning->wait_until([](const auto& m) { return !m.empty() && m.back() == false && m.size() >= 3; }));
    // Only one true appears, so the second scan takes over the first without a stop and restart
    // showing on the state channel.
    EXPECT_EQ(scanning->messages(), (std::vector<Json>{false, true, false}));
    // Once replaced, the old scan sends nothing more to its channel.
    EXPECT_EQ(old_list->messages().size(), heard_before);
    EXPECT_EQ(page.call("ble_stop_scan"), Json(nullptr));  // stopping a finished scan is fine
    EXPECT_EQ(page.call("ble_check_permissions"), Json(true));
}

TEST(BleText, NormalisesUuidsAndAddressesAndRepairsText) {
    // Full UUIDs are lowercased, and 4- or 8-digit short forms, with or without 0x and in any
    // case, go into the fixed base pattern shown. Empty input, wrong lengths, a misplaced
    // separator and non-hex digits give no value.
    const std::pair<const char*, const char*> uuids[] = {
        {"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFF4", "ffffffff-ffff-ffff-ffff-fffffffffff4"},
        {"180f", "0000180f-0000-1000-8000-00805f9b34fb"},
        {"0x2A37", "00002a37-0000-1000-8000-00805f9b34fb"},
        {"0000180F", "0000180f-0000-1000-8000-00805f9b34fb"},
        {"", nullptr},
        {"18f", nullptr},
        {"ffffffff-ffff-ffff-ffff-fffffffffff", nullptr},
        {"ffffffff-ffff-ffff-ffff-fffffffffff44", nullptr},
        {"ffffffffxffff-ffff-ffff-fffffffffff4", nullptr},
        {"gfffffff-ffff-ffff-ffff-fffffffffff4", nullptr},
    };
    for (auto [in, out] : uuids) {
        auto got = normalize_uuid(in);
        EXPECT_EQ(got.has_value(), out != nullptr) << in;
        // Dereferences only when both sides agree a value exists, so a failed has_value check
        // cannot go on to read an empty optional.
        if (out && got) {
            EXPECT_EQ(*got, out);
        }
    }
    // Addresses come back uppercased; the rejected ones have five groups, hyphens, a non-hex
    // digit, or a three-digit group.
    EXPECT_EQ(normalize_address("f0:0d:5e:70:00:01"), "F0:0D:5E:70:00:01");
    for (const char* bad : {"F0:0D:5E:70:00", "F0-0D-5E-70-00-01", "F0:0D:5E:70:00:0G", "F0:0D:5E:70:00:011"})
        EXPECT_FALSE(normalize_address(bad)) << bad;

    // Valid UTF-8 passes unchanged, four-byte sequences included. In the bad rows each rejected
    // byte becomes its own copy of one three-byte sequence: one for the cut-short byte, two for
    // the overlong pair, three for the surrogate.
    const std::pair<Bytes, std::string> texts[] = {
        {{'o', 'k'}, "ok"},
        {{0xC3, 0xA8}, "è"},
        {{0xC3}, "\xEF\xBF\xBD"},                                      // cut short
        {{0xC0, 0xAF}, "\xEF\xBF\xBD\xEF\xBF\xBD"},                    // overlong
        {{0xED, 0xA0, 0x80}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {{0xF0, 0x9F, 0x93, 0xB6}, "\xF0\x9F\x93\xB6"},
    };
    for (const auto& [bytes, text] : texts) EXPECT_EQ(text_from_bytes(bytes), text);
}

}  // namespace
