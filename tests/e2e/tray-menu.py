#!/usr/bin/python3
# Reads the menu a tray icon exports, as a notification area does: the newest item the
# StatusNotifier watcher holds that still answers, its "Menu" object, and that menu's layout over
# com.canonical.dbusmenu. Prints the labels of its items as a JSON list; with "click LABEL" it
# activates that item instead. Ends with 1 and a reason when no item or menu answers.
import json
import sys

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(name, path, interface, method, arguments, reply):
    return bus.call_sync(name, path, interface, method, arguments, GLib.VariantType(reply), Gio.DBusCallFlags.NONE, 5000, None).unpack()


def prop(name, path, interface, key):
    return call(name, path, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (interface, key)), "(v)")[0]


def menu():
    items = prop("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems")
    reasons = []
    # A rebuilt or ended icon leaves its older entries behind; the newest one that answers is shown.
    for service in reversed(items):
        slash = service.find("/")
        name, path = (service[:slash], service[slash:]) if slash > 0 else (service, "/StatusNotifierItem")
        try:
            menu_path = prop(name, path, "org.kde.StatusNotifierItem", "Menu")
            layout = call(name, menu_path, "com.canonical.dbusmenu", "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
            return name, menu_path, layout[1]
        except GLib.Error as error:
            reasons.append(service + ": " + error.message)
    sys.exit("no tray menu answers (items: %s) %s" % (items, "; ".join(reasons)))


name, menu_path, (root, properties, children) = menu()
entries = [
    {"id": child[0], "label": child[1].get("label", "")}
    for child in children
    if child[1].get("visible", True) and child[1].get("type", "standard") != "separator"
]
if len(sys.argv) == 3 and sys.argv[1] == "click":
    target = next((entry for entry in entries if entry["label"] == sys.argv[2]), None)
    if target is None:
        sys.exit("no item labelled %r in %s" % (sys.argv[2], entries))
    call(name, menu_path, "com.canonical.dbusmenu", "Event", GLib.Variant("(isvu)", (target["id"], "clicked", GLib.Variant("s", ""), 0)), "()")
else:
    print(json.dumps([entry["label"] for entry in entries], ensure_ascii=False))
