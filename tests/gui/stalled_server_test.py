#!/usr/bin/python3
# A server that stops answering, met by the real programs: a tree is served by stallfs (a
# FUSE file system of the tests' own), which holds every request of one kind for one entry
# until it is let go. tessik-batch searches it and waits for the held request in its ring
# (seen in the kernel's stack of its thread), then lists what it lists without the stall;
# the dialog, under an X server and a D-Bus session of the test's own, names the wait in its
# status field (read through AT-SPI, as a screen reader does) and, asked to close with
# WM_DELETE_WINDOW, takes its window off the screen within a second; the process ends with
# a normal run's code once the request is let go. A stall in a directory's listing holds
# the thread in the kernel: there the window cannot be served until the listing goes on,
# and the test says so. KIND sshd stands for a real server that stops: the tree through
# sshfs from a private sshd, which is stopped with SIGSTOP and let go with SIGCONT.
#
#     stalled_server_test.py KIND TESSIK TESSIK_BATCH STALLFS
#
# Needs root (to mount), /dev/fuse, Xvfb, xdotool, D-Bus with AT-SPI and python3-dbus (and
# for sshd, sshd and sshfs); without them it says what is missing and ends with 77, which
# the test runner counts as skipped.
import ctypes
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
# The dialog could not be reached through its display and accessibility bus (an X server
# gone, a registry that never came up): the run is made once more with new ones.
UNREACHED = 3
TITLE = 'Tessik Text Search Utility'
ACCESSIBLE = 'org.a11y.atspi.Accessible'
PROPERTIES = 'org.freedesktop.DBus.Properties'
TEXT = 'org.a11y.atspi.Text'
EDITABLE_TEXT = 'org.a11y.atspi.EditableText'
ACTION = 'org.a11y.atspi.Action'
ROOT = ('org.a11y.atspi.Registry', '/org/a11y/atspi/accessible/root')
# How long a step may take on a machine busy with the rest of the suite.
LOADED_SECONDS = 60
# What a wait must last before the status field names it, and a little more.
NAMED_AFTER_SECONDS = 5
WATCH_SECONDS = 9

# The entry each kind of request is held for, and the path the search shows for it.
HELD = {
    'lookup': ('slow.txt', './slow.txt'),
    'getattr': ('slow.txt', './slow.txt'),
    'open': ('slow.txt', './slow.txt'),
    'read': ('slow.txt', './slow.txt'),
    'opendir': ('slowdir', './slowdir'),
    'readdir': ('slowdir', './slowdir'),
    # A stopped sshd: the first file whose open the search waits for (or its directory,
    # should sshfs ask the server to open it).
    'sshd': (None, ('./slowdir/deep.txt', './slowdir')),
}
TREE = {
    'first.txt': 'needle first\n',
    'slow.txt': 'needle slow\n',
    'last.txt': 'needle last\n',
    'slowdir/deep.txt': 'needle deep\n',
}


def skip(reason):
    print('skipped: ' + reason)
    sys.exit(SKIPPED)


def wait_for(condition, seconds=LOADED_SECONDS, step=0.05):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = condition()
        if found:
            return found
        time.sleep(step)
    return None


def check(condition, message):
    if not condition:
        print('FAILED: ' + message)
        sys.exit(1)


class Stall:
    """The served tree, with one kind of request held while the control file exists."""

    def __init__(self, stallfs, kind, name, work):
        self.control = os.path.join(work, 'control')
        self.mount = os.path.join(work, 'mnt')
        source = os.path.join(work, 'source')
        for path, text in TREE.items():
            os.makedirs(os.path.dirname(os.path.join(source, path)), exist_ok=True)
            with open(os.path.join(source, path), 'w') as f:
                f.write(text)
        os.mkdir(self.mount)
        self.server = subprocess.Popen([stallfs, source, self.mount, kind, name, self.control])
        check(wait_for(lambda: os.path.ismount(self.mount), 10), 'stallfs did not mount')

    def hold(self):
        for path in (self.control, self.control + '.held'):
            if os.path.exists(path):
                os.unlink(path)
        open(self.control, 'w').close()

    def held(self):
        return os.path.exists(self.control + '.held')

    def release(self):
        if os.path.exists(self.control):
            os.unlink(self.control)

    def close(self):
        self.release()
        subprocess.run(['umount', '-l', self.mount], check=False, stderr=subprocess.DEVNULL)
        self.server.terminate()
        self.server.wait(timeout=LOADED_SECONDS)


