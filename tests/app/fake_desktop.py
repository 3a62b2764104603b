#!/usr/bin/python3
"""Stands in for the desktop's D-Bus services on a private session bus and records each call.

Usage: fake_desktop.py LOG_FILE COLOR_SCHEME   (the bus comes from DBUS_SESSION_BUS_ADDRESS)
Writes "ready" to standard output once every name is owned.
"""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

LOG, SCHEME = sys.argv[1], int(sys.argv[2])


def record(**entry):
    with open(LOG, "a") as f:
        f.write(json.dumps(entry) + "\n")


class Portal(dbus.service.Object):
    @dbus.service.method("org.freedesktop.portal.Settings", in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        record(call="Read", args=[str(namespace), str(key)])
        if (namespace, key) != ("org.freedesktop.appearance", "color-scheme"):
            raise dbus.exceptions.DBusException("no such setting", name="org.freedesktop.portal.Error.NotFound")
        # Portals wrap the value in a second variant.
        return dbus.types.UInt32(SCHEME, variant_level=1)


class FileManager(dbus.service.Object):
    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        record(call="ShowItems", args=[[str(u) for u in uris], str(startup_id)])


class Notifications(dbus.service.Object):
    @dbus.service.method("org.freedesktop.Notifications", in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        record(call="Notify", args=[str(app), str(summary), str(body)])
        return dbus.types.UInt32(1)


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
keep = []
for name, path, cls in [("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", Portal),
                        ("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", FileManager),
                        ("org.freedesktop.Notifications", "/org/freedesktop/Notifications", Notifications)]:
    keep.append(dbus.service.BusName(name, bus))
    keep.append(cls(bus, path))
print("ready", flush=True)
GLib.MainLoop().run()
