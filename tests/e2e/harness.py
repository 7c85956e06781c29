#!/usr/bin/env python3
"""End-to-end scenarios: the real VantrelVer1.0.exe under Wine in an X display, driven like a
player would: keys through the X keyboard (xdotool), clicks on the window, the window's close
command. A target window of the tests stands in for the game and logs every key it receives.

    harness.py SCENARIO --exe VantrelVer1.0.exe --target keylog_target.exe --probe e2e_probe.exe
    harness.py screenshot --exe ... --shot docs/window.png

Needs DISPLAY (test.sh runs everything inside xvfb-run) and, for speed, WINEPREFIX naming a
ready prefix: each scenario copies it, so it has a Wine server of its own and ends every process
it started. Nothing here installs a keyboard hook: a low-level hook anywhere on the desktop
changes how the program sees its own injected keys.
"""

import argparse
import contextlib
import errno
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

IMAGE_NAME = "VantrelVer1.0.exe"
CAPTION_STARTED = "停止"
CAPTION_STOPPED = "开启"
TARGET_TITLE = "VantrelKeyTarget"

# Measured under Wine 8 in Xvfb: the program's poll sees another process's key-down 2 to 58 ms
# late, and a key injected by the program reaches the focused window within about 2 ms.
HOLD = 0.15            # every key the player presses is held this long: no 10 ms poll misses it
TRIGGER_SEEN_MS = 70   # a trigger is seen within this
EARLY_MS = 2.0         # an injected key may arrive this much earlier than its schedule says
LATE_MS = 40.0         # loose upper bound for a gap on a shared machine
XVFB_REPEAT_DELAY_MS = 660  # Xvfb repeats a held key after this, 25 times a second, downs only

VK = {"a": 65, "b": 66, "c": 67, "d": 68, "e": 69, "Home": 36, "End": 35}


class Failure(Exception):
    pass


class Skip(Exception):
    """The machine cannot set up what the scenario needs; CTest counts SKIP_CODE as skipped."""


SKIP_CODE = 77


def now_us():
    # Wine's QueryPerformanceCounter is this clock in 100 ns units: the target's log compares.
    return int(time.clock_gettime(time.CLOCK_MONOTONIC_RAW) * 1e6)


TRACE = bool(os.environ.get("VANTREL_E2E_TRACE"))
STARTED = time.monotonic()


def trace(text):
    if TRACE:
        print(f"[{time.monotonic() - STARTED:7.2f}] {text}", flush=True)


def check(condition, message):
    if not condition:
        raise Failure(message)


# ---------------------------------------------------------------- key.ini, as the format says

def settings_lines():
    """The 73 fields in file order, as (control name, kind) per line."""
    lines = []
    for slot in range(1, 4):
        base = 10 * (slot - 1)
        line = [(f"热键框触发{slot}", "key")]
        line += [(f"热键框{base + k}", "key") for k in range(1, 11)]
        line += [(f"编辑框{base + k}", "delay") for k in range(1, 11)]
        lines.append(line)
    line = [(f"热键框触发{k}", "key") for k in range(4, 9)]
    line += [(f"编辑框{k}", "delay") for k in range(31, 36)]
    lines.append(line)
    return lines


SETTINGS_LINES = settings_lines()
SETTINGS_FIELDS = [field for line in SETTINGS_LINES for field in line]


def default_settings():
    return {name: (0 if kind == "key" else "0") for name, kind in SETTINGS_FIELDS}


def format_settings(values, encoding="cp1252"):
    lines = ["|".join(str(values[name]) for name, _ in line) for line in SETTINGS_LINES]
    return "\r\n".join(lines).encode(encoding)


def text_to_int(text):
    """Leading blanks, a sign, digits to the first non-digit; saturates at 32 bits."""
    i = 0
    while i < len(text) and (text[i] == " " or "\t" <= text[i] <= "\r"):
        i += 1
    negative = False
    if i < len(text) and text[i] in "+-":
        negative = text[i] == "-"
        i += 1
    magnitude = 0
    while i < len(text) and "0" <= text[i] <= "9":
        magnitude = min(magnitude * 10 + ord(text[i]) - 48, 2**31)
        i += 1
    return -magnitude if negative else min(magnitude, 2**31 - 1)


def load_model(text, current):
    """What the boxes hold after the program loads `text` over `current`: every field that is
    there loads (keys as their leading integer, delays unchanged), a missing one keeps its value."""
    values = dict(current)
    # Lines end at LF, and a CR just before it goes with the line end; any other CR, the last
    # line's own included, is part of its field.
    pieces = text.split("\n")
    pieces = [piece[:-1] if piece.endswith("\r") and n + 1 < len(pieces) else piece
              for n, piece in enumerate(pieces)]
    for n, line in enumerate(SETTINGS_LINES):
        if n >= len(pieces):
            break
        fields = pieces[n].split("|")
        for position, (name, kind) in enumerate(line):
            if position < len(fields):
                values[name] = text_to_int(fields[position]) if kind == "key" else fields[position]
    return values


def without_separators(text):
    """A delay text as the program writes it: a CR ends no line, and stays."""
    return text.replace("|", "").replace("\n", "")


def parse_well_formed(data, encoding="cp1252"):
    """The values of a file as the program must write it; Failure if it is not well formed."""
    check(not data.startswith(b"\xef\xbb\xbf"), "key.ini starts with a byte-order mark")
    check(b"\0" not in data, "key.ini holds a zero byte")
    check(not data.endswith(b"\r\n"), "key.ini ends with a line break")
    text = data.decode(encoding, errors="replace")
    lines = text.split("\r\n")
    check(len(lines) == 4, f"key.ini has {len(lines)} CR LF lines, not 4: {data[:200]!r}")
    values = {}
    for n, (line, layout) in enumerate(zip(lines, SETTINGS_LINES), start=1):
        fields = line.split("|")
        check(len(fields) == len(layout),
              f"line {n} of key.ini has {len(fields)} fields, not {len(layout)}: {line[:200]!r}")
        for field, (name, kind) in zip(fields, layout):
            if kind == "key":
                check(field == str(text_to_int(field)) and field != "",
                      f"key field {name} is not decimal text: {field[:50]!r}")
                values[name] = int(field)
            else:
                values[name] = field
    return values


# ---------------------------------------------------------------- the world of one scenario

class Dump:
    """What the probe reads from the program's window."""

    def __init__(self, text):
        self.controls = {}
        self.pid = None
        for line in text.splitlines():
            parts = line.split("\t")
            if parts[0] == "window":
                self.pid = int(parts[1])
                self.visible = parts[2] == "1"
                self.frame = tuple(int(v) for v in parts[3].split(","))
                self.client = tuple(int(v) for v in parts[4].split(","))
            elif len(parts) >= 3:
                name, kind, value = parts[0], parts[1], unescape(parts[2])
                rect = tuple(int(v) for v in parts[3].split(",")) if len(parts) > 3 else None
                shown = unescape(parts[4]) if len(parts) > 4 else None
                if kind == "hotkey" and value.lstrip("-").isdigit():
                    value = int(value)
                self.controls[name] = (kind, value, rect, shown)
        check(self.pid is not None, f"the probe gave no window line: {text[:300]!r}")

    def value(self, name):
        return self.controls[name][1]

    def center(self, name):
        left, top, right, bottom = self.controls[name][2]
        return (left + right) // 2, (top + bottom) // 2

    def settings(self):
        return {name: self.value(name) for name, _ in SETTINGS_FIELDS}