class StoppedSshd:
    """The tree through sshfs from a private sshd, which is stopped (SIGSTOP, as a network
    that drops leaves it) while it is held. The listings are brought into sshfs's cache
    first, so that the search meets the stopped server at its opens and reads."""

    def __init__(self, work):
        ssh = os.path.join(work, 'ssh')
        source = os.path.join(work, 'source')
        self.mount = os.path.join(work, 'mnt')
        for path, text in TREE.items():
            os.makedirs(os.path.dirname(os.path.join(source, path)), exist_ok=True)
            with open(os.path.join(source, path), 'w') as f:
                f.write(text)
        os.mkdir(self.mount)
        os.mkdir(ssh, 0o700)
        for key in ('host_key', 'user_key'):
            subprocess.run(['ssh-keygen', '-q', '-t', 'ed25519', '-N', '', '-f',
                            os.path.join(ssh, key)], check=True)
        shutil.copy(os.path.join(ssh, 'user_key.pub'), os.path.join(ssh, 'authorized_keys'))
        os.makedirs('/run/sshd', mode=0o755, exist_ok=True)
        self.server = None
        for _ in range(8):
            port = random.randrange(20000, 60000)
            with open(os.path.join(ssh, 'sshd_config'), 'w') as f:
                f.write('ListenAddress 127.0.0.1\nPort %d\nHostKey %s/host_key\nPidFile none\n'
                        'AuthorizedKeysFile %s/authorized_keys\nAllowUsers root\n'
                        'PubkeyAuthentication yes\nPasswordAuthentication no\n'
                        'KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n'
                        'StrictModes no\nUsePAM no\nPrintMotd no\n'
                        'Subsystem sftp internal-sftp\n' % (port, ssh, ssh))
            log = open(os.path.join(ssh, 'log'), 'w+')
            server = subprocess.Popen(['/usr/sbin/sshd', '-D', '-e', '-f',
                                       os.path.join(ssh, 'sshd_config')], stderr=log)
            listening = wait_for(lambda: 'Server listening' in open(log.name).read() or
                                 server.poll() is not None, 20)
            if listening and server.poll() is None:
                self.server = server
                break
        check(self.server is not None, 'sshd did not start')
        with open(os.path.join(ssh, 'known_hosts'), 'w') as f:
            with open(os.path.join(ssh, 'host_key.pub')) as key:
                f.write('[127.0.0.1]:%d %s\n' % (port, ' '.join(key.read().split()[:2])))
        options = ('IdentityFile=%s/user_key,IdentitiesOnly=yes,BatchMode=yes,'
                   'UserKnownHostsFile=%s/known_hosts,StrictHostKeyChecking=yes' % (ssh, ssh))
        subprocess.run(['sshfs', '-F', '/dev/null', '-p', str(port), '-o', options,
                        'root@127.0.0.1:' + source, self.mount], check=True)
        self.stopped = False

    def processes(self):
        children = subprocess.run(['pgrep', '-P', str(self.server.pid)], stdout=subprocess.PIPE)
        return [self.server.pid] + [int(pid) for pid in children.stdout.split()]

    def hold(self):
        for _ in os.walk(self.mount):
            pass
        for pid in self.processes():
            os.kill(pid, signal.SIGSTOP)
        self.stopped = True

    def held(self):
        return self.stopped

    def release(self):
        if self.stopped:
            for pid in self.processes():
                os.kill(pid, signal.SIGCONT)
            self.stopped = False

    def close(self):
        self.release()
        subprocess.run(['umount', '-l', self.mount], check=False, stderr=subprocess.DEVNULL)
        self.server.terminate()
        self.server.wait(timeout=LOADED_SECONDS)


