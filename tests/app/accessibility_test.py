#!/usr/bin/python3
"""The demo (the updater beside its bench) as a screen reader meets it: through the accessibility
bus alone. Every control has a name and a role that says what it is; a probe is plugged in with
the bench's button, the window's page and notes are read, the installation is started with the
Install button's action and its outcome read back; then a fault makes it fail and the error box
is read and dismissed.

Run by under-atspi.sh, which gives it a private session bus, the accessibility bus and an X
display. Usage: accessibility_test.py DEMO NOTES_FILE"""
import os
import subprocess
import sys
import time

try:
    import pyatspi
    from gi.repository import GLib
except ImportError:
    print("SKIPPED: python3-pyatspi is not installed")
    sys.exit(77)

DEMO, NOTES = sys.argv[1], sys.argv[2]
BOUND_S = 60

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def wait_for(probe, what, bound=BOUND_S):
    """Waits for probe() to give something, handling the bus's events meanwhile."""
    end = time.monotonic() + bound
    while time.monotonic() < end:
        while GLib.MainContext.default().iteration(False):
            pass
        try:
            found = probe()
        except Exception:  # an object that went away while it was read
            found = None
        if found:
            return found
        time.sleep(0.05)
    raise AssertionError("gave up waiting for " + what)


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


def find(root, role, name=None, starts=None):
    for node in walk(root):
        if node.getRoleName() != role:
            continue
        if name is not None and node.name != name:
            continue
        if starts is not None and not node.name.startswith(starts):
            continue
        return node
    return None


def press(node):
    actions = node.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    actions.doAction(names.index("Press"))