def escape(text):
    """The probe's escaping of a text, so tabs and line breaks fit in one command line."""
    return (text.replace("\\", "\\\\").replace("\t", "\\t").replace("\r", "\\r")
            .replace("\n", "\\n"))


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append({"\\": "\\", "t": "\t", "r": "\r", "n": "\n"}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


class Program:
    def __init__(self, process, pid, folder, name):
        self.process, self.pid, self.folder, self.name = process, pid, folder, name

    @property
    def settings_path(self):
        return os.path.join(self.folder, "key.ini")


class Target:
    """The stand-in for the game: its log of key messages, with the player's own marked."""

    def __init__(self, world, process, log, xid):
        self.world, self.process, self.log, self.xid = world, process, log, xid

    def events(self):
        try:
            with open(self.log, "rb") as f:
                raw = f.read().decode("ascii", errors="replace")
        except FileNotFoundError:
            return []
        events = []
        for line in raw.split("\n")[:-1]:  # complete lines only: the target is still writing
            parts = line.split()
            if len(parts) == 4:
                events.append({"t": int(parts[0]), "kind": parts[1], "vk": int(parts[2]),
                               "lparam": int(parts[3], 16), "player": False})
        self.world.mark_player_events(events)
        return events

    def keys(self, since=0, synthetic_only=False):
        return [e for e in self.events() if e["kind"] in ("down", "up") and e["t"] >= since
                and not (synthetic_only and e["player"])]

    def has_focus(self):
        focus = [e["kind"] for e in self.events() if e["kind"] in ("focus", "unfocus")]
        return bool(focus) and focus[-1] == "focus"

    def wait(self, predicate, timeout, what):
        deadline = time.monotonic() + timeout
        while True:
            result = predicate()
            if result:
                return result
            if time.monotonic() > deadline:
                raise Failure(f"timed out after {timeout} s waiting for {what}; target log:\n"
                              + describe(self.events()[-40:]))
            time.sleep(0.02)


def describe(events, origin=None):
    if not events:
        return "  (nothing)"
    origin = events[0]["t"] if origin is None else origin
    return "\n".join(f"  {(e['t'] - origin) / 1000:9.1f} ms {e['kind']:7} vk {e['vk']:3}"
                     f"{' (player)' if e.get('player') else ''}" for e in events)


class World:
    """A temporary folder with a Wine prefix of its own; ends every process it started."""

    def __init__(self, args, name):
        self.args = args
        self.root = tempfile.mkdtemp(prefix=f"vantrel-e2e-{name}-")
        self.processes = []
        self.prober = None
        self.held = set()
        self.actions = []  # (vk, kind, t0, t1) of every key the player sent
        self.wrap = []  # a command that every Wine process of this world runs under
        self.env = dict(os.environ)
        self.env.update(WINEARCH="win32", WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env["WINEPREFIX"] = self.make_prefix(os.path.join(self.root, "prefix"))

    def make_prefix(self, prefix):
        source = os.environ.get("WINEPREFIX", "")
        if source and os.path.isfile(os.path.join(source, "system.reg")):
            subprocess.run(["cp", "-a", "--reflink=auto", source, prefix], check=True, timeout=120)
        else:
            os.makedirs(prefix)
            env = dict(self.env, WINEPREFIX=prefix)
            subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=180)
            subprocess.run(["wineserver", "-w"], env=env, timeout=180)
        # The session's server may not have saved its registry yet: make sure the Chinese
        # captions have their font.
        with open(os.path.join(prefix, "system.reg"), encoding="utf-8", errors="replace") as f:
            # The font itself is listed among the system's fonts anyway; look for the link.
            linked = "wqy-microhei.ttc,WenQuanYi" in f.read()
        if not linked:
            env = dict(self.env, WINEPREFIX=prefix)
            font = "wqy-microhei.ttc,WenQuanYi Micro Hei"
            for ui in ("Tahoma", "MS Shell Dlg", "MS Shell Dlg 2", "Microsoft Sans Serif", "Segoe UI"):
                subprocess.run(["wine", "reg", "add",
                                r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink",
                                "/v", ui, "/t", "REG_MULTI_SZ", "/d", font, "/f"],
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        return prefix

    def folder(self, name):
        path = os.path.join(self.root, name)
        os.makedirs(path, exist_ok=True)
        return path

    @staticmethod
    def windows_path(path):
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def wine(self, argv, cwd=None, log_name="wine", debug=None, preexec=None):
        log = os.path.join(self.root, f"{log_name}-{len(self.processes)}.log")
        env = dict(self.env, WINEDEBUG=debug) if debug else self.env
        with open(log, "wb") as out:
            process = subprocess.Popen(self.wrap + ["wine"] + argv, cwd=cwd or self.root, env=env,
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                       preexec_fn=preexec)
        process.log = log
        self.processes.append(process)
        return process

    def probe(self, *argv, timeout=30):
        """One question to the probe, which keeps running: a Wine process costs most of a
        second to start. Its answers go to a file, not a pipe: Wine's services, started by
        whichever process comes first, inherit its handles and would hold a pipe open."""
        if self.prober is None:
            self.probe_out = os.path.join(self.root, "probe.out")
            self.probe_read = 0
            out = open(self.probe_out, "wb")
            self.prober = subprocess.Popen(self.wrap + ["wine", self.args.probe, "serve"],
                                           env=self.env, stdin=subprocess.PIPE, stdout=out,
                                           stderr=subprocess.DEVNULL)
            self.processes.append(self.prober)
        trace(f"probe {argv}")
        self.prober.stdin.write(("\t".join(map(str, argv)) + "\n").encode("utf-8"))
        self.prober.stdin.flush()
        deadline = time.monotonic() + timeout
        while True:
            with open(self.probe_out, "rb") as f:
                f.seek(self.probe_read)
                answer = f.read()
            lines = answer.split(b"\n")
            for n, line in enumerate(lines[:-1]):
                if line.startswith(b"end "):
                    self.probe_read += sum(len(x) + 1 for x in lines[:n + 1])
                    trace(f"probe answered {argv[0]}")
                    return int(line[4:]), b"\n".join(lines[:n]).decode("utf-8", errors="replace")
            check(self.prober.poll() is None, f"the probe ended with code {self.prober.returncode}")
            check(time.monotonic() < deadline, f"the probe gave no answer to {argv} in {timeout} s")
            time.sleep(0.005)

    def pids(self):
        rc, out = self.probe("list")
        return [int(line) for line in out.split()] if rc == 0 else []

    def dump(self, program):
        rc, out = self.probe("dump", program.pid)
        check(rc == 0, f"the probe found no window of process {program.pid} (rc {rc})")
        return Dump(out)

    # -- the program

    def start_program(self, folder, name=IMAGE_NAME, timeout=60, trace_modules=False, preexec=None):
        exe = os.path.join(folder, name)
        if not os.path.exists(exe):
            shutil.copyfile(self.args.exe, exe)
        before = set(self.pids())
        t0 = time.monotonic()
        process = self.wine([exe], cwd=folder, log_name="program",
                            debug="-all,trace+module" if trace_modules else None, preexec=preexec)
        while True:
            check(process.poll() is None, f"{name} ended at start with code {process.returncode}")
            new = [pid for pid in self.pids() if pid not in before]
            if new:
                program = Program(process, new[0], folder, name)
                if self.state(program).visible:
                    program.start_seconds = time.monotonic() - t0
                    return program
            check(time.monotonic() - t0 < timeout, f"no visible window of {name} within {timeout} s")
            time.sleep(0.1)

    def close_program(self, program, timeout=20):
        """The window's close command, then the process's exit code."""
        rc, _ = self.probe("close", program.pid)
        check(rc == 0, f"could not send the close command to process {program.pid}")
        try:
            return program.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"{program.name} did not end within {timeout} s of its close command")

    def state(self, program):
        rc, out = self.probe("state", program.pid)
        check(rc == 0, f"the probe found no window of process {program.pid} (rc {rc})")
        return Dump(out)

    def caption(self, program):
        return self.state(program).value("按钮1")

    def wait_caption(self, program, caption, timeout=5):
        deadline = time.monotonic() + timeout
        while True:
            got = self.caption(program)
            if got == caption:
                return
            check(time.monotonic() < deadline,
                  f"the Start/Stop button reads {got!r}, not {caption!r}, after {timeout} s")
            time.sleep(0.05)

    def wait_visible(self, program, visible, timeout=5):
        deadline = time.monotonic() + timeout
        while self.state(program).visible != visible:
            check(time.monotonic() < deadline,
                  f"the window is {'hidden' if visible else 'shown'} {timeout} s after End")
            time.sleep(0.05)

    # -- the target

    def start_target(self, timeout=30):
        log = os.path.join(self.root, f"target-{len(self.processes)}.log")
        # A title of its own: another run's target on the same display is not ours.
        title = f"{TARGET_TITLE}-{os.getpid()}-{len(self.processes)}"
        process = self.wine([self.args.target, self.windows_path(log), title, "720", "50"],
                            log_name="target")
        deadline = time.monotonic() + timeout
        xid = None
        while xid is None:
            check(process.poll() is None, f"the target program ended with code {process.returncode}")
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                                   capture_output=True, text=True, timeout=10).stdout.split()
            if found:
                xid = found[0]
            else:
                check(time.monotonic() < deadline, f"no target window within {timeout} s")
                time.sleep(0.1)
        return Target(self, process, log, xid)

    def focus_target(self, target):
        """Without a window manager it takes two steps: the X focus on the window's X window,
        which decides where the X server sends keys (Wine ignores the focus event itself), and
        a click, which makes it Wine's foreground window. Then believe the target's own log."""
        xdotool("windowfocus", "--sync", target.xid)
        geometry = window_geometry(target.xid)
        self.click(geometry[0] + geometry[2] // 2, geometry[1] + geometry[3] // 2)
        target.wait(target.has_focus, 5, "the target to get the focus from a click")
        time.sleep(0.05)

    # -- the player's hands

    def key_down(self, key):
        t0 = now_us()
        xdotool("keydown", key)
        self.actions.append((VK[key], "down", t0, now_us()))
        self.held.add(key)

    def key_up(self, key):
        t0 = now_us()
        xdotool("keyup", key)
        self.actions.append((VK[key], "up", t0, now_us()))
        self.held.discard(key)

    def press(self, key, hold=HOLD):
        self.key_down(key)
        time.sleep(hold)
        self.key_up(key)

    def type_keys(self, *keys):
        """Keys into the focused box of the window: no poll reads them, a short press does."""
        xdotool("key", "--delay", "30", *keys)

    def click(self, x, y, button=1):
        xdotool("mousemove", "--sync", str(x), str(y))
        xdotool("mousedown", str(button))
        time.sleep(0.05)
        xdotool("mouseup", str(button))
        time.sleep(0.05)
        xdotool("mousemove", "1270", "1010")  # off every window: no button stays hot

    def click_control(self, program, name, button=1):
        """A click into the program's window; its keys then go there (see focus_target)."""
        xdotool("windowfocus", "--sync", program_xid(program))
        self.click(*self.dump(program).center(name), button=button)

    def mark_player_events(self, events):
        """Each key the player sent is the first matching message within its xdotool call
        (plus the time the X server and Wine take); everything else came from the program or
        from the X server's own repeat of a held key."""
        used = set()
        for vk, kind, t0, t1 in self.actions:
            for i, e in enumerate(events):
                if i not in used and e["vk"] == vk and e["kind"] == kind and t0 <= e["t"] <= t1 + 30000:
                    e["player"] = True
                    used.add(i)
                    break

    def close(self):
        for key in list(self.held):
            try:
                xdotool("keyup", key)
            except Exception:
                pass
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=60)
        for process in self.processes:
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
        if self.args.keep:
            print(f"kept {self.root}")
        else:
            shutil.rmtree(self.root, ignore_errors=True)


