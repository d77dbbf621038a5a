#!/usr/bin/python3
"""Drives python3-dbusmock's BlueZ template on a private bus for the desktop suite.

usage: bluez-mock.py BUS_ADDRESS setup      an adapter hci0, a box waiting to be set up ("WiFiSetup",
                                             connectable, with the setup service and its test
                                             characteristic) and a pair of headphones
       bluez-mock.py BUS_ADDRESS writes     every value written to the test characteristic, as JSON
       bluez-mock.py BUS_ADDRESS power-off  switches the adapter off
"""

import json
import sys
import time

import dbus

SETUP_SERVICE = "ffffffff-ffff-ffff-ffff-fffffffffff0"
TEST_CHARACTERISTIC = "ffffffff-ffff-ffff-ffff-fffffffffff4"
BOX = "AA:BB:CC:00:00:01"
HEADPHONES = "AA:BB:CC:00:00:02"
ADAPTER = "/org/bluez/hci0"
DEVICE = ADAPTER + "/dev_" + BOX.replace(":", "_")
SERVICE = DEVICE + "/service0010"
CHARACTERISTIC = SERVICE + "/char0011"

MOCK = "org.freedesktop.DBus.Mock"
PROPERTIES = "org.freedesktop.DBus.Properties"


def connect(address):
    bus = dbus.bus.BusConnection(address)
    deadline = time.monotonic() + 20
    while not bus.name_has_owner("org.bluez"):
        if time.monotonic() > deadline:
            sys.exit("the BlueZ mock did not come up")
        time.sleep(0.05)
    return bus


def add_object(bus, path, interface, props, methods):
    root = dbus.Interface(bus.get_object("org.bluez", "/"), MOCK)
    root.AddObject(path, interface, props, methods)
    # The mock leaves InterfacesAdded to its user for objects added at run time.
    root.EmitSignal(
        "org.freedesktop.DBus.ObjectManager",
        "InterfacesAdded",
        "oa{sa{sv}}",
        dbus.Array(
            [dbus.ObjectPath(path), dbus.Dictionary({interface: dbus.Dictionary(props, signature="sv")}, signature="sa{sv}")],
            signature="v",
        ),
    )


def setup(bus):
    bluez = dbus.Interface(bus.get_object("org.bluez", "/"), "org.bluez.Mock")
    bluez.AddAdapter("hci0", "orvanta-test")
    device = bluez.AddDevice("hci0", BOX, "WiFiSetup")
    bluez.AddDevice("hci0", HEADPHONES, "Headphones")
    device_object = bus.get_object("org.bluez", device)
    dbus.Interface(device_object, MOCK).AddMethod(
        "org.bluez.Device1",
        "Connect",
        "",
        "",
        "self.connected = True\n"
        "self.UpdateProperties('org.bluez.Device1', {'Connected': dbus.Boolean(True, variant_level=1),"
        " 'ServicesResolved': dbus.Boolean(True, variant_level=1)})\n",
    )
    dbus.Interface(device_object, PROPERTIES).Set(
        "org.bluez.Device1", "UUIDs", dbus.Array([SETUP_SERVICE], signature="s")
    )
    add_object(
        bus,
        SERVICE,
        "org.bluez.GattService1",
        {"UUID": SETUP_SERVICE, "Primary": True, "Device": dbus.ObjectPath(DEVICE)},
        [],
    )
    add_object(
        bus,
        CHARACTERISTIC,
        "org.bluez.GattCharacteristic1",
        {
            "UUID": TEST_CHARACTERISTIC,
            "Service": dbus.ObjectPath(SERVICE),
            "Value": dbus.Array([], signature="y"),
            "Notifying": False,
            "Flags": dbus.Array(["read", "write", "write-without-response"], signature="s"),
        },
        [
            ("ReadValue", "a{sv}", "ay", "ret = dbus.ByteArray(b'')"),
            ("WriteValue", "aya{sv}", "", ""),
        ],
    )


def writes(bus):
    calls = dbus.Interface(bus.get_object("org.bluez", CHARACTERISTIC), MOCK).GetMethodCalls("WriteValue")
    print(json.dumps([[int(b) for b in args[0]] for _, args in calls]))


def power_off(bus):
    dbus.Interface(bus.get_object("org.bluez", ADAPTER), PROPERTIES).Set(
        "org.bluez.Adapter1", "Powered", dbus.Boolean(False)
    )


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[2] not in ("setup", "writes", "power-off"):
        sys.exit(__doc__)
    connection = connect(sys.argv[1])
    {"setup": setup, "writes": writes, "power-off": power_off}[sys.argv[2]](connection)
