#!/usr/bin/python3
# Runs the program given as the first argument under the Orca screen reader, on an X server
# and a D-Bus session of its own, and drives two searches with the keyboard only, as a
# blind user would: one that finds two files, whose lines are then walked with F6 and Down,
# and one that finds nothing. What Orca spoke after each key is read from its debug log,
# which records every utterance whether or not a speech synthesizer is there to say it
# (speech is turned off here, so that no audio is needed), and compared with what it must
# say. Prints what was spoken; exits 0 when it is all as it must be, 1 when not, and 77 with
# the reason when Orca cannot run here.
import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import tty

SKIP = 77
INSIDE = 'TESSIK_ORCA_PROBE_SESSION'
TITLE = 'Tessik Text Search Utility'
START_SECONDS = 60
# Orca's speech for one key comes in bursts: it is complete once the log has been quiet
# this long.
QUIET_SECONDS = 1.5
KEY_SECONDS = 20
# A line of speech in the debug log. A key's echo ends in a blank before the voice's
# settings, an utterance does not.
SPEECH = re.compile(r"SPEECH OUTPUT: '(.*)'( ?)\{")

# The keys, and what Orca must say after each (None: not checked). The search lists the
# subdirectory's group first, then the separator and the top directory's group.
STEPS = [
    ('type needle', None),
    ('key Tab', None),
    ('type *.c', None),
    # Search Subdirectories, then Display Line Numbers.
    ('key Tab Tab space', None),
    ('key Tab Tab Tab space', None),
    # Enter presses Search, the default button: its end is told, and the focus stays on
    # the check box (a move of the focus would be spoken).
    ('key Return', ['notification ### Search Completed ###']),
    ('key F6', ['Search Results:', 'List with 5 items.', '*** File: ./sub/a.c.']),
    ('key Down', ['00002 needle one.', 'line 2 of ./sub/a.c.']),
    ('key Down', ['00004 needle two.', 'line 4 of ./sub/a.c.']),
    ('key Down', ['separator  ']),
    ('key Down', ['*** File: ./b.c.']),
    ('key Down', ['00001 needle three.', 'line 1 of ./b.c.']),
    ('key F6', ['Display Line Numbers check box checked.']),
    # Back to the search string, which is replaced by one that nothing matches.
    ('key shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab', None),
    ('key ctrl+a', None),
    ('type zzzq', None),
    ('key Return', ['notification ### Search Completed ###', '***** No Matches Found *****']),
    ('key F6', ['Search Results:', 'List with 1 item.', '***** No Matches Found *****']),
]


def skip(reason):
    print('skipped: ' + reason)
    sys.exit(SKIP)


def missing_tools():
    tools = ['orca', 'Xvfb', 'xdotool', 'dbus-run-session']
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if not os.access('/usr/libexec/at-spi-bus-launcher', os.X_OK):
        missing.append('at-spi2-core')
    return missing


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = condition()
        if found:
            return found
        time.sleep(0.1)
    return None


class DebugLog:
    """Orca's debug log as it comes, read from the terminal it is written to."""

    def __init__(self):
        self.master, slave = pty.openpty()
        tty.setraw(slave)
        self.path = os.ttyname(slave)
        self.slave = slave
        self.lock = threading.Lock()
        self.chunks = []
        self.last = time.monotonic()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.chunks.append(data.decode('utf-8', errors='replace'))
                self.last = time.monotonic()

    def text(self):
        with self.lock:
            return ''.join(self.chunks)

    def quiet_for(self):
        with self.lock:
            return time.monotonic() - self.last


def utterances(text):
    """Orca's utterances in a stretch of its log, without the echo of keys."""
    return [match.group(1) for match in SPEECH.finditer(text) if not match.group(2)]


class XServer:
    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write_end), '-screen', '0', '1280x1024x24',
             '-nolisten', 'tcp'], pass_fds=[write_end], stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        self.display = ':' + number if number else None

    def stop(self):
        self.process.terminate()
        self.process.wait()


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def other_orcas():
    found = subprocess.run(['pgrep', '-u', str(os.getuid()), '-x', 'orca'],
                           stdout=subprocess.PIPE, text=True, check=False)
    return found.stdout.split()