def xdotool(*argv):
    trace(f"xdotool {argv}")
    result = subprocess.run(["xdotool"] + list(argv), capture_output=True, text=True, timeout=15)
    check(result.returncode == 0, f"xdotool {' '.join(argv)} failed: {result.stderr.strip()}")
    return result.stdout


def window_geometry(xid):
    values = {}
    for line in xdotool("getwindowgeometry", "--shell", xid).splitlines():
        name, _, value = line.partition("=")
        values[name] = int(value) if value.lstrip("-").isdigit() else value
    return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]


def program_xid(program=None, title="Vantrel Ver1.0"):
    found = xdotool("search", "--name", f"^{title}$").split()
    if len(found) > 1 and program:
        # Wine gives each X window the Unix process id, which is the wine process we started.
        mine = xdotool("search", "--pid", str(program.process.pid), "--name", f"^{title}$").split()
        found = mine or found
    check(bool(found), "no X window of the program")
    return found[0]


def settled(target, quiet_ms=400, timeout=10):
    """Waits until the target's log has been still for quiet_ms."""
    deadline = time.monotonic() + timeout
    while True:
        keys = target.keys()
        last = keys[-1]["t"] if keys else 0
        if now_us() - last >= quiet_ms * 1000:
            return
        check(time.monotonic() < deadline, "the target kept receiving keys")
        time.sleep(0.05)


# ---------------------------------------------------------------- scenarios

def start_with_settings(world, values, folder_name="run"):
    folder = world.folder(folder_name)
    with open(os.path.join(folder, "key.ini"), "wb") as f:
        f.write(format_settings(values) if isinstance(values, dict) else values)
    return world.start_program(folder)


def one_combo(target, since, player_keys=(VK["a"], VK["Home"])):
    """What the program sent: the keys the player pressed, and the X server's repeats of them,
    are left out."""
    return [(e["vk"], e["kind"]) for e in target.keys(since, synthetic_only=True)
            if e["vk"] not in player_keys]


def scenario_one_event(world):
    """Trigger A, steps B and C, delays 0, 100, 0: the road of one event."""
    values = default_settings()
    values.update({"热键框触发1": VK["a"], "热键框1": VK["b"], "热键框2": VK["c"],
                   "编辑框1": "0", "编辑框2": "100", "编辑框3": "0"})
    program = start_with_settings(world, values)
    target = world.start_target()
    world.focus_target(target)

    # Loaded but not started: A sends nothing.
    t = now_us()
    world.press("a")
    time.sleep(0.6)
    check(one_combo(target, t) == [], "A sent keys before Start:\n" + describe(target.keys(t)))

    world.press("Home")
    world.wait_caption(program, CAPTION_STARTED)
    check(target.has_focus(), "the target lost the focus to Home")

    expected = [(66, "down"), (66, "up"), (67, "down"), (67, "up")]
    t = now_us()
    world.press("a")
    target.wait(lambda: len(one_combo(target, t)) >= 4, 5, "B down, B up, C down, C up")
    settled(target)
    keys = target.keys(t)
    check(one_combo(target, t) == expected, "a tap of A gave, instead of B, B, C, C:\n" + describe(keys))
    trigger = [e for e in keys if e["player"] and e["vk"] == 65 and e["kind"] == "down"]
    check(bool(trigger), "the target did not see the player's A:\n" + describe(keys))
    synthetic = [e for e in keys if not e["player"] and e["vk"] in (66, 67)]
    latency = (synthetic[0]["t"] - trigger[0]["t"]) / 1000
    check(0 < latency <= 4 * TRIGGER_SEEN_MS, f"B came {latency:.1f} ms after A")
    gaps = [(synthetic[i + 1]["t"] - synthetic[i]["t"]) / 1000 for i in range(3)]
    schedule = [50, 50 + 100, 50]  # B held 50; B up, 50, the 100 ms delay; C held 50
    for gap, due, what in zip(gaps, schedule, ("B down to B up", "B up to C down", "C down to C up")):
        check(due - EARLY_MS <= gap <= due + LATE_MS, f"{what} took {gap:.1f} ms, scheduled {due} ms")
    print(f"trigger to B: {latency:.1f} ms; gaps {', '.join(f'{g:.1f}' for g in gaps)} ms "
          f"for {schedule}")

    # Held far past the keyboard's repeat: the latch keeps it to one run.
    t = now_us()
    world.key_down("a")
    time.sleep(1.6)
    world.key_up("a")
    settled(target, quiet_ms=600)
    check(one_combo(target, t) == expected, "holding A did not run the combo exactly once:\n"
          + describe(target.keys(t)))
    repeats = [e for e in target.keys(t) if e["vk"] == 65 and e["kind"] == "down" and not e["player"]]
    print(f"the held A brought {len(repeats)} repeated key-downs from the X server")

    world.press("Home")
    world.wait_caption(program, CAPTION_STOPPED)
    t = now_us()
    world.press("a")
    time.sleep(0.8)
    check(one_combo(target, t) == [], "A sent keys after Stop:\n" + describe(target.keys(t)))
    check(world.close_program(program) == 0, "exit code not 0")


def scenario_auto_repeat(world):
    """Row 1: key D every 200 ms. A tap gives one D; a hold repeats until release."""
    values = default_settings()
    values.update({"热键框触发4": VK["d"], "编辑框31": "200"})
    program = start_with_settings(world, values)
    target = world.start_target()
    world.focus_target(target)
    world.press("Home")
    world.wait_caption(program, CAPTION_STARTED)

    def presses(since):
        # X sends one key-up per release and none while it repeats: the other ups are the
        # program's presses.
        return [e for e in target.keys(since, synthetic_only=True) if e["vk"] == 68 and e["kind"] == "up"]

    t = now_us()
    world.press("d")
    target.wait(lambda: presses(t), 3, "the program's D after a tap")
    settled(target, quiet_ms=800)
    check(len(presses(t)) == 1, f"a tap gave {len(presses(t))} presses of D:\n" + describe(target.keys(t)))

    t = now_us()
    world.key_down("d")
    time.sleep(2.5)
    release = now_us()
    world.key_up("d")
    settled(target, quiet_ms=1000)
    keys = target.keys(t)
    during = [e for e in presses(t) if e["t"] < release]
    after_repeat = [e for e in during if e["t"] > t + XVFB_REPEAT_DELAY_MS * 1000]
    check(len(after_repeat) >= 3, f"a 2.5 s hold gave only {len(during)} presses of D:\n" + describe(keys))
    last = keys[-1]
    check(last["vk"] == 68 and last["kind"] == "up", "D was left down:\n" + describe(keys))
    trailing = [e for e in keys if e["t"] > release + 1000 * 1000]
    check(not trailing, "D went on more than 1 s after the release:\n" + describe(keys))
    print(f"a 2.5 s hold gave {len(during)} presses of D; the last key came "
          f"{(last['t'] - release) / 1000:.0f} ms after the release")
    world.press("Home")
    world.wait_caption(program, CAPTION_STOPPED)
    check(world.close_program(program) == 0, "exit code not 0")