def kernel_stack(pid):
    try:
        with open('/proc/%d/stack' % pid) as f:
            return f.read()
    except OSError:
        return ''


def batch_waits(kind, batch, stall):
    command = [batch, '-s', 'needle', '*.txt']
    unheld = subprocess.run(command, cwd=stall.mount, stdout=subprocess.PIPE,
                            timeout=LOADED_SECONDS)
    check(unheld.returncode == 0 and unheld.stdout.count(b'*** File: ') == len(TREE),
          'tessik-batch did not list the tree: %r' % unheld.stdout)
    stall.hold()
    program = subprocess.Popen(command, cwd=stall.mount, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    check(wait_for(stall.held, 10), 'tessik-batch did not reach the held request')
    time.sleep(0.5)
    stack = kernel_stack(program.pid)
    if kind == 'readdir':
        # No ring can carry a listing: the thread waits in the kernel's request to the server.
        check('fuse' in stack, 'tessik-batch is not held in the listing:\n' + stack)
        print('tessik-batch: held in the listing, in the kernel (%s)' % stack.split()[1])
    else:
        check('io_cqring_wait' in stack, 'tessik-batch waits outside its ring:\n' + stack)
        print('tessik-batch: waits in its ring')
    stall.release()
    output, errors = program.communicate(timeout=LOADED_SECONDS)
    check(program.returncode == 0, 'tessik-batch ended with %d: %r' % (program.returncode, errors))
    check(output == unheld.stdout, 'tessik-batch listed %r' % output)


class XServer:
    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write), '-screen', '0', '1024x768x24', '-nolisten', 'tcp',
             '-noreset'], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        number = os.read(read, 32).decode().strip()
        os.close(read)
        check(number, 'Xvfb did not start')
        self.display = ':' + number

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=LOADED_SECONDS)


class CloseRequest:
    """Sends a window WM_DELETE_WINDOW as a window manager does for its close button."""

    class Cookie(ctypes.Structure):
        _fields_ = [('sequence', ctypes.c_uint)]

    def __init__(self, display):
        xcb = ctypes.CDLL('libxcb.so.1')
        xcb.xcb_connect.restype = ctypes.c_void_p
        xcb.xcb_connect.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
        xcb.xcb_intern_atom.restype = CloseRequest.Cookie
        xcb.xcb_intern_atom.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_ushort,
                                        ctypes.c_char_p]
        xcb.xcb_intern_atom_reply.restype = ctypes.POINTER(ctypes.c_uint32)
        xcb.xcb_intern_atom_reply.argtypes = [ctypes.c_void_p, CloseRequest.Cookie,
                                              ctypes.c_void_p]
        xcb.xcb_send_event.restype = CloseRequest.Cookie
        xcb.xcb_send_event.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_uint32,
                                       ctypes.c_uint32, ctypes.c_char_p]
        xcb.xcb_flush.argtypes = [ctypes.c_void_p]
        self.xcb = xcb
        self.connection = xcb.xcb_connect(display.encode(), None)

    def atom(self, name):
        reply = self.xcb.xcb_intern_atom_reply(
            self.connection, self.xcb.xcb_intern_atom(self.connection, 0, len(name), name), None)
        return reply[2]  # response type, pad, sequence (one word), length, then the atom

    def send(self, window):
        protocols, delete = self.atom(b'WM_PROTOCOLS'), self.atom(b'WM_DELETE_WINDOW')
        # A client message: type 33, format 32, sequence, window, message type, five words.
        event = struct.pack('<BBHII5I', 33, 32, 0, window, protocols, delete, 0, 0, 0, 0)
        self.xcb.xcb_send_event(self.connection, 0, window, 0, event)
        self.xcb.xcb_flush(self.connection)


def xdotool(*arguments):
    return subprocess.run(['xdotool', *arguments], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=LOADED_SECONDS)


def visible_dialogs():
    return [int(window) for window in
            xdotool('search', '--onlyvisible', '--name', TITLE).stdout.split()]