def run(program):
    # Orca refuses to start while another of the same user's runs, on whatever display.
    if wait_for(lambda: not other_orcas(), START_SECONDS * 2) is None:
        skip('another Orca of this user is running')
    server = XServer()
    if server.display is None:
        skip('Xvfb did not start')
    work = tempfile.mkdtemp(prefix='tessik-orca-')
    tree = os.path.join(work, 'tree')
    os.makedirs(os.path.join(tree, 'sub'))
    with open(os.path.join(tree, 'sub', 'a.c'), 'w') as file:
        file.write('alpha\nneedle one\nbeta\nneedle two\n')
    with open(os.path.join(tree, 'b.c'), 'w') as file:
        file.write('needle three\n')
    log = DebugLog()
    environment = {key: value for key, value in os.environ.items()
                   if key not in ('WAYLAND_DISPLAY', 'WAYLAND_SOCKET', 'XDG_SESSION_TYPE')}
    environment.update(DISPLAY=server.display, QT_QPA_PLATFORM='xcb',
                       QT_LINUX_ACCESSIBILITY_ALWAYS_ON='1')
    # The accessibility bus, which Orca waits for rather than starting it.
    bus = subprocess.Popen(['/usr/libexec/at-spi-bus-launcher', '--launch-immediately'],
                           env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    orca = subprocess.Popen(
        ['orca', '--disable', 'speech,braille', '--user-prefs', os.path.join(work, 'prefs'),
         '--debug-file', log.path], env=environment, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    tessik = None
    try:
        if not wait_for(lambda: 'ORCA: Initialized' in log.text() or orca.poll() is not None,
                        START_SECONDS) or orca.poll() is not None:
            skip('Orca did not start on the accessibility bus')
        tessik = subprocess.Popen([program], cwd=tree, env=environment,
                                  stderr=subprocess.DEVNULL)
        subprocess.run(['xdotool', 'search', '--sync', '--onlyvisible', '--name', TITLE,
                        'windowfocus', '--sync'], env=environment, timeout=START_SECONDS,
                       check=False)
        if not wait_for(lambda: 'Search String: text.' in utterances(log.text()), START_SECONDS):
            print('Orca never spoke the focused search string field')
            return 1
        failed = False
        for keys, expected in STEPS:
            if expected is not None:
                # What the keys before said has been said.
                wait_for(lambda: log.quiet_for() > QUIET_SECONDS, KEY_SECONDS)
            start = len(log.text())
            command, _, argument = keys.partition(' ')
            arguments = argument.split() if command == 'key' else [argument]
            subprocess.run(['xdotool', command, '--delay', '100', *arguments], env=environment,
                           timeout=KEY_SECONDS, check=False)
            if expected is None:
                time.sleep(0.3)
                continue

            def settled():
                text = log.text()
                return text if utterances(text[start:]) and log.quiet_for() > QUIET_SECONDS else None

            spoken = utterances((wait_for(settled, KEY_SECONDS) or log.text())[start:])
            print('%s: %s' % (keys, ' | '.join(spoken)))
            if spoken != expected:
                print('  expected: %s' % ' | '.join(expected))
                failed = True
        subprocess.run(['xdotool', 'key', 'Escape'], env=environment, timeout=KEY_SECONDS,
                       check=False)
        return 1 if failed else 0
    finally:
        if tessik is not None:
            stop(tessik)
        stop(orca)
        stop(bus)
        server.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    missing = missing_tools()
    if missing:
        skip('not installed: ' + ', '.join(missing))
    if os.environ.get(INSIDE) != '1':
        # A session bus of its own, on which the accessibility bus starts when asked for.
        environment = dict(os.environ, **{INSIDE: '1'})
        sys.exit(subprocess.run(['dbus-run-session', '--', sys.executable, *sys.argv],
                                env=environment, stderr=subprocess.DEVNULL).returncode)
    sys.exit(run(os.path.abspath(sys.argv[1])))


main()