def scenario_end_hides(world):
    """End hides and shows the window while the target has the focus; Home works while hidden."""
    program = world.start_program(world.folder("run"))
    target = world.start_target()
    world.focus_target(target)
    world.press("End")
    world.wait_visible(program, False)
    check(target.has_focus(), "the target lost the focus when End hid the window")
    world.press("Home")
    world.wait_caption(program, CAPTION_STARTED)
    check(not world.state(program).visible, "Home showed the hidden window")
    world.press("End")
    world.wait_visible(program, True)
    check(world.caption(program) == CAPTION_STARTED, "the shown window lost its Stop caption")
    print(f"after End showed the window the target {'kept' if target.has_focus() else 'lost'} the focus")
    world.focus_target(target)
    world.press("Home")
    world.wait_caption(program, CAPTION_STOPPED)
    check(world.close_program(program) == 0, "exit code not 0")


def scenario_duplicate_trigger(world):
    """Two trigger boxes with the same key: only the first is armed."""
    values = default_settings()
    values.update({"热键框触发1": VK["a"], "热键框1": VK["b"],
                   "热键框触发2": VK["a"], "热键框11": VK["c"]})
    program = start_with_settings(world, values)
    target = world.start_target()
    world.focus_target(target)
    world.press("Home")
    world.wait_caption(program, CAPTION_STARTED)
    for _ in range(2):  # and again after Stop and Start: the second stays refused
        t = now_us()
        world.press("a")
        target.wait(lambda: one_combo(target, t), 3, "the first combo's B")
        settled(target, quiet_ms=600)
        check(one_combo(target, t) == [(66, "down"), (66, "up")],
              "A did not run only the first combo:\n" + describe(target.keys(t)))
        world.press("Home")
        world.wait_caption(program, CAPTION_STOPPED)
        world.press("Home")
        world.wait_caption(program, CAPTION_STARTED)
    check(world.close_program(program) == 0, "exit code not 0")


# Skin 20: its window background, the push button's face, the edit boxes' white. Points are in
# client coordinates, off any text.
SKIN_POINTS = [
    ("window background between the groups", (356, 200), (238, 243, 247)),
    ("window background below the groups", (200, 400), (238, 243, 247)),
    ("Start/Stop button face", (506, 340), (40, 100, 160)),
    ("Start/Stop button face", (606, 382), (40, 100, 160)),
    ("inside 编辑框1", (77, 52), (255, 255, 255)),
]


def screenshot(world, path, xid=None):
    xid = xid or program_xid()  # one copy runs
    x, y, width, height = window_geometry(xid)
    shot = os.path.join(world.root, "root.png")
    subprocess.run(["import", "-window", "root", shot], check=True, timeout=60)
    subprocess.run(["convert", shot, "-crop", f"{width}x{height}+{x}+{y}", "+repage", path],
                   check=True, timeout=60)
    return x, y, width, height


def pixel(path, x, y):
    out = subprocess.run(["convert", path, "-crop", f"1x1+{x}+{y}", "-depth", "8", "rgb:-"],
                         capture_output=True, check=True, timeout=60).stdout
    return tuple(out[:3])


def scenario_first_start(world):
    """First start in an empty folder: the kit's library written and hidden, the window skinned."""
    folder = world.folder("empty")
    program = world.start_program(folder)
    dll = os.path.join(folder, "SkinH_EL.dll")
    check(os.path.isfile(dll), "SkinH_EL.dll was not written beside the program")
    with open(dll, "rb") as f:
        check(f.read(2) == b"MZ", "SkinH_EL.dll is not a program library")
    rc, out = world.probe("attrib", world.windows_path(dll))
    check(rc == 0 and int(out.strip(), 16) & 0x2, f"SkinH_EL.dll is not hidden: attributes {out.strip()}")
    check(not os.path.exists(os.path.join(folder, "key.ini")), "key.ini written at start")
    time.sleep(0.5)  # the last paint
    dump = world.dump(program)
    path = os.path.join(world.root, "window.png")
    x, y, _, _ = screenshot(world, path)
    check((x, y) == dump.client, f"the X window at {x},{y} is not the client area at {dump.client}")
    for what, (px, py), colour in SKIN_POINTS:
        got = pixel(path, px, py)
        check(all(abs(a - b) <= 3 for a, b in zip(got, colour)),
              f"{what} at {px},{py} is {got}, skin 20 gives {colour}")
    check(dump.value("按钮1") == CAPTION_STOPPED, "the button does not read 开启 at start")
    check(dump.settings() == default_settings(), "the boxes do not hold the form's initial values")
    check(world.close_program(program) == 0, "exit code not 0")
    if world.args.shot:
        shutil.copyfile(path, world.args.shot)


def expected_overview_example():
    values = default_settings()
    values.update({"热键框触发1": 65, "热键框1": 66, "热键框2": 67, "编辑框2": "100"})
    return values


def set_key_box(world, program, name, key):
    world.click_control(program, name)
    world.type_keys(key)


def set_edit_box(world, program, name, digits):
    world.click_control(program, name)
    # Not End or Home to move the caret: they are the program's global keys.
    world.type_keys(*["Delete"] * 6, *["BackSpace"] * 6, *list(digits))


def scenario_close_saves(world):
    """The player sets the boxes; the close writes exactly those bytes; the next start loads them
    back; the exit code is 0 both times."""
    folder = world.folder("run")
    program = world.start_program(folder)
    # The Overview's example, a box set and emptied again with a right click, an emptied delay
    # and a delay with a leading zero.
    set_key_box(world, program, "热键框触发1", "a")
    set_key_box(world, program, "热键框1", "b")
    set_key_box(world, program, "热键框2", "c")
    set_edit_box(world, program, "编辑框2", "100")
    set_key_box(world, program, "热键框3", "d")
    dump = world.dump(program)
    check(dump.value("热键框3") == 68 and dump.controls["热键框3"][3] == "D",
          f"热键框3 holds {dump.value('热键框3')} shown as {dump.controls['热键框3'][3]!r} after D")
    world.click_control(program, "热键框3", button=3)
    set_edit_box(world, program, "编辑框12", "")
    set_edit_box(world, program, "编辑框35", "007")
    expected = expected_overview_example()
    expected.update({"编辑框12": "", "编辑框35": "007"})
    got = world.dump(program).settings()
    check(got == expected, "the boxes do not hold what the player set: "
          + ", ".join(f"{k}={got[k]!r}" for k in got if got[k] != expected[k]))
    check(world.close_program(program) == 0, "exit code not 0 at the first close")
    with open(program.settings_path, "rb") as f:
        data = f.read()
    check(data == format_settings(expected), f"key.ini holds {data!r}, expected {format_settings(expected)!r}")

    program = world.start_program(folder)
    got = world.dump(program).settings()
    check(got == expected, "the next start did not load key.ini back: "
          + ", ".join(f"{k}={got[k]!r}" for k in got if got[k] != expected[k]))
    check(world.close_program(program) == 0, "exit code not 0 at the second close")
    with open(program.settings_path, "rb") as f:
        check(f.read() == data, "the second close changed key.ini")

    # Only the Overview's example: the 153 bytes the format gives for it.
    with open(program.settings_path, "wb") as f:
        f.write(format_settings(expected_overview_example()))
    program = world.start_program(folder)
    check(world.close_program(program) == 0, "exit code not 0 at the third close")
    with open(program.settings_path, "rb") as f:
        data = f.read()
    check(len(data) == 153 and data == format_settings(expected_overview_example()),
          f"the Overview's example saved as {len(data)} bytes: {data!r}")


def bad_inputs():
    good = format_settings(dict(expected_overview_example(), **{"编辑框35": "250", "热键框触发8": 70}))
    rng = random.Random(6)
    # 20,000 digits: far past any delay. At 200,000, Wine 8's own edit control takes over a
    # minute to take and paint the text (measured with a bare EDIT), no fault of the program's.
    huge_delay = "9" * 20000
    return [
        ("empty file", b""),
        ("LF line ends", good.replace(b"\r\n", b"\n")),
        ("missing fields and a missing line",
         b"65|66|67|0|0\r\n" + b"|".join([b"71"] * 21) + b"\r\n"),
        ("huge lines", "\r\n".join([
            "|".join(["2147483648999", "-99999999999"] + ["0"] * 9 + [huge_delay] + ["0"] * 9 + ["x"] * 5000),
            "|".join(["69"] + ["0"] * 20),
            "|".join(["0"] * 21),
            "|".join(["0"] * 10),
        ]).encode("ascii") + b"\r\n" + b"A" * 300000),
        ("random bytes", bytes(rng.randrange(256) for _ in range(6000))),
        ("random bytes in the format's shape",
         b"\r\n".join(b"|".join(bytes(rng.choice(b"0123456789 -+xq|\r\n\0\xef\xbb\xbf\x81")
                                      for _ in range(rng.randrange(6))) for _ in range(25))
                      for _ in range(5))),
    ]