def the_dialog():
    """The dialog's window, once it is the one visible window with its title."""
    found = visible_dialogs()
    return found[0] if len(found) == 1 else 0


class StatusField:
    def __init__(self):
        import dbus
        self.dbus = dbus
        self.session = dbus.SessionBus()
        self.bus = None
        self.field = None

    def connect(self):
        # A connection made while the accessibility bus starts may be dropped, and the
        # registry bound to may be replaced: each try to find the dialog makes its own.
        address = self.session.get_object('org.a11y.Bus', '/org/a11y/bus').GetAddress(
            dbus_interface='org.a11y.Bus')
        self.bus = self.dbus.bus.BusConnection(address)

    def children(self, ref):
        return [(str(c[0]), str(c[1])) for c in self.bus.get_object(
            ref[0], ref[1], introspect=False).GetChildren(dbus_interface=ACCESSIBLE)]

    def name(self, ref):
        return str(self.bus.get_object(ref[0], ref[1], introspect=False).Get(
            ACCESSIBLE, 'Name', dbus_interface=PROPERTIES))

    def find(self):
        try:
            self.connect()
            for app in self.children(ROOT):
                for window in self.children(app):
                    if TITLE in self.name(window):
                        for control in self.children(window):
                            if self.name(control) == 'Status':
                                self.window = window
                                self.field = control
                                return True
        except self.dbus.DBusException:
            pass
        return False

    def control(self, name):
        for control in self.children(self.window):
            if self.name(control) == name:
                return self.bus.get_object(control[0], control[1], introspect=False)
        check(False, 'the dialog has no control %r' % name)

    def fill(self, name, text):
        self.control(name).SetTextContents(text, dbus_interface=EDITABLE_TEXT)
        check(wait_for(lambda: dict(self.texts()).get(name) == text), '%r took no text' % name)

    def press(self, name):
        self.control(name).DoAction(0, dbus_interface=ACTION)

    def texts(self):
        """Every control's name and text, to say what the dialog shows."""
        shown = []
        for control in self.children(self.window):
            try:
                shown.append((self.name(control), str(self.bus.get_object(
                    control[0], control[1], introspect=False).GetText(
                        0, -1, dbus_interface=TEXT, timeout=2))))
            except self.dbus.DBusException:
                pass
        return shown

    def text(self, timeout=2):
        """The field's text; None when the program does not answer within `timeout`."""
        try:
            return str(self.bus.get_object(self.field[0], self.field[1], introspect=False).GetText(
                0, -1, dbus_interface=TEXT, timeout=timeout))
        except self.dbus.DBusException:
            return None


