#!/usr/bin/python3
# A desktop portal offering only global shortcuts, for the tests, on the session bus it is started
# on. Prints "ready" once it owns its name, "bind <session> <id> <preferred trigger>" for each
# shortcut asked for and "closed <session>" when a session is closed. Lines on stdin steer it:
# "refuse" makes the next bindings end as cancelled by the user, "accept" binds again, and
# "activate" sends Activated for every shortcut of the last session bound.
import sys

from gi.repository import Gio, GLib

PORTAL = """
<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg name="options" type="a{sv}" direction="in"/>
      <arg name="handle" type="o" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg name="session_handle" type="o" direction="in"/>
      <arg name="shortcuts" type="a(sa{sv})" direction="in"/>
      <arg name="parent_window" type="s" direction="in"/>
      <arg name="options" type="a{sv}" direction="in"/>
      <arg name="request_handle" type="o" direction="out"/>
    </method>
    <signal name="Activated">
      <arg name="session_handle" type="o"/>
      <arg name="shortcut_id" type="s"/>
      <arg name="timestamp" type="t"/>
      <arg name="options" type="a{sv}"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

SESSION = """
<node>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
  </interface>
</node>
"""

ROOT = "/org/freedesktop/portal/desktop"
state = {"refuse": False, "last": None}
sessions = {}  # path -> (owner, registration id, bound ids)
connection = None


def respond(sender, token, response, results):
    path = "%s/request/%s/%s" % (ROOT, sender[1:].replace(".", "_"), token)

    def emit():
        connection.emit_signal(sender, path, "org.freedesktop.portal.Request", "Response",
                               GLib.Variant("(ua{sv})", (response, results)))
        return False

    # The answer follows the method's reply, as a portal's does after its dialog.
    GLib.timeout_add(50, emit)
    return path


def on_session_call(conn, sender, path, interface, method, parameters, invocation):
    if method == "Close" and path in sessions and sessions[path][0] == sender:
        conn.unregister_object(sessions.pop(path)[1])
        print("closed " + path, flush=True)
    invocation.return_value(None)


def on_call(conn, sender, path, interface, method, parameters, invocation):
    if method == "CreateSession":
        options = parameters.unpack()[0]
        token = options["handle_token"]
        session = "%s/session/%s/%s" % (ROOT, sender[1:].replace(".", "_"), options["session_handle_token"])
        node = Gio.DBusNodeInfo.new_for_xml(SESSION)
        registration = conn.register_object(session, node.interfaces[0], on_session_call, None, None)
        sessions[session] = (sender, registration, [])
        invocation.return_value(GLib.Variant("(o)", (respond(sender, token, 0, {"session_handle": GLib.Variant("s", session)}),)))
    elif method == "BindShortcuts":
        session, shortcuts, _parent, options = parameters.unpack()
        if session not in sessions or sessions[session][0] != sender:
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotAllowed", "no such session")
            return
        for shortcut_id, properties in shortcuts:
            print("bind %s %s %s" % (session, shortcut_id, properties.get("preferred_trigger", "")), flush=True)
        if state["refuse"]:
            handle = respond(sender, options["handle_token"], 1, {})
        else:
            sessions[session][2][:] = [shortcut_id for shortcut_id, _ in shortcuts]
            state["last"] = session
            bound = [(shortcut_id, {"description": GLib.Variant("s", properties.get("description", "")),
                                    "trigger_description": GLib.Variant("s", properties.get("preferred_trigger", ""))})
                     for shortcut_id, properties in shortcuts]
            handle = respond(sender, options["handle_token"], 0, {"shortcuts": GLib.Variant("a(sa{sv})", bound)})
        invocation.return_value(GLib.Variant("(o)", (handle,)))
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def on_property(conn, sender, path, interface, name):
    return GLib.Variant("u", 1)


def on_stdin(channel, condition):
    line = channel.readline()
    if not line:
        sys.exit(0)
    command = line.strip()
    if command in ("refuse", "accept"):
        state["refuse"] = command == "refuse"
    elif command == "activate" and state["last"]:
        # A closed session's shortcut is still announced, as a stale signal would be.
        owner, _, ids = sessions.get(state["last"], (None, None, ["quick-note"]))
        for shortcut_id in ids:
            connection.emit_signal(owner, ROOT, "org.freedesktop.portal.GlobalShortcuts", "Activated",
                                   GLib.Variant("(osta{sv})", (state["last"], shortcut_id, 0, {})))
    print("did " + command, flush=True)
    return True


def on_bus(conn, name):
    global connection
    connection = conn
    node = Gio.DBusNodeInfo.new_for_xml(PORTAL)
    conn.register_object(ROOT, node.interfaces[0], on_call, on_property, None)


def on_name(conn, name):
    print("ready", flush=True)


def on_lost(conn, name):
    print("could not own " + name, file=sys.stderr, flush=True)
    sys.exit(1)


GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_stdin)
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE, on_bus, on_name, on_lost)
GLib.MainLoop().run()