def scenario_bad_settings(world):
    """Bad key.ini inputs: the program starts, the boxes show what the rules give, and the next
    close writes a well-formed file that loads back the same."""
    for n, (what, data) in enumerate(bad_inputs()):
        folder = world.folder(f"case{n}")
        with open(os.path.join(folder, "key.ini"), "wb") as f:
            f.write(data)
        program = world.start_program(folder)
        got = world.dump(program).settings()
        # The model is exact where the text has no zero byte and no code-page surprise.
        text = data.decode("cp1252", errors="replace")
        if b"\0" not in data and all(b < 0x80 for b in data):
            expected = load_model(text, default_settings())
            wrong = [k for k in expected if got[k] != expected[k]]
            check(not wrong, f"{what}: the boxes differ from what the rules give: "
                  + ", ".join(f"{k}={str(got[k])[:40]!r} not {str(expected[k])[:40]!r}" for k in wrong))
        check(world.close_program(program) == 0, f"{what}: exit code not 0")
        with open(program.settings_path, "rb") as f:
            written = f.read()
        try:
            saved = parse_well_formed(written)
        except Failure as failure:
            raise Failure(f"{what}: the close wrote a file that is not well formed: {failure}")
        keys = [name for name, kind in SETTINGS_FIELDS if kind == "key"]
        check(all(saved[k] == got[k] for k in keys), f"{what}: the saved keys differ from the boxes")
        program = world.start_program(folder)
        again = world.dump(program).settings()
        # A delay that the file gave a "|" or LF goes out without it: no field cuts the format.
        kept = {name: got[name] if kind == "key" else without_separators(got[name])
                for name, kind in SETTINGS_FIELDS}
        check(again == kept, f"{what}: the saved file did not load back the same values: "
              + ", ".join(f"{k}={again[k]!r} not {kept[k]!r}" for k in kept if again[k] != kept[k]))
        check(world.close_program(program) == 0, f"{what}: exit code not 0 at the second close")
        with open(program.settings_path, "rb") as f:
            check(f.read() == written, f"{what}: the second close wrote other bytes")
        print(f"{what}: {len(data)} bytes in, {len(written)} well-formed bytes out")


def left_through_loop(program):
    """Whether the process ended by returning from its message loop. Leaving through the loop,
    the C runtime's exit unloads the libraries, and the skin kit's hears of the process
    detaching; a process ended by TerminateProcess unloads nothing. Wine's module trace says."""
    with open(program.process.log, "rb") as f:
        return b'L"SkinH_EL.dll",PROCESS_DETACH' in f.read()


def scenario_other_name(world):
    """The fixed image name in any letter case ends itself at the close; any other name leaves
    through its message loop. Every one exits with code 0 and saves key.ini."""
    for name, through_loop in ((IMAGE_NAME, False), (IMAGE_NAME.upper(), False),
                               ("Vantrel Ver1.0.exe", True), ("vantrel-copy.exe", True)):
        folder = world.folder(name.replace(" ", "_").replace(".", "_"))
        program = world.start_program(folder, name, trace_modules=True)
        set_key_box(world, program, "热键框触发1", "e")
        check(world.close_program(program) == 0, f"{name}: exit code not 0")
        with open(program.settings_path, "rb") as f:
            saved = parse_well_formed(f.read())
        check(saved["热键框触发1"] == VK["e"], f"{name}: key.ini does not hold the E that was set")
        check(not world.pids(), f"{name}: a window is left after the close")
        check(left_through_loop(program) == through_loop,
              f"{name}: " + ("ended itself instead of leaving through its loop" if through_loop
                             else "left through its loop instead of ending itself at the close"))
        print(f"{name}: saved, exit code 0, {'through its loop' if through_loop else 'ended itself'}")


def scenario_second_copy(world):
    """Three copies named VantrelVer1.0.exe: closing one never ends another."""
    copies = [world.start_program(world.folder(f"copy{n}")) for n in range(3)]
    for index in (1, 0, 2):  # the middle one, the one first in the list, the last one
        program = copies[index]
        check(world.close_program(program) == 0, f"copy {index + 1}: exit code not 0")
        check(os.path.isfile(program.settings_path), f"copy {index + 1}: no key.ini written")
        alive = set(world.pids())
        for other in copies:
            if other.process.returncode is None:
                check(other.process.poll() is None and other.pid in alive,
                      f"closing copy {index + 1} ended copy {copies.index(other) + 1}")
    check(not world.pids(), "a window is left after every copy closed")


# ---------------------------------------------------------------- the save and what it keeps

# Without these the root that CI runs as writes into any folder, whatever its mode says.
NO_FILE_CAPABILITIES = ["setpriv", "--bounding-set=-dac_override,-dac_read_search",
                        "--inh-caps=-dac_override,-dac_read_search", "--"]


def files_in(folder):
    return sorted(os.listdir(folder))


def first_run(world, folder):
    """A start and a close: the skin kit's library is in place and key.ini holds the defaults."""
    program = world.start_program(folder)
    rc = world.close_program(program)
    check(rc == 0, f"exit code {rc}, not 0, at the first close")
    check(files_in(folder) == sorted([IMAGE_NAME, "SkinH_EL.dll", "key.ini"]),
          f"the first run left {files_in(folder)}")
    return program


def save_one_edit(world, folder, values, what, box="热键框触发1", key="a", **start):
    """A start that must load `values`, `key` set in `box` (the trigger A unless told), a close
    with exit code 0. Gives the values the close must have written."""
    program = world.start_program(folder, **start)
    got = world.dump(program).settings()
    check(got == values, f"{what}: the start did not load key.ini: "
          + ", ".join(f"{k}={str(got[k])[:40]!r}" for k in got if got[k] != values[k]))
    set_key_box(world, program, box, key)
    rc = world.close_program(program)
    check(rc == 0, f"{what}: exit code {rc}, not 0")
    return dict(values, **{box: VK[key]})


def scenario_save_unwritable_folder(world):
    """A folder that takes no new file while key.ini is writable: the close writes key.ini in
    place, whole, and leaves nothing else behind."""
    folder = world.folder("run")
    first_run(world, folder)
    ini = os.path.join(folder, "key.ini")
    os.chmod(ini, 0o666)
    os.chmod(folder, 0o555)
    try:
        if os.geteuid() == 0:
            check(shutil.which("setpriv"), "setpriv is not installed (util-linux has it)")
            # The Wine server opens, creates and renames files for its clients, so it has to
            # lack the capabilities as well: a new one, started under setpriv.
            subprocess.run(["wineserver", "-k"], env=world.env, timeout=60)
            for process in world.processes:
                process.wait(timeout=30)
            world.prober = None
            world.wrap = NO_FILE_CAPABILITIES
            subprocess.run(world.wrap + ["wineserver", "-p"], env=world.env, check=True, timeout=60)
        rc, _ = world.probe("cancreate", world.windows_path(folder))
        check(rc == 1, "a Wine process can still make a file in the folder of mode 0555")
        expected = save_one_edit(world, folder, default_settings(), "unwritable folder")
        with open(ini, "rb") as f:
            data = f.read()
        check(data == format_settings(expected),
              f"key.ini in the unwritable folder holds {data[:200]!r}, not the edit")
        check(files_in(folder) == sorted([IMAGE_NAME, "SkinH_EL.dll", "key.ini"]),
              f"the close left {files_in(folder)} in the unwritable folder")
    finally:
        os.chmod(folder, 0o755)


def scenario_save_symlink(world):
    """key.ini a symbolic link: it loads through the link, and after the close the link is still
    the same link and the file it points to holds the new bytes."""
    store = world.folder("store")
    cases = [("to a sibling folder, relative", "run1", "../store/key.ini"),
             ("to the same folder, absolute", "run2", None)]
    for what, name, link in cases:
        folder = world.folder(name)
        first_run(world, folder)
        ini = os.path.join(folder, "key.ini")
        os.remove(ini)
        if link is None:
            link = os.path.join(os.path.abspath(folder), "settings.txt")
        target = os.path.normpath(os.path.join(folder, link))
        values = dict(default_settings(), **{"编辑框1": "250", "热键框触发8": 70})
        with open(target, "wb") as f:
            f.write(format_settings(values))
        os.symlink(link, ini)
        before = files_in(os.path.dirname(target))
        expected = save_one_edit(world, folder, values, what)
        check(os.path.islink(ini) and os.readlink(ini) == link,
              f"{what}: key.ini is no longer the link to {link}")
        with open(target, "rb") as f:
            data = f.read()
        check(data == format_settings(expected), f"{what}: the link's file holds {data!r}")
        check(files_in(os.path.dirname(target)) == before,
              f"{what}: the close left {files_in(os.path.dirname(target))} beside the link's file")
        check(files_in(folder) == sorted([IMAGE_NAME, "SkinH_EL.dll", "key.ini"] + (
            ["settings.txt"] if os.path.dirname(target) == os.path.abspath(folder) else [])),
              f"{what}: the close left {files_in(folder)} beside the program")
        print(f"{what}: the link stays, its file got the edit")