def dialog_names_the_wait(kind, tessik, stall, shown):
    status = StatusField()
    environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON='1', QT_QPA_PLATFORM='xcb')
    # The toolkit registers with the accessibility registry as it starts; a registration
    # that a registry still starting lost is made again by a fresh start.
    for _ in range(3):
        program = subprocess.Popen([tessik, stall.mount], env=environment,
                                   stderr=subprocess.DEVNULL)
        if wait_for(status.find, LOADED_SECONDS / 3, 0.2):
            break
        program.kill()
        program.wait()
    try:
        if program.poll() is not None:
            print('no dialog on the accessibility bus')
            sys.exit(UNREACHED)
        window = wait_for(the_dialog)
        check(window, 'the dialog has no window of its own')
        stall.hold()
        # The fields, the box and the button are used as a screen reader does.
        status.fill('Search String', 'needle')
        status.fill('File Spec', '*.txt')
        status.press('Search Subdirectories')

        status.press('Search')
        if not wait_for(stall.held):
            check(False, 'the dialog did not reach the held request; its fields read %r' %
                  status.texts())
        held_at = time.monotonic()
        expected = ['Waiting for %s: no answer for ' % path
                    for path in (shown if isinstance(shown, tuple) else (shown,))]
        if kind == 'readdir':
            time.sleep(NAMED_AFTER_SECONDS + 1)
            check(status.text() is None, 'the dialog answered while its listing was held')
            print('dialog: held in the listing, it does not answer (no status text can be read)')
        else:
            seen = []
            while time.monotonic() < held_at + WATCH_SECONDS:
                text = status.text()
                if text is not None and (not seen or seen[-1] != text):
                    seen.append(text)
                time.sleep(0.2)
            waits = [t for t in seen if t.startswith(tuple(expected)) and t.endswith(' s')]
            check(len(waits) >= 2, 'the status field showed %r' % seen)
            check(int(waits[0].rsplit(' ', 2)[1]) >= NAMED_AFTER_SECONDS,
                  'named too soon: %r' % waits[0])
            print('dialog: the status field said %r, then %r' % (waits[0], waits[-1]))
        close = CloseRequest(os.environ['DISPLAY'])
        asked_at = time.monotonic()
        close.send(window)
        if kind == 'readdir':
            time.sleep(2)
            check(window in visible_dialogs(), 'the window went while its listing was held')
            print('dialog: the window stays while the listing is held')
            stall.release()
            released_at = time.monotonic()
            gone = wait_for(lambda: window not in visible_dialogs(), 10, 0.01)
            check(gone, 'the window did not go once the listing went on')
            print('dialog: the window went %.2f s after the listing went on' %
                  (time.monotonic() - released_at))
            when = 'once'
        else:
            gone = wait_for(lambda: window not in visible_dialogs(), 5, 0.01)
            took = time.monotonic() - asked_at
            check(gone and took < 1, 'the window took %.2f s to go' % took)
            print('dialog: the window went %.2f s after WM_DELETE_WINDOW' % took)
            # The process ends once the kernel lets it, at the latest when the server answers.
            time.sleep(1)
            when = 'before' if program.poll() is not None else 'once'
            stall.release()
        code = program.wait(timeout=LOADED_SECONDS)
        check(code == 1, 'the program ended with %d' % code)
        print('dialog: the process ended with 1 %s the request was let go' % when)
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


def main():
    kind, tessik, batch, stallfs = sys.argv[1:5]
    inner = len(sys.argv) > 5
    if not inner:
        if os.geteuid() != 0:
            skip('mounting the FUSE file system needs root')
        if not os.path.exists('/dev/fuse'):
            skip('the kernel has no FUSE (/dev/fuse)')
        for tool in ('Xvfb', 'xdotool', 'dbus-run-session'):
            if shutil.which(tool) is None:
                skip(tool + ' is not installed')
        if not os.access('/usr/libexec/at-spi-bus-launcher', os.X_OK):
            skip('AT-SPI is not installed')
        if subprocess.run([sys.executable, '-c', 'import dbus']).returncode != 0:
            skip('python3-dbus is not installed')
        if kind == 'sshd':
            for tool in ('/usr/sbin/sshd', 'sshfs', 'ssh-keygen', 'pgrep'):
                if shutil.which(tool) is None:
                    skip(tool + ' is not installed')
        elif not os.access(stallfs, os.X_OK):
            skip('stallfs was not built (libfuse3-dev is not installed)')
        # The rest runs in a D-Bus session of its own, through which the dialog is read, on
        # an X server of its own.
        for _ in range(2):
            server = XServer()
            try:
                environment = dict(os.environ, DISPLAY=server.display)
                for name in ('WAYLAND_DISPLAY', 'WAYLAND_SOCKET', 'XDG_SESSION_TYPE'):
                    environment.pop(name, None)
                result = subprocess.run(['dbus-run-session', '--', sys.executable, *sys.argv,
                                         'inner'], env=environment, timeout=10 * LOADED_SECONDS)
            finally:
                server.close()
            if result.returncode != UNREACHED:
                break
        sys.exit(result.returncode)
    name, shown = HELD[kind]
    work = tempfile.mkdtemp(prefix='stalled-')
    stall = StoppedSshd(work) if kind == 'sshd' else Stall(stallfs, kind, name, work)
    try:
        print('%s held for %s:' % (kind, name or 'everything'))
        batch_waits(kind, batch, stall)
        dialog_names_the_wait(kind, tessik, stall, shown)
    finally:
        stall.close()
        shutil.rmtree(work, ignore_errors=True)


main()
