#!/usr/bin/python3
# Starts the program given as the first argument on the session's accessibility bus and
# reports, one fact a line, what a screen reader learns of the main dialog through AT-SPI:
# which label each field and the list are labelled by, which object has the focus after F6
# and after Shift+F6, and, after a search in a small tree of its own, each line of the list
# with its role and description. Run inside a D-Bus session of its own, with DISPLAY set.
import os
import shutil
import subprocess
import sys
import tempfile
import time

import dbus

ACCESSIBLE = 'org.a11y.atspi.Accessible'
PROPERTIES = 'org.freedesktop.DBus.Properties'
ROOT = ('org.a11y.atspi.Registry', '/org/a11y/atspi/accessible/root')
RELATION_LABELLED_BY = 2
STATE_FOCUSED = 12
TITLE = 'Tessik Text Search Utility'
WAIT_SECONDS = 60
FOCUS_SECONDS = 20


def connect():
    bus = dbus.SessionBus()
    address = bus.get_object('org.a11y.Bus', '/org/a11y/bus').GetAddress(
        dbus_interface='org.a11y.Bus')
    return dbus.bus.BusConnection(address)


def reference(pair):
    return (str(pair[0]), str(pair[1]))


class Tree:
    def __init__(self, bus):
        self.bus = bus

    def object(self, ref):
        return self.bus.get_object(ref[0], ref[1], introspect=False)

    def name(self, ref):
        return str(self.object(ref).Get(ACCESSIBLE, 'Name', dbus_interface=PROPERTIES))

    def description(self, ref):
        return str(self.object(ref).Get(ACCESSIBLE, 'Description', dbus_interface=PROPERTIES))

    def role(self, ref):
        return str(self.object(ref).GetRoleName(dbus_interface=ACCESSIBLE))

    def children(self, ref):
        return [reference(child) for child in
                self.object(ref).GetChildren(dbus_interface=ACCESSIBLE)]

    def focused(self, ref):
        states = self.object(ref).GetState(dbus_interface=ACCESSIBLE)
        return (int(states[STATE_FOCUSED // 32]) >> (STATE_FOCUSED % 32)) & 1 == 1

    def dialog(self):
        for app in self.children(ROOT):
            for window in self.children(app):
                if TITLE in self.name(window):
                    return window
        return None


def wait_for(condition, seconds=WAIT_SECONDS):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            found = condition()
            if found:
                return found
        except dbus.DBusException:
            pass
        time.sleep(0.2)
    return None


def xdotool(*arguments):
    subprocess.run(['xdotool', *arguments], check=False, timeout=WAIT_SECONDS)


def lines(tree, dialog):
    """The result list's lines, once the search has listed its last one."""
    for control in tree.children(dialog):
        if tree.role(control) == 'list':
            found = tree.children(control)
            if found and tree.name(found[-1]).endswith('needle three'):
                return found
    return None


def main():
    environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON='1')
    # Subdirectories are searched first: sub/a.c's group comes before b.c's.
    work = tempfile.mkdtemp(prefix='tessik-atspi-')
    os.makedirs(os.path.join(work, 'sub'))
    with open(os.path.join(work, 'sub', 'a.c'), 'w') as file:
        file.write('alpha\nneedle one\n')
    with open(os.path.join(work, 'b.c'), 'w') as file:
        file.write('needle three\n')
    program = subprocess.Popen([os.path.abspath(sys.argv[1])], cwd=work, env=environment,
                               stderr=subprocess.DEVNULL)
    try:
        tree = Tree(connect())
        dialog = wait_for(tree.dialog)
        if dialog is None:
            print('no dialog on the accessibility bus')
            return
        controls = tree.children(dialog)
        for control in controls:
            for kind, targets in tree.object(control).GetRelationSet(
                    dbus_interface=ACCESSIBLE):
                if int(kind) == RELATION_LABELLED_BY:
                    labels = [tree.name(reference(target)) for target in targets]
                    print('%s %r labelled by %s' % (tree.role(control), tree.name(control),
                                                    ', '.join(repr(l) for l in labels)))
        xdotool('search', '--sync', '--onlyvisible', '--name', TITLE, 'windowfocus', '--sync')

        def focus():
            for control in controls:
                if tree.focused(control):
                    return '%s %r' % (tree.role(control), tree.name(control))
            return None

        for key in ('F6', 'shift+F6'):
            before = focus()
            xdotool('key', key)
            after = wait_for(lambda: focus() != before and focus(), FOCUS_SECONDS)
            print('after %s the focus is on %s' % (key, after))
        # From the search string: a search with Search Subdirectories and Display Line
        # Numbers ticked.
        xdotool('type', '--delay', '50', 'needle')
        xdotool('key', '--delay', '50', 'Tab')
        xdotool('type', '--delay', '50', '*.c')
        xdotool('key', '--delay', '50', 'Tab', 'Tab', 'space', 'Tab', 'Tab', 'Tab', 'space',
                'Return')
        for line in wait_for(lambda: lines(tree, dialog)) or []:
            print('line: %s %r described %r' % (tree.role(line), tree.name(line),
                                                 tree.description(line)))
        xdotool('key', 'Escape')
        program.wait(timeout=WAIT_SECONDS)
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        shutil.rmtree(work, ignore_errors=True)


main()