def scenario_save_hidden(world):
    """A hidden system key.ini stays hidden and system after the close, with the new bytes."""
    folder = world.folder("run")
    first_run(world, folder)
    ini = os.path.join(folder, "key.ini")
    hidden_system = 0x2 | 0x4
    rc, _ = world.probe("setattrib", world.windows_path(ini), f"{hidden_system:x}")
    check(rc == 0, "could not set key.ini's attributes")
    rc, out = world.probe("attrib", world.windows_path(ini))
    check(rc == 0 and int(out.strip(), 16) & hidden_system == hidden_system,
          f"Wine does not keep the attributes here: {out.strip()}")
    expected = save_one_edit(world, folder, default_settings(), "hidden key.ini")
    with open(ini, "rb") as f:
        data = f.read()
    check(data == format_settings(expected), f"the hidden key.ini holds {data!r}")
    rc, out = world.probe("attrib", world.windows_path(ini))
    check(rc == 0 and int(out.strip(), 16) & hidden_system == hidden_system,
          f"key.ini lost its attributes at the close: {out.strip()}")
    check(files_in(folder) == sorted([IMAGE_NAME, "SkinH_EL.dll", "key.ini"]),
          f"the close left {files_in(folder)}")


def limit_file_size(limit):
    """A file-size limit for the process, standing in for a full disk. With SIGXFSZ ignored a
    write past the limit ends short instead of ending the process."""
    def apply():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    return apply


def scenario_save_cut_short(world):
    """A save that the disk cuts short leaves the old key.ini byte for byte and nothing else; the
    same save without the limit goes through."""
    folder = world.folder("run")
    first_run(world, folder)
    ini = os.path.join(folder, "key.ini")
    values = dict(default_settings(), **{"编辑框1": "9" * 3000})
    old = format_settings(values)
    with open(ini, "wb") as f:
        f.write(old)
    limit = 2048
    check(len(old) > limit + 100, "the old file must not fit the limit")
    save_one_edit(world, folder, values, "limited", preexec=limit_file_size(limit))
    with open(ini, "rb") as f:
        data = f.read()
    check(data == old, f"the cut-short save left {len(data)} bytes, not the old {len(old)}")
    check(files_in(folder) == sorted([IMAGE_NAME, "SkinH_EL.dll", "key.ini"]),
          f"the cut-short save left {files_in(folder)}")
    expected = save_one_edit(world, folder, values, "unlimited")
    with open(ini, "rb") as f:
        check(f.read() == format_settings(expected), "without the limit the edit was not saved")


# Windows path lengths of the program's folder, "Z:\..." as the program sees it, on each side of
# the limits its paths meet: its own path (the folder + 18) reaches MAX_PATH at 242, the skin
# library's (+ 13) at 247, key.ini's (+ 8) at 252; GetTempFileNameW takes a folder of at most
# MAX_PATH - 14; Wine's ReplaceFileW overran a buffer of its own at 258. 4000 is near the longest
# path Linux opens (4095 bytes): a name copied into a buffer of MAX_PATH overruns it by kilobytes.
LONG_FOLDER_LENGTHS = (236, 242, 245, 246, 247, 252, 258, 259, 260, 265, 300, 4000)


def folder_of_length(world, name, length):
    """A new folder whose Windows path is `length` characters long. A Unix name holds at most
    255 bytes, so it nests."""
    path = world.folder(name)
    rest = length - len(world.windows_path(path))
    check(rest >= 2, f"{path} is already too long for a folder of {length} characters")
    letter = "a"
    while rest > 0:
        size = rest - 1 if rest <= 256 else 200
        path = os.path.join(path, letter * size)
        rest -= size + 1
        letter = chr(ord(letter) + 1)
    os.makedirs(path)
    check(len(world.windows_path(path)) == length, f"{path} is not {length} characters long")
    return path


def files_under(top):
    return sorted(os.path.relpath(os.path.join(folder, name), top)
                  for folder, _, names in os.walk(top) for name in names)


def case_failure(what, failure):
    return str(failure) if str(failure).startswith(what) else f"{what}: {failure}"


def scenario_save_long_paths(world):
    """The program in folders whose paths reach past the limits of Windows' path calls: the first
    close writes key.ini, the next start loads it and its close saves an edit, every exit code is
    0 and no other file is left. Then key.ini a link to a file whose path is past MAX_PATH: that
    file gets the edit and the link stays the same link. Every case runs; the failures are told
    together."""
    failures = []
    for length in LONG_FOLDER_LENGTHS:
        top = world.folder(f"len{length}")
        folder = folder_of_length(world, os.path.join(f"len{length}", "run"), length)
        what = f"a folder of {length} characters"
        try:
            first_run(world, folder)
            expected = save_one_edit(world, folder, default_settings(), what)
            with open(os.path.join(folder, "key.ini"), "rb") as f:
                data = f.read()
            check(data == format_settings(expected), f"{what}: key.ini holds {data[:40]!r}..., "
                  "not the edit")
            left = files_under(top)
            mine = [os.path.relpath(os.path.join(folder, name), top)
                    for name in (IMAGE_NAME, "SkinH_EL.dll", "key.ini")]
            check(left == sorted(mine), f"{what}: the close left {[p[-40:] for p in left]}")
            print(f"{what}: the edit saved, exit codes 0, nothing else left")
        except Failure as failure:
            failures.append(case_failure(what, failure))
            print(failures[-1])

    stores = [("a folder named with 255 characters",
               os.path.join(world.folder("store255"), "s" * 255)),
              ("a folder of 300 characters", folder_of_length(world, "store300", 300))]
    for n, (where, store) in enumerate(stores):
        os.makedirs(store, exist_ok=True)
        folder = world.folder(f"link{n}")
        what = f"key.ini a link into {where}"
        try:
            first_run(world, folder)
            ini = os.path.join(folder, "key.ini")
            os.remove(ini)
            target = os.path.join(store, "settings.txt")
            values = dict(default_settings(), **{"编辑框1": "250"})
            with open(target, "wb") as f:
                f.write(format_settings(values))
            os.symlink(target, ini)
            expected = save_one_edit(world, folder, values, what)
            link = os.readlink(ini) if os.path.islink(ini) else None
            data = None
            if os.path.isfile(target):
                with open(target, "rb") as f:
                    data = f.read()
            check(link == target and data == format_settings(expected),
                  f"{what}: key.ini is " + ("the same link" if link == target else
                                            f"a link to {link[-40:]}" if link else "a plain file")
                  + ", and the link's file " + ("is gone" if data is None else "got the edit"
                                                if data == format_settings(expected) else
                                                f"holds {data[:40]!r}..."))
            check(files_in(store) == ["settings.txt"], f"{what}: the close left {files_in(store)} "
                  "beside the link's file")
            check(files_in(folder) == sorted([IMAGE_NAME, "SkinH_EL.dll", "key.ini"]),
                  f"{what}: the close left {files_in(folder)} beside the program")
            print(f"{what}: the link stays, its file got the edit")
        except Failure as failure:
            failures.append(case_failure(what, failure))
            print(failures[-1])
    check(not failures, f"{len(failures)} cases failed:\n  " + "\n  ".join(failures))


def drop_drive_z(world):
    """The world's prefix without its Z: drive, as a sandboxed prefix is. Wine runs only what a
    drive holds, so the probe goes to C:."""
    subprocess.run(["wineserver", "-k"], env=world.env, stderr=subprocess.DEVNULL, timeout=60)
    prefix = world.env["WINEPREFIX"]
    os.remove(os.path.join(prefix, "dosdevices", "z:"))
    tools = os.path.join(prefix, "drive_c", "vantrel-e2e")
    os.makedirs(tools)
    world.args = argparse.Namespace(**dict(vars(world.args),
                                           probe=shutil.copy(world.args.probe, tools)))
    check(not os.path.lexists(os.path.join(prefix, "dosdevices", "z:")), "dosdevices still has z:")
    rc, out = world.probe("attrib", "Z:\\")
    check(rc == 1, f"the probe still sees Z:\\ (attributes {out.strip()})")


def scenario_save_outside_drives(world):
    """A prefix without a Z: drive, and the program in C:\\users\\<name>\\Games, a link to a Linux
    folder outside the prefix as Wine links Desktop and Documents, so no drive holds the file
    behind key.ini: every close saves its edit, not only the first."""
    drop_drive_z(world)
    users = os.path.join(world.env["WINEPREFIX"], "drive_c", "users")
    names = [name for name in os.listdir(users) if name != "Public"]
    check(len(names) == 1, f"the prefix has users {names}, not one")
    games = os.path.join(users, names[0], "Games")
    os.symlink(world.folder("games"), games)
    folder = os.path.join(games, "run")
    os.makedirs(folder)
    rc, _ = world.probe("attrib", f"C:\\users\\{names[0]}\\Games\\run")
    check(rc == 0, "the probe does not see the Games folder on C:")
    first_run(world, folder)
    values = default_settings()
    for n, (box, key) in enumerate((("热键框触发1", "a"), ("热键框触发2", "b")), start=2):
        values = save_one_edit(world, folder, values, f"close {n}", box=box, key=key)
        with open(os.path.join(folder, "key.ini"), "rb") as f:
            data = f.read()
        check(data == format_settings(values), f"close {n} kept {data[:60]!r}..., not its edit")
        check(files_in(folder) == sorted([IMAGE_NAME, "SkinH_EL.dll", "key.ini"]),
              f"close {n} left {files_in(folder)}")
        print(f"close {n} in C:\\users\\{names[0]}\\Games\\run, with no Z: drive: the edit saved")