def labelled_by(node):
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            return [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return []


def sensitive(node):
    return node.getState().contains(pyatspi.STATE_SENSITIVE)


# Roles of things a user reads or works; each must be named (a field may be named by the label
# that labels it, as Qt does on Linux; a box's drop-down list is read through the box).
CONTROLS = {"push button", "combo box", "text", "spin button", "list", "progress bar", "status bar",
            "check box", "radio button", "page tab", "slider", "table", "tree"}
FIELDS = {"combo box", "text", "spin button", "list"}


def unnamed_controls(window):
    missing = []
    for node in walk(window):
        role = node.getRoleName()
        if role in ("unknown", "invalid"):
            missing.append(role + " (no role)")
        elif role in CONTROLS and not node.name and not (role in FIELDS and any(labelled_by(node))) \
                and not (role == "list" and node.parent.getRoleName() == "combo box"):
            missing.append(role)
    return missing


environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
demo = subprocess.Popen([DEMO], env=environment)
status_names = []
progress_values = []
reading_values = False
try:
    def on_name(event):
        if event.source is not None and event.source.getRoleName() == "status bar":
            # Qt tells which object changed; the reader reads its new name.
            status_names.append(event.source.name)

    def on_value(event):
        if event.source is not None and event.source.getRoleName() == "progress bar":
            # Each read waits for the window's next report, which holds up the reading of the
            # status line's changes: values are read in the second installation only.
            progress_values.append(event.source.queryValue().currentValue if reading_values else None)

    pyatspi.Registry.registerEventListener(on_name, "object:property-change:accessible-name")
    pyatspi.Registry.registerEventListener(on_value, "object:property-change:accessible-value")

    def app():
        # The one run of the demo now on the bus.
        for candidate in pyatspi.Registry.getDesktop(0):
            if candidate is not None and candidate.name == os.path.basename(DEMO) and candidate.childCount >= 2:
                return candidate
        return None

    application = wait_for(app, "the demo on the accessibility bus")
    window = wait_for(lambda: find(application, "frame", "Quorvex Update"), "the updater's window")
    bench = wait_for(lambda: find(application, "frame", "Quorvex Update - virtual bench"), "the bench as a window")
    status = find(window, "status bar")
    check(status is not None and status.name == "No devices connected, attach the Quorvex you wish to configure.",
          "the status line is a status bar that reads the window's state")
    check(find(window, "progress bar", "Progress") is not None, "the progress bar is named Progress")
    check(unnamed_controls(bench) == [], "every control of the bench has a name: %s" % unnamed_controls(bench))

    # A probe appears.
    press(find(bench, "push button", "Plug in"))
    wait_for(lambda: find(window, "status bar", "Device ready."), "Device ready.")
    check(unnamed_controls(window) == [], "every control of the window has a name: %s" % unnamed_controls(window))
    check(find(window, "label", "Variant: Quorvex Tallis") is not None, "the variant is read with its caption")
    check(find(window, "label", "Serial Number: T0000301") is not None, "the serial number is read with its caption")
    installed = find(window, "label", starts="Currently Installed Firmware, Version: ")
    carried = find(window, "label", starts="Install Firmware, Version: ")
    check(installed is not None and carried is not None, "both versions are read with their group's caption")
    older, offered = installed.name.split("Version: ")[1], carried.name.split("Version: ")[1]
    check(older != offered, "the probe runs older firmware (%s) than the one offered (%s)" % (older, offered))
    notes = find(window, "text", "Release notes")
    with open(NOTES, encoding="latin-1") as file:
        expected = file.read()
    shown = notes.queryText().getText(0, -1) if notes else ""
    check(shown.strip() == expected.strip(), "the release notes read as carried")
    install = find(window, "push button", "Install Firmware")
    check(install is not None and sensitive(install), "Install is a push button, named without its mnemonic")

    # The installation, started by the button's action alone.
    press(install)

    def installed_now():
        label = find(window, "label", starts="Currently Installed Firmware, Version: ")
        return label is not None and label.name.endswith(offered) and find(window, "status bar", "Device ready.")

    wait_for(installed_now, "the page of the updated probe")
    check(len(progress_values) > 2, "the progress bar tells of its changes (%d)" % len(progress_values))
    for phrase in ("Erasing memory, do not remove Quorvex.", "Downloading firmware, do not remove Quorvex.",
                   "Verifying firmware."):
        check(phrase in status_names, "the status line tells of its change to '%s'" % phrase)

    # A fault: the error box is read and dismissed through its button.
    press(find(bench, "push button", "Arm corrupt checksum"))
    wait_for(lambda: find(bench, "status bar", "Armed: the next checksum reply is corrupt."), "the bench's note")
    install = wait_for(lambda: find(window, "push button", "Install Firmware"), "Install on the new page")
    del progress_values[:]
    reading_values = True
    press(install)

    def error_box():
        for top in application:
            if top is not None and top.getRoleName() in ("alert", "dialog") and top.name == "Error":
                return top
        return None

    box = wait_for(error_box, "the error box")
    check(box.getRoleName() == "alert", "the error box is an alert (%s)" % box.getRoleName())
    message = find(box, "label", starts="Verify failed : ")
    check(message is not None,
          "the error box's text is read: %s" % [n.name for n in walk(box) if n.getRoleName() == "label"])
    # Read as each change is told, the value may already be a later one.
    check(max(progress_values, default=0) > 0, "the progress bar's value is read as it goes: %s" % progress_values[:4])
    press(find(box, "push button", "OK"))
    wait_for(lambda: error_box() is None, "the error box gone")
    check(wait_for(lambda: sensitive(find(window, "push button", "Install Firmware")), "Install enabled again", 10),
          "Install takes the action again after the box")
finally:
    # Asked to end, as a logout asks it, the demo closes as if its window were closed.
    demo.terminate()
    try:
        demo.wait(10)
    except subprocess.TimeoutExpired:
        demo.kill()
        demo.wait()
check(demo.returncode == 0, "the demo ended cleanly (%s)" % demo.returncode)

# The system's language picks the window's: German where the user reads German.
german = subprocess.Popen([DEMO], env=dict(environment, LANGUAGE="de", LC_ALL="de_DE.UTF-8"))
try:
    application = wait_for(app, "the demo in German on the accessibility bus")
    window = wait_for(lambda: find(application, "frame", "Quorvex Update"), "the updater's window")
    check(wait_for(lambda: find(window, "status bar", "Kein Gerät angeschlossen, schließen Sie den Quorvex an, "
                                "den Sie einrichten möchten."), "the German status line") is not None,
          "the window speaks German where the system does")
    check(find(window, "progress bar", "Fortschritt") is not None, "its progress bar too")
    check(find(application, "frame", "Quorvex Update - virtueller Prüfstand") is not None, "and the bench")
finally:
    german.terminate()
    german.wait(10)

if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
print("all checks passed")
