#!/usr/bin/env python3
"""Tessik against the single-threaded searchers a user would pick instead.

Corpus: the Linux kernel source from Debian's linux-source-6.1 package, unpacked once into
a cache directory outside the repository. Warm cases: every run pinned to one core with
taskset, timed by hyperfine (warm-up, median), output once to a file and once to /dev/zero
(never /dev/null, where some searchers stop at the first match). Cold cases (A and C, as
root only): the page cache dropped before every run, nothing pinned, and the tasks of
tessik-batch counted while it runs. The sshfs case (as root, with sshd and sshfs): case A's
search in the corpus's fs/ through sshfs from a private sshd on 127.0.0.1, on a fresh mount
for every run, with sshfs's defaults and with -o cache=no (`--cases '' --hostile ''` runs
it alone). The big-file case (as root): one generated 4 GiB text file, cold, against rg -j1
and a direct read of the device, with the machine quiet and with its other CPUs busy.
Hostile cases (H1, ...): inputs made to be hard for the literal search and the
matcher, generated files of about 100 MB and the kernel tree, warm and pinned. Before
timing, the script checks that tessik-batch lists what grep lists, and stops with the
difference if not.

    bench/compare.py [--runs N] [--cold-runs N] [--big-file-runs N] [--sshfs-runs N]
                     [--cache DIR] [--core N]
                     [--cases A,B,...] [--hostile H1,H2,...]
"""

import argparse
import atexit
import collections
import json
import os
import random
import re
import select
import shlex
import shutil
import socket
import statistics
import subprocess
import sys
import tarfile
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BATCH = os.path.join(REPO, "build", "tessik-batch")
FLOOR = os.path.join(REPO, "build", "bench", "tessik-floor")
DIALOG = os.path.join(REPO, "build", "bench", "tessik-dialog-bench")
PACKAGES = {"linux-source-6.1": None, "ripgrep": "rg", "ugrep": "ugrep", "hyperfine": "hyperfine"}
SOURCE_TARBALL = "/usr/src/linux-source-6.1.tar.xz"
GREP = "env LC_ALL=C grep -r -a -F --exclude='.*' --exclude-dir='.?*'"
RG = "rg -F --no-ignore -a"
UGREP = "ugrep -r -F -a"


def sh(command, **kwargs):
    return subprocess.run(command, shell=True, check=True, **kwargs)