def paste_into(world, program, name, how):
    """The player's paste into the focused box `name`, by each way there is to paste."""
    if how == "Ctrl+V":
        world.type_keys("ctrl+v")
    elif how == "Shift+Insert":
        world.type_keys("shift+Insert")
    elif how == "context menu":
        # The edit control's own menu; P is its Paste item's access key. A P typed before the
        # menu is up would go to the box, which refuses a letter.
        def menus():
            rc, out = world.probe("visible", "#32768")
            check(rc == 0, "the probe could not count the menus")
            return int(out.strip())

        x, y = world.dump(program).center(name)
        xdotool("mousemove", "--sync", str(x), str(y))
        xdotool("click", "3")
        for up in (True, False):
            deadline = time.monotonic() + 5
            while (menus() > 0) != up:
                check(time.monotonic() < deadline, "the box's context menu did not "
                      + ("open on a right click" if up else "close on P"))
                time.sleep(0.05)
            if up:
                world.type_keys("p")
        xdotool("mousemove", "1270", "1010")
    elif how == "middle click":  # Wine's edit control pastes on it, as X programs do
        x, y = world.dump(program).center(name)
        xdotool("mousemove", "--sync", str(x), str(y))
        xdotool("click", "2")
        xdotool("mousemove", "1270", "1010")
    else:
        rc, _ = world.probe("paste", program.pid, name)
        check(rc == 0, f"the probe could not send WM_PASTE to {name} (rc {rc})")


def scenario_paste_digits(world):
    """Pastes into a delay box by every way there is: a text with a separator or a line break
    leaves the box as it was, an all-digit one goes in. Another program's WM_SETTEXT still puts
    anything in; the close saves it without its "|" and LFs, which would cut the format."""
    box, set_box, set_text = "编辑框13", "编辑框35", "1|2\r\n3\r4\n5|"
    program = world.start_program(world.folder("run"))
    rc, _ = world.probe("settext", program.pid, set_box, escape(set_text))
    check(rc == 0, f"the probe could not set the text of {set_box}")
    got = world.dump(program).value(set_box)
    check(got == set_text, f"WM_SETTEXT of {set_text!r} made {set_box} {got!r}")
    def wait_box(value, what):
        deadline = time.monotonic() + 5
        while True:
            got = world.dump(program).value(box)
            if got == value:
                return
            check(time.monotonic() < deadline, f"after {what} {box} holds {got!r}, not {value!r}")
            time.sleep(0.05)

    set_edit_box(world, program, box, "7")
    held = "7"
    for how, digits in (("Ctrl+V", "42"), ("Shift+Insert", "1"), ("context menu", "3"),
                        ("middle click", "8"), ("WM_PASTE", "5")):
        for text in ("5|6", "12\r\n", "1\r\n2", "3\r4", "8\n9", "x"):
            rc, _ = world.probe("clipboard", escape(text))
            check(rc == 0, "the probe could not put text on the clipboard")
            paste_into(world, program, box, how)
            # The probe's questions overtake the player's input: a digit typed after the paste
            # shows only once the paste has been handled.
            world.type_keys("0")
            held += "0"
            wait_box(held, f"{how} of {text!r} and a typed 0")
        # All digits: it goes in after the caret, so this way of pasting does reach the box.
        rc, _ = world.probe("clipboard", digits)
        check(rc == 0, "the probe could not put text on the clipboard")
        paste_into(world, program, box, how)
        held += digits
        wait_box(held, f"{how} of {digits!r}")
    shown = dict(default_settings(), **{box: held, set_box: set_text})
    check(world.dump(program).settings() == shown, "a paste changed another box")
    check(world.close_program(program) == 0, "exit code not 0")
    expected = dict(shown, **{set_box: without_separators(set_text)})
    with open(program.settings_path, "rb") as f:
        data = f.read()
    check(data == format_settings(expected), f"key.ini holds {data!r}, expected {format_settings(expected)!r}")
    check(parse_well_formed(data) == expected, "key.ini does not read back as the boxes held")
    print(f"{box} took {held!r} and refused every text that was not all digits, by every way of "
          f"pasting; {set_text!r} set from outside was saved as {expected[set_box]!r}")


# ---------------------------------------------------------------- what a plain write would keep

def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


def tree(path):
    """Every name under path with what it is: a file's bytes, a link's target."""
    found = {}
    for top, folders, files in os.walk(path):
        for name in folders + files:
            full = os.path.join(top, name)
            if os.path.islink(full):
                found[os.path.relpath(full, path)] = ("link", os.readlink(full))
            elif os.path.isdir(full):
                found[os.path.relpath(full, path)] = ("folder",)
            else:
                found[os.path.relpath(full, path)] = ("file", read_bytes(full))
    return found


def tree_changes(before, after):
    changes = [f"{name} appeared ({after[name][0]})" for name in after if name not in before]
    changes += [f"{name} is gone" for name in before if name not in after]
    changes += [f"{name} changed ({before[name][0]} -> {after[name][0]})" for name in before
                if name in after and before[name] != after[name]]
    return "; ".join(changes)


def scenario_save_not_a_file(world):
    """key.ini a folder with a file in it, or a link to a folder elsewhere that holds files: a
    plain write fails on a folder and moves nothing, so the close leaves it where and what it
    was, with its files, and makes no file in either place."""
    elsewhere = world.folder("elsewhere")
    for what, name in (("a folder", "run1"), ("a link to a folder", "run2")):
        folder = world.folder(name)
        first_run(world, folder)
        ini = os.path.join(folder, "key.ini")
        os.remove(ini)
        inner = ini
        if what != "a folder":
            inner = os.path.join(elsewhere, name)
            os.symlink(inner, ini)
        os.makedirs(inner)
        write_bytes(os.path.join(inner, "notes.txt"), b"the player's notes\r\n")
        write_bytes(os.path.join(inner, "key.ini"), format_settings(default_settings()))
        before = tree(folder), tree(elsewhere)
        save_one_edit(world, folder, default_settings(), what)
        for place, was, now in zip(("the program's folder", "the linked folder's folder"),
                                   before, (tree(folder), tree(elsewhere))):
            check(now == was, f"key.ini {what}: the close changed {place}: "
                  + tree_changes(was, now))
        print(f"key.ini {what}: left as it was, with its files")


FILE_SHARE = {"read": 0x1, "write": 0x2, "delete": 0x4}


def scenario_save_held_open(world):
    """Another program holds key.ini open for reading during the close. The close saves the edit
    where a plain write gets in and keeps the old bytes where a plain write is refused, measured
    on a scratch file held the same way; once the holder lets go, no file is left beside key.ini."""
    folder = world.folder("run")
    first_run(world, folder)
    ini = os.path.join(folder, "key.ini")
    scratch = os.path.join(world.folder("scratch"), "key.ini")
    values = dict(default_settings(), **{"编辑框1": "250"})
    old = format_settings(values)
    new = format_settings(dict(values, **{"热键框触发1": VK["a"]}))
    new_path = os.path.join(world.root, "new.ini")
    write_bytes(new_path, new)

    def named(data):
        return "the edit" if data == new else "the old bytes" if data == old else f"{data!r}"

    for sharing in (("read",), ("read", "write"), ("read", "write", "delete")):
        mask = f"{sum(FILE_SHARE[s] for s in sharing):x}"
        what = "shared " + "+".join(sharing)
        write_bytes(scratch, old)
        rc, out = world.probe("hold", world.windows_path(scratch), mask)
        check(rc == 0, f"{what}: the probe could not hold the scratch file open: {out.strip()}")
        rc, out = world.probe("plainwrite", world.windows_path(scratch), world.windows_path(new_path))
        world.probe("release")
        plain = read_bytes(scratch)
        check(plain in (old, new) and (rc == 0) == (plain == new),
              f"{what}: a plain write gave rc {rc} ({out.strip()}) and {named(plain)}")
        write_bytes(ini, old)
        program = world.start_program(folder)
        check(world.dump(program).settings() == values, f"{what}: the start did not load key.ini")
        set_key_box(world, program, "热键框触发1", "a")
        rc, out = world.probe("hold", world.windows_path(ini), mask)
        check(rc == 0, f"{what}: the probe could not hold key.ini open: {out.strip()}")
        try:
            check(world.close_program(program) == 0, f"{what}: exit code not 0")
            data = read_bytes(ini)
        finally:
            world.probe("release")
        check(data == plain, f"{what}: the close left {named(data)} in key.ini, a plain write "
              f"gives {named(plain)}")
        check(read_bytes(ini) == data, f"{what}: key.ini changed as the holder let go")
        check(files_in(folder) == sorted([IMAGE_NAME, "SkinH_EL.dll", "key.ini"]),
              f"{what}: once the holder let go the close had left {files_in(folder)}")
        print(f"held open {what}: a plain write gives {named(plain)}, and so does the close")


def mount_tmpfs(path, size):
    """A tmpfs of its own at path; the reason when this machine does not let the test mount one."""
    if os.geteuid() != 0:
        return "mounting a tmpfs needs root"
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", path],
                            capture_output=True, text=True, timeout=30)
    return f"mount -t tmpfs failed: {' '.join(result.stderr.split())}" if result.returncode else None


def unmount(path):
    if subprocess.run(["umount", path], capture_output=True, timeout=30).returncode:
        # A process of the scenario still has a file open there; the world ends it afterwards.
        subprocess.run(["umount", "-l", path], capture_output=True, timeout=30)


@contextlib.contextmanager
def small_disk(world, name, size):
    path = world.folder(name)
    why = mount_tmpfs(path, size)
    if why:
        raise Skip(why)
    try:
        yield path
    finally:
        unmount(path)


def fill(path):
    """Appends to path until its file system has not a byte left."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_APPEND)
    try:
        for chunk in (65536, 4096, 1):
            try:
                while os.write(fd, b"\0" * chunk):
                    pass
            except OSError as error:
                if error.errno != errno.ENOSPC:
                    raise
    finally:
        os.close(fd)
    check(os.statvfs(path).f_bavail == 0, f"{os.statvfs(path).f_bavail} blocks free after filling")


def scenario_save_full_disk(world):
    """key.ini on a disk with no byte free. A plain write frees the old bytes first, so an edit
    that makes the file no longer is saved, and no file is left; a longer edit keeps the old
    key.ini whole, where a plain write cuts it short. What a plain write gives is measured on a
    copy of key.ini on the same full disk."""
    with small_disk(world, "disk", "1m") as disk:
        folder = os.path.join(disk, "run")
        os.makedirs(folder)
        first_run(world, folder)
        ini = os.path.join(folder, "key.ini")
        scratch, filler = os.path.join(disk, "plain.ini"), os.path.join(disk, "filler")
        new_path = os.path.join(world.root, "new.ini")
        page = os.statvfs(disk).f_frsize
        unpadded = len(format_settings(dict(default_settings(), **{"编辑框1": ""})))
        cases = [("150 bytes, the same length", {"热键框触发1": VK["b"]}),
                 ("9 KB, the same length", {"热键框触发1": VK["b"], "编辑框1": "9" * 9000}),
                 ("two pages, one byte longer", {"编辑框1": "9" * (2 * page - unpadded)})]
        for what, changed in cases:
            values = dict(default_settings(), **changed)
            old = format_settings(values)
            new = format_settings(dict(values, **{"热键框触发1": VK["a"]}))
            for path in (filler, scratch):
                if os.path.exists(path):
                    os.remove(path)
            write_bytes(ini, old)
            write_bytes(scratch, old)
            write_bytes(new_path, new)
            fill(filler)
            rc, out = world.probe("plainwrite", world.windows_path(scratch), world.windows_path(new_path))
            plain = read_bytes(scratch)
            check((plain == new) == (len(new) <= len(old)),
                  f"{what}: a plain write on the full disk gave rc {rc} ({out.strip()}) and "
                  f"{len(plain)} bytes; the disk is not as full as the case needs")
            fill(filler)
            expected = save_one_edit(world, folder, values, what)
            data = read_bytes(ini)
            want = format_settings(expected) if plain == new else old
            check(data == want, f"{what}: the close left {len(data)} bytes in key.ini "
                  f"({'the old ones' if data == old else 'the edit' if data == new else 'damaged'}), "
                  f"not {'the edit' if plain == new else 'the old bytes'}")
            check(files_in(folder) == sorted([IMAGE_NAME, "SkinH_EL.dll", "key.ini"]),
                  f"{what}: the close left {files_in(folder)}")
            print(f"full disk, {what}: a plain write "
                  + ("saves the edit, so does the close" if plain == new else
                     f"leaves {len(plain)} bytes of {len(new)}; the close keeps the old ones"))


@contextlib.contextmanager
def other_file_system(world):
    """A folder on another file system than the program's: a tmpfs of its own, else /dev/shm."""
    path = world.folder("other")
    why = mount_tmpfs(path, "1m")
    if why:
        print(f"{why}: /dev/shm stands in")
        path = tempfile.mkdtemp(prefix="vantrel-e2e-", dir="/dev/shm")
    try:
        check(os.stat(path).st_dev != os.stat(world.root).st_dev,
              f"{path} is on the file system of {world.root}")
        yield path
    finally:
        if why:
            shutil.rmtree(path, ignore_errors=True)
        else:
            unmount(path)


def scenario_save_link_elsewhere(world):
    """key.ini a link to a file on another file system: that file gets the edit, the link stays,
    and no file is left in either folder. A link whose file is missing: the close makes the file
    it names with the saved bytes, as a plain write does, and key.ini stays that link."""
    store = world.folder("store")
    with other_file_system(world) as other:
        cases = [("to a file on another file system", "run1", os.path.join(other, "key.ini"), True),
                 ("dangling, to a sibling folder", "run2", "../store/missing.ini", False),
                 ("dangling, onto another file system", "run3", os.path.join(other, "missing.ini"),
                  False)]
        for what, name, link, present in cases:
            folder = world.folder(name)
            first_run(world, folder)
            ini = os.path.join(folder, "key.ini")
            os.remove(ini)
            target = os.path.normpath(os.path.join(folder, link))
            values = default_settings()
            if present:
                values["编辑框1"] = "250"
                write_bytes(target, format_settings(values))
            os.symlink(link, ini)
            before = files_in(os.path.dirname(target))
            expected = save_one_edit(world, folder, values, what)
            check(os.path.islink(ini) and os.readlink(ini) == link,
                  f"{what}: key.ini is no longer the link to {link}"
                  + ("" if os.path.islink(ini) else f" but a {'folder' if os.path.isdir(ini) else 'file'}"))
            check(os.path.isfile(target) and read_bytes(target) == format_settings(expected),
                  f"{what}: the link's file " + (f"holds {read_bytes(target)[:80]!r}"
                                                 if os.path.isfile(target) else "is missing"))
            check(files_in(os.path.dirname(target)) == sorted(set(before) | {os.path.basename(target)}),
                  f"{what}: the close left {files_in(os.path.dirname(target))} beside the link's file")
            check(files_in(folder) == sorted([IMAGE_NAME, "SkinH_EL.dll", "key.ini"]),
                  f"{what}: the close left {files_in(folder)} beside the program")
            print(f"key.ini a link {what}: the link stays, its file got the edit")


def scenario_screenshot(world):
    """The skinned window with a combo and a repeat row set, for the README."""
    values = expected_overview_example()
    values.update({"热键框触发4": VK["d"], "编辑框31": "200"})
    program = start_with_settings(world, values)
    time.sleep(0.8)
    check(world.args.shot, "screenshot needs --shot PATH")
    screenshot(world, world.args.shot)
    world.close_program(program)
    print(f"saved {world.args.shot}")


SCENARIOS = {name[len("scenario_"):]: fn for name, fn in globals().items() if name.startswith("scenario_")}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--exe", required=True)
    parser.add_argument("--target", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--shot", help="save the skinned window here (first_start, screenshot)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--budget", type=int, default=150, help="seconds before the scenario fails")
    args = parser.parse_args()
    for name in ("exe", "target", "probe", "shot"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    for tool in ("wine", "wineserver", "xdotool", "import", "convert"):
        if not shutil.which(tool):
            print(f"FAIL: {tool} is not installed (setup.sh installs it)")
            return 1
    if not os.environ.get("DISPLAY"):
        print("FAIL: no X display; run the tests through test.sh, which starts one")
        return 1

    def out_of_time(signum, frame):
        raise Failure(f"the scenario took longer than {args.budget} s")

    signal.signal(signal.SIGALRM, out_of_time)
    signal.signal(signal.SIGTERM, out_of_time)  # CTest's timeout: still clean up
    started = time.monotonic()
    world = None
    try:
        signal.alarm(args.budget)
        world = World(args, args.scenario)
        SCENARIOS[args.scenario](world)
        signal.alarm(0)
    except Failure as failure:
        print(f"FAIL: {args.scenario}: {failure}")
        return 1
    except Skip as why:
        print(f"SKIP: {args.scenario}: {why}")
        return SKIP_CODE
    finally:
        signal.alarm(0)
        if world:
            world.close()
    print(f"PASS: {args.scenario} in {time.monotonic() - started:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