def ensure_packages():
    missing = [p for p in PACKAGES
               if subprocess.run(["dpkg-query", "-W", "-f=${Status}", p], capture_output=True,
                                 text=True).stdout.find("install ok installed") < 0]
    if not missing:
        return
    prefix = [] if os.geteuid() == 0 else (["sudo"] if shutil.which("sudo") else None)
    if prefix is None:
        sys.exit("missing packages; install them with:\n  apt-get install -y " + " ".join(missing))
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(prefix + ["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(prefix + ["apt-get", "install", "-y", "-qq"] + missing, check=True, env=env)


def ensure_build():
    if not (os.access(BATCH, os.X_OK) and os.access(FLOOR, os.X_OK)):
        sh(f"cmake -S '{REPO}' -B '{REPO}/build' -DCMAKE_BUILD_TYPE=Release >/dev/null")
    targets = "tessik-batch tessik-floor"
    if os.path.isfile(os.path.join(REPO, "build", "bench", "dialog", "Makefile")):
        targets += " tessik-dialog-bench"
    sh(f"cmake --build '{REPO}/build' -j{os.cpu_count()} --target {targets} >/dev/null")


def ensure_corpus(cache):
    corpus = os.path.join(cache, "linux-source-6.1")
    if not os.path.isdir(corpus):
        os.makedirs(cache, exist_ok=True)
        print(f"unpacking {SOURCE_TARBALL} into {cache} ...", file=sys.stderr)
        with tarfile.open(SOURCE_TARBALL) as tar:
            tar.extractall(cache)
    return corpus


# Each case: the tessik-batch options and search string, the file spec, and each peer's
# command (single-threaded; the multi-threaded defaults are timed as a reference column).
CASES = {
    "A": ("rare literal, case-sensitive", "-c -s", "PM_RESUME", "*.*", "", "PM_RESUME"),
    "B": ("rare literal, case-insensitive", "-s", "PM_RESUME", "*.*", "-i", "PM_RESUME"),
    "C": ("common literal", "-c -s", "return", "*.*", "", "return"),
    "D": ("file names only", "-c -s -f", "return", "*.*", "-l", "return"),
    "E": ("line numbers", "-c -s -n", "PM_RESUME", "*.*", "-n", "PM_RESUME"),
    "F1": ("wildcard PM_*RESUME (against A)", "-c -s", "PM_*RESUME", "*.*", None, None),
    "F2": ("wildcard E?OF (against A)", "-c -s", "E?OF", "*.*", None, None),
    "G": ("name pattern *.c", "-c -s", "PM_RESUME", "*.c", "--include", "PM_RESUME"),
}


def peer_commands(case):
    _, _, _, spec, flag, needle = CASES[case]
    if flag is None:
        return {}
    if flag == "--include":
        grep, rg, ug = "--include='*.c'", "-g '*.c'", "--include='*.c'"
    else:
        grep = rg = ug = flag
    return {
        "grep": f"{GREP} {grep} {needle} .",
        "rg -j1": f"{RG} -j1 {rg} {needle}",
        "ugrep -J1": f"{UGREP} -J1 {ug} {needle} .",
        "rg (threads)": f"{RG} {rg} {needle}",
        "ugrep (threads)": f"{UGREP} {ug} {needle} .",
    }


# A tessik-batch from before a change (--before), measured beside this one where given.
BEFORE = None


def tessik_command(case, batch=BATCH):
    _, options, needle, spec, _, _ = CASES[case]
    return f"'{batch}' {options} '{needle}' '{spec}'"


def with_before(commands, command_of):
    """`commands` with "tessik before" after "tessik" when --before is given."""
    if BEFORE is None:
        return commands
    ordered = {}
    for name, command in commands.items():
        ordered[name] = command
        if name == "tessik":
            ordered["tessik before"] = command_of(BEFORE)
    return ordered


def before_cells(medians, cpu_medians=None):
    """The before column(s) of a row: the time, its CPU where given, and after / before."""
    if BEFORE is None:
        return []
    cells = [f"{medians['tessik before']:.2f}"]
    if cpu_medians is not None:
        cells.append(f"{cpu_medians['tessik before']:.2f}")
    cells.append(f"{medians['tessik'] / medians['tessik before']:.2f}")
    return cells


def before_header(with_cpu):
    if BEFORE is None:
        return []
    return ["tessik before"] + (["CPU tessik before"] if with_cpu else []) + ["tessik / before"]


def run_text(command, corpus):
    return subprocess.run(command, shell=True, cwd=corpus, capture_output=True).stdout


def tessik_entries(output, with_numbers):
    """(path, text) of every listed line, from the "*** File: " groups."""
    entries, path = [], None
    for line in output.split(b"\n"):
        if line.startswith(b"*** File: "):
            path = line[len(b"*** File: "):]
            if with_numbers is None:
                entries.append((path, b""))
        elif line in (b" ", b"") or line.startswith(b"***** No Matches"):
            continue
        elif with_numbers is not None:
            entries.append((path, line))
    return entries


def grep_entries(output, files_only):
    entries = []
    for line in output.split(b"\n"):
        if not line:
            continue
        if files_only:
            entries.append((line, b""))
        else:
            path, _, text = line.partition(b":")
            entries.append((path, text))
    return entries


def check_case(case, corpus):
    """tessik-batch must list what grep lists. Set aside by design: lines of over 254
    characters (tessik lists pieces of 255), files with a NUL in a listed line (its text ends
    there), and files reached through a symbolic link (tessik reads them, grep -r does not).
    A CR before the newline is not part of a line for tessik."""
    files_only = case == "D"
    numbers = case == "E"
    ours = tessik_entries(run_text(tessik_command(case), corpus), None if files_only else numbers)
    theirs = grep_entries(run_text(peer_commands(case)["grep"], corpus), files_only)
    aside = set()
    for path, text in theirs:
        body = text.split(b":", 1)[1] if numbers else text
        if len(body.rstrip(b"\r")) > 254 or b"\0" in body:
            aside.add(path)
    for path, _ in ours:
        if os.path.islink(os.path.join(corpus, path.decode("latin-1"))):
            aside.add(path)

    def normal(entries, grep_side):
        out = collections.Counter()
        for path, text in entries:
            if path in aside:
                continue
            if grep_side and not files_only:
                text = text[:-1] if text.endswith(b"\r") else text
                if numbers:
                    number, _, body = text.partition(b":")
                    text = b"%05d " % int(number) + body
            out[(path, text)] += 1
        return out

    report_agreement(case, normal(ours, False), normal(theirs, True), aside, "entries")


def report_agreement(case, ours, theirs, aside, what):
    """Says that tessik-batch's and grep's counted lines agree, or shows where they differ
    and ends the run."""
    if ours != theirs or not ours:
        print(f"case {case}: tessik-batch and grep differ ({sum(ours.values())} and"
              f" {sum(theirs.values())} {what})", file=sys.stderr)
        for key in list((ours - theirs).keys())[:10]:
            print("  only tessik:", key, file=sys.stderr)
        for key in list((theirs - ours).keys())[:10]:
            print("  only grep:  ", key, file=sys.stderr)
        sys.exit(1)
    print(f"case {case}: {sum(ours.values())} {what} agree with grep"
          f" ({len(aside)} files set aside)", file=sys.stderr)


def output_file(out_dir, name):
    return os.path.join(out_dir, name.replace(" ", "_").replace("(", "").replace(")", "") + ".out")


def hyperfine(commands, corpus, core, runs, out_dir, to_file=True):
    """Median seconds of each named command, pinned to `core`, output to a file (or to
    /dev/zero).

    The commands take turns: each round times every command once, so that a slow spell of
    the machine weighs on all of them alike. The first round only warms the cache."""
    samples = collections.defaultdict(list)
    for round_number in range(runs + 1):
        args = ["hyperfine", "--runs", "1", "--export-json", os.path.join(out_dir, "times.json"),
                "--style", "none"]
        for name, command in commands.items():
            target = output_file(out_dir, name) if to_file else "/dev/zero"
            # The multi-threaded reference runs get the whole machine.
            pin = "" if "threads" in name else f"taskset -c {core} "
            args += ["-n", name, f"cd '{corpus}' && {pin}{command} > '{target}'"]
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if round_number == 0:
            continue
        with open(os.path.join(out_dir, "times.json")) as f:
            for result in json.load(f)["results"]:
                samples[result["command"]].append(result["mean"])
    return {name: statistics.median(times) for name, times in samples.items()}


# Cold cases: the page cache is dropped before every run.
DROP_CACHES = "/proc/sys/vm/drop_caches"
COLD_CASES = ("A", "C")
# A task whose flags carry this bit is one of the kernel's io_uring workers: it runs kernel
# code for the process, never the process's own.
PF_IO_WORKER = 0x10


def in_turn(commands, round_):
    """The commands of a round, in the reverse order every other round: on a virtual machine
    how fast a run after the drop fills the page cache depends on what ran before it (the
    same 4 GiB cold read took 0.6 s or 7 s of CPU on one such host, by its place in the
    round), so a fixed order would favour one command."""
    items = list(commands.items())
    return items if round_ % 2 == 0 else items[::-1]


def can_drop_caches():
    return os.geteuid() == 0 and os.access(DROP_CACHES, os.W_OK)


def drop_caches():
    sh(f"sync; echo 3 > {DROP_CACHES}")


def task_counts(pid):
    """(tasks of the program's own, kernel io_uring workers) of a running process."""
    own = workers = 0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return 0, 0
    for tid in tasks:
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # After the command name: state, ppid, pgrp, session, tty_nr, tpgid, flags.
        if int(fields[6]) & PF_IO_WORKER:
            workers += 1
        else:
            own += 1
    return own, workers


def cold_run(command, corpus, target, watch):
    """One run on a dropped cache: seconds to its end and to its first output, the most
    tasks of its own and kernel workers seen while it ran (when `watch`), and the CPU
    seconds (user and system) of all its tasks, the kernel's io_uring workers among them
    (they are threads of the process, and its rusage counts them)."""
    drop_caches()
    start = time.monotonic()
    process = subprocess.Popen(shlex.split(command), cwd=corpus, stdout=subprocess.PIPE)
    first, own, workers = None, 0, 0
    fd = process.stdout.fileno()
    with open(target, "wb") as out:
        while True:
            ready, _, _ = select.select([fd], [], [], 0.002)
            if ready:
                chunk = os.read(fd, 1 << 20)
                if not chunk:
                    break
                if first is None:
                    first = time.monotonic() - start
                out.write(chunk)
            if watch:
                counts = task_counts(process.pid)
                own, workers = max(own, counts[0]), max(workers, counts[1])
    _, _, usage = os.wait4(process.pid, 0)
    process.returncode = 0  # reaped above
    end = time.monotonic() - start
    cpu = usage.ru_utime + usage.ru_stime
    return end, first if first is not None else end, own, workers, cpu


def cold_figures(cases, corpus, runs, out_dir):
    """Medians of the cold runs, the commands of a case taking turns in every round."""
    rows = []
    for case in cases:
        _, options, needle, spec, flag, peer_needle = CASES[case]
        commands = with_before({
            "tessik": tessik_command(case),
            "rg -j1": f"{RG} -j1 {flag} {peer_needle}",
            "rg (threads)": f"{RG} {flag} {peer_needle}",
        }, lambda batch: tessik_command(case, batch))
        if os.access(DIALOG, os.X_OK):
            commands["dialog"] = f"'{DIALOG}' {options} '{needle}' '{spec}'"
        ends, firsts = collections.defaultdict(list), collections.defaultdict(list)
        cpus = collections.defaultdict(list)
        own_tasks, workers = 0, 0
        for round_ in range(runs):
            for name, command in in_turn(commands, round_):
                target = output_file(out_dir, "cold " + name)
                end, first, own, seen, cpu = cold_run(command, corpus, target, name == "tessik")
                cpus[name].append(cpu)
                if name == "dialog":
                    with open(target) as f:
                        report = dict(item.split("=", 1) for item in f.read().split() if "=" in item)
                    end, first = float(report["search_seconds"]), float(report["first_line_seconds"])
                ends[name].append(end)
                firsts[name].append(first)
                own_tasks, workers = max(own_tasks, own), max(workers, seen)
        medians = {name: statistics.median(times) for name, times in ends.items()}
        first_medians = {name: statistics.median(times) for name, times in firsts.items()}
        cpu_medians = {name: statistics.median(times) for name, times in cpus.items()}
        rows.append((case, medians, first_medians, own_tasks, workers, cpu_medians))

    print(f"\nLinux 6.1 source, cold cache (`sync; echo 3 > {DROP_CACHES}` before every run),"
          f" nothing pinned; medians of {runs} rounds in seconds, the commands of a case taking"
          " turns. First output: the first bytes on tessik-batch's standard output (it writes"
          " in blocks), the first line in the dialog's list. Tasks: the most threads of"
          " tessik-batch seen while it ran, and beside them the kernel's io_uring workers"
          " (PF_IO_WORKER), which never run its code. CPU: seconds of user and system time"
          " of all the tasks of a run (tessik-batch's with its kernel workers, rg's with all"
          f" its threads), medians; load: the 1-minute load average at the end, on"
          f" {os.cpu_count()} CPUs.\n")
    header = ["case", "tessik", "rg -j1", "rg (threads)", "tessik / rg (threads)",
              "tessik / rg -j1", "tessik first output", "dialog first line", "dialog end",
              "tasks of tessik-batch (kernel workers)", "CPU tessik", "CPU rg (threads)",
              "CPU tessik / rg (threads)", "load"] + before_header(True)
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    load = os.getloadavg()[0]
    for case, medians, first_medians, own_tasks, workers, cpu_medians in rows:
        tessik = medians["tessik"]
        cells = [f"{case} {CASES[case][0]}", f"{tessik:.2f}", f"{medians['rg -j1']:.2f}",
                 f"{medians['rg (threads)']:.2f}", f"{tessik / medians['rg (threads)']:.2f}",
                 f"{tessik / medians['rg -j1']:.2f}", f"{first_medians['tessik']:.2f}"]
        if "dialog" in medians:
            cells += [f"{first_medians['dialog']:.2f}", f"{medians['dialog']:.2f}"]
        else:
            cells += ["-", "-"]
        cells.append(f"{own_tasks} ({workers})")
        cpu, rg_cpu = cpu_medians["tessik"], cpu_medians["rg (threads)"]
        cells += [f"{cpu:.2f}", f"{rg_cpu:.2f}", f"{cpu / rg_cpu:.2f}", f"{load:.1f}"]
        cells += before_cells(medians, cpu_medians)
        print("| " + " | ".join(cells) + " |")


# The sshfs case: the corpus's fs/ directory through sshfs from a private sshd on this
# machine, so that every lookup, open and read waits for a server, as on a network drive.
SSHFS_DIRECTORY = "fs"
SSHFS_OPTIONS = ("", "cache=no")  # sshfs's defaults, then without its own cache
SSHFS_CASE = ("-c -s", "PM_RESUME", "*.*", "", "PM_RESUME")  # case A's search


def sshfs_missing():
    """Why the sshfs case cannot run here, or None."""
    if os.geteuid() != 0:
        return "it mounts and runs an sshd of its own, which needs root"
    for program, package in (("/usr/sbin/sshd", "openssh-server"), ("ssh", "openssh-client"),
                             ("ssh-keygen", "openssh-client"), ("sshfs", "sshfs"),
                             ("fusermount3", "fuse3")):
        if shutil.which(program) is None:
            return f"{program} is missing (Debian package {package})"
    if not os.path.exists("/dev/fuse"):
        return "/dev/fuse is missing"
    return None


class PrivateSshd:
    """An sshd of the benchmark's own on 127.0.0.1: its own port, host key and authorized
    key in a directory that is removed at its end. The system's sshd and its configuration
    are left alone."""

    def __init__(self, cache):
        self.directory = tempfile.mkdtemp(prefix="sshd-", dir=cache)
        self.process = None
        key = os.path.join(self.directory, "client_key")
        for name in ("host_key", "client_key"):
            sh(f"ssh-keygen -q -t ed25519 -N '' -f '{self.directory}/{name}'")
        shutil.copy(key + ".pub", os.path.join(self.directory, "authorized_keys"))
        with socket.socket() as probe:  # a port nothing listens on
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        config = os.path.join(self.directory, "sshd_config")
        with open(config, "w") as f:
            f.write(f"Port {self.port}\nListenAddress 127.0.0.1\n"
                    f"HostKey {self.directory}/host_key\n"
                    f"AuthorizedKeysFile {self.directory}/authorized_keys\n"
                    "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                    "PermitRootLogin prohibit-password\nUsePAM no\nStrictModes no\n"
                    "PidFile none\nSubsystem sftp internal-sftp\n")
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)  # its privilege separation
        self.process = subprocess.Popen(["/usr/sbin/sshd", "-D", "-f", config, "-E",
                                         os.path.join(self.directory, "sshd.log")])
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    self.close()
                    raise RuntimeError("the private sshd did not start")
                time.sleep(0.05)
        self.ssh_options = (f"-p {self.port} -o IdentityFile={key} -o BatchMode=yes"
                            " -o StrictHostKeyChecking=no"
                            f" -o UserKnownHostsFile={self.directory}/known_hosts")

    def close(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            self.process.wait()
        shutil.rmtree(self.directory, ignore_errors=True)


def sshfs_mount(sshd, corpus, mount_point, options):
    extra = f" -o {options}" if options else ""
    sh(f"sshfs {sshd.ssh_options}{extra} 'root@127.0.0.1:{corpus}' '{mount_point}'")


def sshfs_unmount(mount_point):
    subprocess.run(["fusermount3", "-u", mount_point], stderr=subprocess.DEVNULL)


def sshfs_figures(corpus, runs, cache, out_dir):
    """Medians of case A's search over sshfs, every run on a fresh mount (so that neither
    the kernel nor sshfs holds anything of the tree; the server's files stay in memory),
    the commands taking turns in every round, nothing pinned."""
    reason = sshfs_missing()
    if reason is not None:
        print(f"\nsshfs case skipped: {reason}.")
        return
    options, needle, spec, flag, peer_needle = SSHFS_CASE
    commands = with_before({
        "tessik": f"'{BATCH}' {options} '{needle}' '{spec}'",
        "rg -j1": f"{RG} -j1 {flag} {peer_needle}",
        "rg (threads)": f"{RG} {flag} {peer_needle}",
    }, lambda batch: f"'{batch}' {options} '{needle}' '{spec}'")
    sshd = PrivateSshd(cache)
    mount_point = tempfile.mkdtemp(prefix="sshfs-", dir=cache)
    local = os.path.join(corpus, SSHFS_DIRECTORY)
    remote = os.path.join(mount_point, SSHFS_DIRECTORY)
    rows = []
    try:
        for mount_options in SSHFS_OPTIONS:
            # Through the mount tessik-batch must list what it lists on the local tree.
            check = f"'{BATCH}' -c -s -n return '*.*'"
            sshfs_mount(sshd, corpus, mount_point, mount_options)
            try:
                same = run_text(check, remote) == run_text(check, local)
            finally:
                sshfs_unmount(mount_point)
            if not same:
                sys.exit(f"sshfs -o '{mount_options}': tessik-batch lists otherwise than on the"
                         " local tree")
            samples = collections.defaultdict(list)
            for round_ in range(runs):
                for name, command in in_turn(commands, round_):
                    sshfs_mount(sshd, corpus, mount_point, mount_options)
                    try:
                        with open(output_file(out_dir, "sshfs " + name), "wb") as out:
                            start = time.monotonic()
                            subprocess.run(command, shell=True, cwd=remote, stdout=out)
                            samples[name].append(time.monotonic() - start)
                    finally:
                        sshfs_unmount(mount_point)
            rows.append((mount_options, {name: statistics.median(times)
                                         for name, times in samples.items()}))
    finally:
        sshfs_unmount(mount_point)
        os.rmdir(mount_point)
        sshd.close()

    files = sum(len(names) for _, _, names in os.walk(local))
    print(f"\nThe corpus's {SSHFS_DIRECTORY}/ ({files:,} files) through sshfs from an sshd on"
          f" 127.0.0.1, case A's search, a fresh mount for every run, nothing pinned; medians"
          f" of {runs} rounds in seconds, the commands taking turns.\n")
    header = ["sshfs options", "tessik", "rg -j1", "rg (threads)", "tessik / rg (threads)",
              "tessik / rg -j1"] + before_header(False)
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for mount_options, medians in rows:
        tessik = medians["tessik"]
        cells = [f"-o {mount_options}" if mount_options else "defaults", f"{tessik:.2f}",
                 f"{medians['rg -j1']:.2f}", f"{medians['rg (threads)']:.2f}",
                 f"{tessik / medians['rg (threads)']:.2f}", f"{tessik / medians['rg -j1']:.2f}"]
        cells += before_cells(medians)
        print("| " + " | ".join(cells) + " |")


# The big-file case: one generated text file larger than what a search usually meets (the
# corpus's C files over and over), searched on a dropped cache, against rg -j1 and a direct
# read of the file (O_DIRECT: what the device gives, with no page cache in between); once
# with the machine quiet and once with every other CPU kept busy.
BIG_FILE_BYTES = 4 << 30
BIG_FILE_NAME = "big.txt"


def ensure_big_file(cache, corpus):
    directory = os.path.join(cache, "bigfile")
    path = os.path.join(directory, BIG_FILE_NAME)
    if os.path.exists(path) and os.path.getsize(path) == BIG_FILE_BYTES:
        return directory
    os.makedirs(directory, exist_ok=True)
    sources = sorted(os.path.join(root, name) for root, _, names in os.walk(corpus)
                     for name in names if name.endswith(".c"))
    with open(path + ".part", "wb") as out:
        while out.tell() < BIG_FILE_BYTES:
            for source in sources:
                with open(source, "rb") as f:
                    out.write(f.read())
                if out.tell() >= BIG_FILE_BYTES:
                    break
        out.truncate(BIG_FILE_BYTES)
    os.rename(path + ".part", path)
    return directory


def busy_cores(count):
    """`count` processes that keep a CPU busy each, until killed."""
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]


def big_file_figures(corpus, runs, cache, out_dir):
    directory = ensure_big_file(cache, corpus)
    needle = "PM_RESUME"
    commands = with_before({
        "tessik": f"'{BATCH}' -c -s {needle} {BIG_FILE_NAME}",
        "rg -j1": f"{RG} -j1 {needle} {BIG_FILE_NAME}",
        "device": f"dd if={BIG_FILE_NAME} of=/dev/null bs=4M iflag=direct status=none",
    }, lambda batch: f"'{batch}' -c -s {needle} {BIG_FILE_NAME}")
    rows = []
    for busy in (False, True):
        load = busy_cores(max(1, (os.cpu_count() or 2) - 1)) if busy else []
        try:
            ends, cpus = collections.defaultdict(list), collections.defaultdict(list)
            for round_ in range(runs):
                for name, command in in_turn(commands, round_):
                    target = output_file(out_dir, "big " + name)
                    end, _, _, _, cpu = cold_run(command, directory, target, False)
                    ends[name].append(end)
                    cpus[name].append(cpu)
        finally:
            for process in load:
                process.kill()
                process.wait()
        rows.append(("busy" if busy else "quiet",
                     {name: statistics.median(times) for name, times in ends.items()},
                     {name: statistics.median(times) for name, times in cpus.items()}))

    print(f"\nOne text file of {BIG_FILE_BYTES >> 30} GiB (the corpus's C files over and over),"
          f" cold cache (dropped before every run), case A's search (-c -s {needle}); device:"
          " a direct read of the file (dd, O_DIRECT, 4 MiB blocks); busy: with"
          f" {max(1, (os.cpu_count() or 2) - 1)} processes keeping a CPU busy each. Medians of"
          f" {runs} rounds in seconds, the commands taking turns; CPU: user and system seconds"
          " of all the tasks of a run.\n")
    header = ["machine", "tessik", "rg -j1", "device", "tessik / rg -j1", "tessik / device",
              "CPU tessik", "CPU rg -j1"] + before_header(True)
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for label, medians, cpu_medians in rows:
        tessik = medians["tessik"]
        cells = [label, f"{tessik:.2f}", f"{medians['rg -j1']:.2f}", f"{medians['device']:.2f}",
                 f"{tessik / medians['rg -j1']:.2f}", f"{tessik / medians['device']:.2f}",
                 f"{cpu_medians['tessik']:.2f}", f"{cpu_medians['rg -j1']:.2f}"]
        cells += before_cells(medians, cpu_medians)
        print("| " + " | ".join(cells) + " |")


def peak_memory_kib(command, corpus, out_dir):
    result = subprocess.run(
        f"/usr/bin/time -f %M {command} > '{out_dir}/memory.out'", shell=True, cwd=corpus,
        capture_output=True, text=True, check=True)
    return int(result.stderr.strip().splitlines()[-1])


def dialog_figures(corpus, core, runs):
    """Case C through the real dialog (offscreen) against tessik-batch, taking turns."""
    dialog_times, batch_times, report = [], [], {}
    for _ in range(runs):
        result = subprocess.run(f"taskset -c {core} '{DIALOG}' -c -s return '*.*'", shell=True,
                                cwd=corpus, capture_output=True, text=True, check=True)
        report = dict(item.split("=", 1) for item in result.stdout.split() if "=" in item)
        dialog_times.append(float(report["search_seconds"]))
        start = time.monotonic()
        sh(f"cd '{corpus}' && taskset -c {core} {tessik_command('C')} > /dev/zero")
        batch_times.append(time.monotonic() - start)
    dialog, batch = statistics.median(dialog_times), statistics.median(batch_times)
    lines, text = int(report["lines"]), int(report["bytes"])
    peak = int(report["peak_rss_kib"]) * 1024
    bound = text + 24 * lines + 64 * 1024 * 1024
    print(f"\nThe dialog, case C ({lines:,} lines, {text / 2**20:.1f} MiB of text), medians of"
          f" {runs}: \"### Search Completed ###\" with every line in the view after"
          f" {dialog:.2f} s, tessik-batch {batch:.2f} s: {dialog / batch:.2f}x. Peak memory"
          f" {peak / 2**20:.0f} MiB (bound: text + 24 bytes a line + 64 MiB ="
          f" {bound / 2**20:.0f} MiB). Scrolling to the last line"
          f" {float(report['scroll_end_seconds']) * 1000:.1f} ms and back"
          f" {float(report['scroll_back_seconds']) * 1000:.1f} ms.")


def print_warm_table(rows, runs, core, sink):
    single = ["grep", "rg -j1", "ugrep -J1"]
    threaded = ["rg (threads)", "ugrep (threads)"]
    times_a = next((times["tessik"] for case, times in rows if case == "A"), None)
    print(f"\nLinux 6.1 source, warm cache, {sink}; medians of {runs} rounds in seconds, the"
          f" commands of a case taking turns, each pinned to core {core} (but the threaded"
          " columns); floor = walk + read + memmem per block.\n")
    header = ["case", "tessik"] + single + ["floor", "tessik / best peer", "tessik / floor"]
    header += threaded
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for case, times in rows:
        description = CASES[case][0]
        peers = [times.get(name) for name in single]
        best = min((t for t in peers if t is not None), default=None)
        if best is None and times_a is not None and case.startswith("F"):
            ratio = f"{times['tessik'] / times_a:.2f} (vs A's tessik)"
        else:
            ratio = f"{times['tessik'] / best:.2f}" if best else "-"
        cells = [f"{case} {description}", f"{times['tessik']:.2f}"]
        cells += [f"{t:.2f}" if t is not None else "-" for t in peers]
        cells += [f"{times['floor']:.2f}", ratio, f"{times['tessik'] / times['floor']:.2f}"]
        cells += [f"{times.get(name):.2f}" if name in times else "-" for name in threaded]
        print("| " + " | ".join(cells) + " |")


# Hostile cases: inputs chosen to be hard for a literal prefilter and a matcher, about
# 100 MB each. Each: description, tessik-batch options, search string, where to search (a
# generated file, or "kernel" for the source tree), and the peers' pattern and syntax
# (-F literal, -E with `.` for `?` and `.*` for `*`).
HOSTILE_LONG_LITERAL = "a" * 126 + "e"
HOSTILE_QUESTION_MARKS = "a?c?e?g?i?k?m?o?q?s?u?w?y"
HOSTILE_QUESTION_RUN = "begin" + "?" * 30 + "end"
HOSTILE_STARS = "a*b*c*d*e*f*g"
HOSTILE_PERIODIC = "ba" * 63 + "e"
HOSTILE_BEHIND_RUNS = "a" * 100 + "b*" + "z" * 10
HOSTILE_KERNEL_LITERAL = ('"The bitfield allowed_algos in ima_rule_entry is too small to contain'
                          ' all the supported hash algorithms, consider using a bigge')
# The literal breaks the text's period only near its end.
HOSTILE_AB_BREAK = "ab" * 62 + "bba"
HOSTILE_AB_STAR_BREAK = "ab*" + "ab" * 60 + "bba"
HOSTILE = {
    "H1": ("127-byte literal a...ae over lines of a, case-sensitive", "-c",
           HOSTILE_LONG_LITERAL, "a-lines.txt", "-F"),
    "H2": ("127-byte literal a...ae over lines of a, case-insensitive", "",
           HOSTILE_LONG_LITERAL, "a-lines.txt", "-F -i"),
    "H3": ("a?c?e?...?y over near misses", "-c", HOSTILE_QUESTION_MARKS, "near-misses.txt", "-E"),
    "H4": ("begin + 30 ? + end over gaps of 29 and 31", "-c", HOSTILE_QUESTION_RUN, "gaps.txt",
           "-E"),
    "H5": ("a*b*c*d*e*f*g over lines of abcdef", "-c", HOSTILE_STARS, "abcdef-lines.txt", "-E"),
    "H6": ("rare 2-byte literal jX, kernel tree", "-c -s", "jX", "kernel", "-F"),
    "H7": ("127-byte literal, kernel tree", "-c -s", HOSTILE_KERNEL_LITERAL, "kernel", "-F"),
    "H8": ("periodic literal (ba) x 63 + e over lines of (ab) x 100", "-c", HOSTILE_PERIODIC,
           "periodic.txt", "-F"),
    "H9": ("a x 100 + b*z x 10 over lines of z x 10, a x 200, b", "-c", HOSTILE_BEHIND_RUNS,
           "behind-runs.txt", "-E"),
    "H10": ("periodic literal (ba) x 63 + e over random a, b and e", "-c", HOSTILE_PERIODIC,
            "random-abe.txt", "-F"),
    "H11": ("(ab) x 62 + bba over lines of (ab) x 100", "-c", HOSTILE_AB_BREAK, "ab-lines.txt",
            "-F"),
    "H12": ("(ab) x 62 + bba over lines of (ab) x 2000", "-c", HOSTILE_AB_BREAK,
            "ab-long-lines.txt", "-F"),
    "H13": ("(ab) x 62 + bba, case-insensitive, over lines of (aBAb) x 50", "", HOSTILE_AB_BREAK,
            "aBAb-lines.txt", "-F -i"),
    "H14": ("ab* + (ab) x 60 + bba over lines of (ab) x 2000", "-c", HOSTILE_AB_STAR_BREAK,
            "ab-long-lines.txt", "-E"),
    "H15": ("a?a over lines of a", "-c", "a?a", "a-short-lines.txt", "-E"),
    "H16": ("b*a over lines of ab", "-c", "b*a", "ab-short-lines.txt", "-E"),
    "H17": ("?? over lines of a", "-c", "??", "a-short-lines.txt", "-E"),
    "H18": ("a*?b over lines of ab", "-c", "a*?b", "ab-room-lines.txt", "-E"),
}
HOSTILE_BYTES = 100 * 1000 * 1000


def hostile_lines(name):
    """The lines of one generated file, a few of them matching; the same on every run."""
    if name == "a-lines.txt":
        line = b"a" * 1000
        for i in range(HOSTILE_BYTES // 1001):
            yield HOSTILE_LONG_LITERAL.encode() if i % 20000 == 0 else line
    elif name == "near-misses.txt":
        # Every line misses the pattern at one of its thirteen literal characters, each in
        # turn, but one in 10,000 that matches.
        full = b"abcdefghijklmnopqrstuvwxy"
        for i in range(HOSTILE_BYTES // (len(full) + 1)):
            if i % 10000 == 0:
                yield full
            else:
                miss = 2 * (i % 13)
                yield full[:miss] + b"X" + full[miss + 1:]
    elif name == "gaps.txt":
        for i in range(HOSTILE_BYTES // 45):
            gap = 30 if i % 10000 == 0 else (29 if i % 2 else 31)
            yield b"begin" + (b"0123456789" * 4)[:gap] + b"end" + b"x" * (36 - gap)
    elif name == "periodic.txt":
        # Two bytes of the literal agree at every other position, and the first 126 bytes of
        # it stand at every other position too.
        line = b"ab" * 100
        for i in range(HOSTILE_BYTES // (len(line) + 1)):
            yield b"x" + HOSTILE_PERIODIC.encode() if i % 10000 == 0 else line
    elif name == "behind-runs.txt":
        # Both literals stand in every line, the first behind 100 partial occurrences of
        # itself, the second before it.
        for i in range(HOSTILE_BYTES // 212):
            yield b"z" * 10 + b"a" * 200 + (b"bzzzzzzzzzz" if i % 10000 == 0 else b"b")
    elif name == "random-abe.txt":
        # Every two bytes of the literal agree at one place in nine, every four at one in 81.
        generator = random.Random(1)
        letters = bytes(b"abe"[i % 3] for i in range(256))
        for i in range(HOSTILE_BYTES // 201):
            line = generator.randbytes(200).translate(letters)
            yield HOSTILE_PERIODIC.encode() if i % 10000 == 0 else line
    elif name == "ab-lines.txt":
        line = b"ab" * 100
        for i in range(HOSTILE_BYTES // (len(line) + 1)):
            yield b"x" + HOSTILE_AB_BREAK.encode() if i % 10000 == 0 else line
    elif name == "ab-long-lines.txt":
        # Pieces of 255 bytes of the long lines; now and then a short line that matches.
        line = b"ab" * 2000
        for i in range(HOSTILE_BYTES // (len(line) + 1)):
            yield b"x" + HOSTILE_AB_BREAK.encode() if i % 500 == 0 else line
    elif name == "aBAb-lines.txt":
        line = b"aBAb" * 50
        for i in range(HOSTILE_BYTES // (len(line) + 1)):
            yield b"x" + HOSTILE_AB_BREAK.upper().encode() if i % 10000 == 0 else line
    elif name == "a-short-lines.txt":
        for i in range(HOSTILE_BYTES // 2):
            yield b"aaa" if i % 100000 == 0 else b"a"
    elif name == "ab-short-lines.txt":
        for i in range(HOSTILE_BYTES // 3):
            yield b"ba" if i % 100000 == 0 else b"ab"
    elif name == "ab-room-lines.txt":
        # Both literals in every line, and room for the `?` between them in a few.
        for i in range(HOSTILE_BYTES // 3):
            yield b"axb" if i % 100000 == 0 else b"ab"
    elif name == "abcdef-lines.txt":
        for i in range(HOSTILE_BYTES // 7):
            yield b"abcdefg" if i % 100000 == 0 else b"abcdef"


def ensure_hostile_files(cache):
    directory = os.path.join(cache, "hostile")
    os.makedirs(directory, exist_ok=True)
    for name in {case[3] for case in HOSTILE.values()} - {"kernel"}:
        path = os.path.join(directory, name)
        if not os.path.isfile(path):
            with open(path + ".part", "wb") as f:
                f.write(b"\n".join(hostile_lines(name)) + b"\n")
            os.rename(path + ".part", path)
    return directory


def hostile_peer_pattern(case):
    _, _, text, _, syntax = HOSTILE[case]
    if "-E" in syntax:
        return re.sub(r"[.\\^$|+()\[\]{}]", lambda m: "\\" + m.group(0), text).replace(
            "?", ".").replace("*", ".*")
    return text


def hostile_commands(case):
    _, options, text, where, syntax = HOSTILE[case]
    pattern = shlex.quote(hostile_peer_pattern(case))
    # A file is named as ./NAME, as tessik-batch names it; grep's --exclude='.*' would
    # leave such an operand out, and one file needs no exclusions.
    kernel = where == "kernel"
    target = "." if kernel else f"./{where}"
    spec = "*.*" if kernel else where
    grep = GREP if kernel else "env LC_ALL=C grep -a -F"
    rg_syntax = syntax.replace("-E", "")  # rg's -E names an encoding; it reads regexes
    return {
        "tessik": f"'{BATCH}' {options} {shlex.quote(text)} '{spec}'",
        "grep": f"{grep.replace(' -F', '')} -H {syntax} {pattern} {target}",
        "rg -j1": f"{RG.replace(' -F', '')} -j1 -H {rg_syntax} {pattern} {target}",
        "ugrep -J1": f"{UGREP.replace(' -F', '')} -J1 -H {syntax} {pattern} {target}",
    }


def check_hostile(case, directory):
    """tessik-batch lists exactly the lines grep lists, but in the files set aside as in
    check_case: lines of over 254 characters, a NUL in a listed line, symbolic links (the
    generated files have none)."""
    commands = hostile_commands(case)
    ours = tessik_entries(run_text(commands["tessik"], directory), False)
    theirs = grep_entries(run_text(commands["grep"], directory), False)
    aside = {path for path, text in theirs if len(text.rstrip(b"\r")) > 254 or b"\0" in text}
    aside |= {path for path, _ in ours
              if os.path.islink(os.path.join(directory, path.decode("latin-1")))}
    ours = collections.Counter(entry for entry in ours if entry[0] not in aside)
    theirs = collections.Counter((path, text[:-1] if text.endswith(b"\r") else text)
                                 for path, text in theirs if path not in aside)
    report_agreement(case, ours, theirs, aside, "lines")


def hostile_table(cases, corpus, cache, core, runs, out_dir):
    files = ensure_hostile_files(cache)
    def directory(case):
        return corpus if HOSTILE[case][3] == "kernel" else files

    for case in cases:
        check_hostile(case, directory(case))
    rows = [(case, hyperfine(hostile_commands(case), directory(case), core, runs, out_dir))
            for case in cases]
    single = ["grep", "rg -j1", "ugrep -J1"]
    print(f"\nHostile input, warm cache, output to a file; medians of {runs} rounds in seconds,"
          f" the commands of a case taking turns, each pinned to core {core}. Generated files of"
          " about 100 MB (or the Linux 6.1 source); the peers search the same with `.` for `?`"
          " and `.*` for `*`.\n")
    header = ["case", "tessik"] + single + ["tessik / best peer"]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for case, times in rows:
        best = min(times[name] for name in single)
        cells = [f"{case} {HOSTILE[case][0]}", f"{times['tessik']:.3f}"]
        cells += [f"{times[name]:.3f}" for name in single]
        cells.append(f"{times['tessik'] / best:.2f}")
        print("| " + " | ".join(cells) + " |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--cache", default=os.environ.get(
        "TESSIK_BENCH_CACHE", os.path.expanduser("~/.cache/tessik-bench")))
    parser.add_argument("--core", type=int, default=2)
    parser.add_argument("--cases", default="A,B,C,D,E,F1,F2,G",
                        help="warm cases, then cold ones among them (empty: none)")
    parser.add_argument("--hostile", default=",".join(HOSTILE),
                        help="hostile cases H1,... (empty: none)")
    parser.add_argument("--cold-runs", type=int, default=5,
                        help="rounds of the cold cases A and C (0: none; needs root)")
    parser.add_argument("--dialog-runs", type=int, default=5,
                        help="rounds of the dialog figure (0: none; needs the Qt build)")
    parser.add_argument("--before", default=None,
                        help="another tessik-batch (a build from before a change) that takes"
                             " turns with this one in the cold, big-file and sshfs cases")
    parser.add_argument("--big-file-runs", type=int, default=5,
                        help="rounds of the big-file case, quiet and busy (0: none; needs root)")
    parser.add_argument("--sshfs-runs", type=int, default=5,
                        help="rounds of the sshfs case (0: none; needs root, sshd and sshfs)")
    args = parser.parse_args()
    global BEFORE
    BEFORE = os.path.abspath(args.before) if args.before else None
    cases = [case for case in args.cases.split(",") if case]
    hostile = [case for case in args.hostile.split(",") if case]

    ensure_packages()
    ensure_build()
    corpus = ensure_corpus(args.cache)
    # A directory of this run's own, so that runs at the same time do not write over each
    # other's output.
    out_dir = tempfile.mkdtemp(prefix="out-", dir=args.cache)
    atexit.register(shutil.rmtree, out_dir, ignore_errors=True)

    for case in cases:
        if case in ("A", "B", "C", "D", "E"):
            check_case(case, corpus)

    rows = {True: [], False: []}
    for case in cases:
        commands = {"tessik": tessik_command(case), "floor": f"'{FLOOR}' PM_RESUME ."}
        commands.update(peer_commands(case))
        for to_file in (True, False):
            rows[to_file].append((case, hyperfine(commands, corpus, args.core, args.runs, out_dir,
                                                  to_file)))
    for to_file in (True, False) if cases else ():
        print_warm_table(rows[to_file], args.runs, args.core,
                         "output to a file" if to_file else "output to /dev/zero")

    if hostile:
        hostile_table(hostile, corpus, args.cache, args.core, args.runs, out_dir)

    cold_cases = [case for case in cases if case in COLD_CASES]
    if cold_cases and args.cold_runs > 0:
        if can_drop_caches():
            cold_figures(cold_cases, corpus, args.cold_runs, out_dir)
        else:
            print(f"\nCold cases skipped: dropping the page cache ({DROP_CACHES}) needs root.")
    if "A" in cases:
        kib = peak_memory_kib(tessik_command("A"), corpus, out_dir)
        cold = ""
        if can_drop_caches():
            drop_caches()  # a cold search reads ahead, with its buffers
            cold = f", {peak_memory_kib(tessik_command('A'), corpus, out_dir) / 1024:.1f} MiB cold"
        # Every file listed: what tessik-batch keeps must not grow with the number of groups.
        every = f"'{BATCH}' -c -s -f '?' '*.*'"
        every_kib = peak_memory_kib(every, corpus, out_dir)
        with open(os.path.join(out_dir, "memory.out"), "rb") as f:
            listed = f.read().count(b"\n")
        print(f"\nPeak memory of tessik-batch: case A {kib / 1024:.1f} MiB{cold}; every file listed"
              f" (-c -s -f '?' '*.*', {listed:,} files) {every_kib / 1024:.1f} MiB")
    if args.dialog_runs > 0 and os.access(DIALOG, os.X_OK):
        dialog_figures(corpus, args.core, args.dialog_runs)
    if args.big_file_runs > 0:
        if can_drop_caches():
            big_file_figures(corpus, args.big_file_runs, args.cache, out_dir)
        else:
            print(f"\nBig-file case skipped: dropping the page cache ({DROP_CACHES}) needs root.")
    if args.sshfs_runs > 0:
        sshfs_figures(corpus, args.sshfs_runs, args.cache, out_dir)


if __name__ == "__main__":
    main()
