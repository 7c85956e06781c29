#!/usr/bin/env python3
"""The end-to-end benchmark: the real VantrelVer1.0.exe under Wine, measured at a target window
in one run beside bare programs that do the same jobs, and printed as one table with each
figure beside its target. Run it through bench/e2e/run.sh (an X display and a Wine prefix).

    bench.py --build BUILD_DIR [--presses 50]
"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import harness  # noqa: E402
from harness import VK, Failure, check, default_settings, now_us, settled, start_with_settings  # noqa: E402

STEP_KEYS = [66, 67, 69, 70, 71, 72, 73, 74, 75, 76]  # B C E F G H I J K L
STEP_NAMES = ["b", "c", "e", "f", "g", "h", "i", "j", "k", "l"]
DELAYS = [0, 0, 20, 50, 100, 200, 10, 150, 30, 75]  # 编辑框1 (before step 1) to 编辑框10


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wineserver_pid(prefix):
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/comm") as f:
                if not f.read().startswith("wineserver"):
                    continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if f"WINEPREFIX={prefix}".encode() in f.read().split(b"\0"):
                    return int(entry)
        except OSError:
            pass
    raise Failure("no Wine server of this run's prefix")


def cpu_share(pids, seconds=10.0):
    before = [cpu_seconds(p) for p in pids]
    t0 = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - t0
    return [(cpu_seconds(p) - b) / elapsed * 100 for p, b in zip(pids, before)]


def trigger_latency(world, bare, presses):
    values = default_settings()
    values.update({"热键框触发1": VK["a"], "热键框1": VK["b"]})
    program = start_with_settings(world, values, "latency")
    target = world.start_target()
    poller = world.wine([bare, "poll", str(VK["a"]), str(VK["c"])], log_name="poller")
    world.focus_target(target)
    world.press("Home")
    world.wait_caption(program, harness.CAPTION_STARTED)
    time.sleep(0.5)
    ours, theirs = [], []
    for _ in range(presses):
        t = now_us()
        world.press("a")

        def both():
            keys = target.keys(t)
            a = [e for e in keys if e["player"] and e["vk"] == VK["a"] and e["kind"] == "down"]
            b = [e for e in keys if e["vk"] == VK["b"] and e["kind"] == "down"]
            c = [e for e in keys if e["vk"] == VK["c"] and e["kind"] == "down"]
            return (a[0], b[0], c[0]) if a and b and c else None

        a, b, c = target.wait(both, 5, "the program's B and the poller's C after A")
        ours.append((b["t"] - a["t"]) / 1000)
        theirs.append((c["t"] - a["t"]) / 1000)
        settled(target, quiet_ms=150)
    rc, out = world.probe("memory", program.pid)
    peak = int(out.split()[0]) if rc == 0 else None
    with open(f"/proc/{program.process.pid}/status") as f:
        hwm = next((line.split()[1] for line in f if line.startswith("VmHWM:")), None)
    poller.kill()
    world.press("Home")
    world.wait_caption(program, harness.CAPTION_STOPPED)
    world.close_program(program)
    return ours, theirs, peak, int(hwm) * 1024 if hwm else None, target


def gap_errors(events, delays_after):
    """Per wait: (gap at the target minus the schedule's gap) / waits in that gap. A press holds
    50 ms (one wait); from a key-up to the next key-down come 50 ms and the step's delay, which
    is a second wait when it is above 0."""
    errors = []
    for i in range(len(events) - 1):
        gap = (events[i + 1]["t"] - events[i]["t"]) / 1000
        if events[i]["kind"] == "down":
            due, waits = 50, 1
        else:
            delay = delays_after[i // 2]
            due, waits = 50 + max(delay, 0), 1 + (delay > 0)
        errors.append((gap - due) / waits)
    return errors


def schedule_error(world, bare, target, runs=5):
    values = default_settings()
    values["热键框触发1"] = VK["a"]
    for k in range(10):
        values[f"热键框{k + 1}"] = STEP_KEYS[k]
        values[f"编辑框{k + 1}"] = str(DELAYS[k])
    program = start_with_settings(world, values, "schedule")
    world.focus_target(target)
    world.press("Home")
    world.wait_caption(program, harness.CAPTION_STARTED)
    delays_after = DELAYS[1:] + [0]  # the delay that follows step k
    ours, theirs, xdo = [], [], []
    for _ in range(runs):
        t = now_us()
        world.press("a")
        target.wait(lambda: len([e for e in target.keys(t) if e["vk"] in STEP_KEYS]) >= 20, 10,
                    "the 10-step combo")
        settled(target, quiet_ms=300)
        ours += gap_errors([e for e in target.keys(t) if e["vk"] in STEP_KEYS], delays_after)
    world.press("Home")
    world.wait_caption(program, harness.CAPTION_STOPPED)
    world.close_program(program)
    world.focus_target(target)

    bare_argv = [bare, "combo", "300"]
    for k in range(10):
        bare_argv += [str(STEP_KEYS[k]), str(delays_after[k])]
    for _ in range(runs):
        t = now_us()
        process = world.wine(bare_argv, log_name="bare-combo")
        check(process.wait(timeout=30) == 0, "the bare combo failed")
        settled(target, quiet_ms=300)
        theirs += gap_errors([e for e in target.keys(t) if e["vk"] in STEP_KEYS], delays_after)

    for _ in range(runs):
        t = now_us()
        harness.xdotool("key", "--delay", "100", *STEP_NAMES)
        settled(target, quiet_ms=300)
        downs = [e for e in target.keys(t) if e["vk"] in STEP_KEYS and e["kind"] == "down"]
        xdo += [(downs[i + 1]["t"] - downs[i]["t"]) / 1000 - 100 for i in range(len(downs) - 1)]
    return ours, theirs, xdo


def repeat_period(world, target, interval=200):
    """Held, the row fires again from each repeated key-down of the X server, nested, so its
    own period shows only once nothing re-fires it: Stop (a click, which leaves the X server's
    repeat of the held key going) while it runs, then the release. The row then goes on by the
    pressed mark of its own key-down, which no poll takes any more, until the next Start."""
    values = default_settings()
    values.update({"热键框触发4": VK["d"], "编辑框31": str(interval)})
    program = start_with_settings(world, values, "repeat")
    world.focus_target(target)
    world.press("Home")
    world.wait_caption(program, harness.CAPTION_STARTED)
    world.key_down("d")
    time.sleep(1.2)
    world.click_control(program, "按钮1")
    world.focus_target(target)
    time.sleep(0.5)
    world.key_up("d")
    check(world.caption(program) == harness.CAPTION_STOPPED, "the click did not stop the tool")
    time.sleep(0.5)
    t = now_us()
    time.sleep(3.5)
    downs = [e for e in target.keys(t) if e["vk"] == VK["d"] and e["kind"] == "down" and not e["player"]]
    world.press("Home")  # armed again, the poll takes the marks and the row ends
    settled(target, quiet_ms=800)
    world.press("Home")
    world.wait_caption(program, harness.CAPTION_STOPPED)
    world.close_program(program)
    return [(downs[i + 1]["t"] - downs[i]["t"]) / 1000 for i in range(len(downs) - 1)]


def idle_cpu(world, bare, target):
    values = default_settings()
    for k, vk in enumerate(range(112, 120), start=1):  # F1 to F8
        values[f"热键框触发{k}"] = vk
    program = start_with_settings(world, values, "idle")
    world.focus_target(target)  # Home typed into the window would land in a hot-key box
    world.press("Home")
    world.wait_caption(program, harness.CAPTION_STARTED)
    time.sleep(1)
    server = wineserver_pid(world.env["WINEPREFIX"])
    ours = cpu_share([program.process.pid, server])
    world.press("Home")
    world.wait_caption(program, harness.CAPTION_STOPPED)
    world.close_program(program)
    bare_shares = []
    for argv in (["timer"], ["poll", "112", "113"] + [str(vk) for vk in (35, 36, 114, 115, 116, 117, 118, 119)],
                 ["timer", "window"]):
        process = world.wine([bare] + argv, log_name="bare-idle")
        time.sleep(1)
        bare_shares.append(cpu_share([process.pid, server]))
        process.kill()
        process.wait(timeout=10)
    return ours, bare_shares[0], bare_shares[1], bare_shares[2]


def start_up(world, runs=5):
    times = []
    for n in range(runs):
        folder = world.folder(f"start{n}")
        exe = os.path.join(folder, harness.IMAGE_NAME)
        subprocess.run(["cp", world.args.exe, exe], check=True)
        before = set(world.pids())
        t0 = time.monotonic()
        process = world.wine([exe], cwd=folder, log_name="start")
        program = None
        while True:
            new = [pid for pid in world.pids() if pid not in before]
            if new:
                program = harness.Program(process, new[0], folder, harness.IMAGE_NAME)
                if world.state(program).visible:
                    break
            check(time.monotonic() - t0 < 30, "no window within 30 s")
        times.append((time.monotonic() - t0) * 1000)
        world.close_program(program)
    return times


def start_up_of_target(world, runs=5):
    """The same measure for the tests' target window: what any window costs Wine to show."""
    def shown():
        return int(world.probe("visible", "VantrelKeyTarget")[1].strip() or 0)

    times = []
    for _ in range(runs):
        before = shown()
        t0 = time.monotonic()
        process = world.wine([world.args.target, world.windows_path(os.path.join(world.root, "t.log"))],
                             log_name="start-target")
        while shown() <= before:
            check(time.monotonic() - t0 < 30, "no target window within 30 s")
        times.append((time.monotonic() - t0) * 1000)
        process.kill()
        process.wait(timeout=10)
        while shown() > before:
            check(time.monotonic() - t0 < 60, "the killed target's window stays")
            time.sleep(0.05)
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--presses", type=int, default=50)
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    args = argparse.Namespace(exe=f"{build}/app/VantrelVer1.0.exe",
                              target=f"{build}/tests/e2e/keylog_target.exe",
                              probe=f"{build}/tests/e2e/e2e_probe.exe", keep=False, shot=None)
    bare = f"{build}/bench/e2e/bare_bench.exe"
    def out_of_time(signum, frame):
        raise Failure("the benchmark took longer than 15 minutes")

    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(900)
    world = harness.World(args, "bench")
    try:
        world.probe("list")  # Wine running before anything is timed
        starts = start_up(world)
        lat_ours, lat_bare, peak, hwm, target = trigger_latency(world, bare, options.presses)
        sched_ours, sched_bare, sched_xdo = schedule_error(world, bare, target)
        periods = repeat_period(world, target)
        cpu_ours, cpu_bare, cpu_poller, cpu_windowed = idle_cpu(world, bare, target)
        target_start = start_up_of_target(world)
    except Failure as failure:
        print(f"FAIL: {failure}")
        return 1
    finally:
        signal.alarm(0)
        world.close()

    def row(what, figure, target_text, ok=None):
        mark = "" if ok is None else ("  ok" if ok else "  MISSED")
        print(f"{what:<44} {figure:<34} {target_text}{mark}")

    def stats(values):
        return f"median {statistics.median(values):6.2f}, max {max(values):6.2f}"

    med = statistics.median
    print(f"Measured {time.strftime('%Y-%m-%d %H:%M')} under {subprocess.run(['wine', '--version'], capture_output=True, text=True).stdout.strip()} in Xvfb\n")
    row("figure", "measured", "target")
    row("-" * 44, "-" * 34, "-" * 30)
    paired = [a - b for a, b in zip(lat_ours, lat_bare)]
    row(f"trigger latency, ms ({len(lat_ours)} presses)",
        f"{med(lat_ours):.1f} / {percentile(lat_ours, 95):.1f} / {max(lat_ours):.1f}",
        "no worse than the bare poller")
    row("  bare 10 ms GetAsyncKeyState poller, ms",
        f"{med(lat_bare):.1f} / {percentile(lat_bare, 95):.1f} / {max(lat_bare):.1f}", "(median / p95 / max)")
    row("  program minus poller, same press, ms", f"median {med(paired):+.1f}",
        "<= 0 within the 50 ms cache's noise", med(paired) <= 5)
    row(f"10-step combo, error per wait, ms ({len(sched_ours)} gaps)", stats(sched_ours),
        f"median <= bare + 0.2, max <= 3",
        med(sched_ours) <= med(sched_bare) + 0.2 and max(abs(e) for e in sched_ours) <= 3)
    row("  bare waitable timer, same schedule, ms", stats(sched_bare), "")
    row("  xdotool key --delay 100, gap error, ms", stats(sched_xdo), "(issue: 0.96 median, 1.8 max)")
    if periods:
        # Three waits per repetition (the press's two and the interval), each allowed the
        # bare timer's overshoot plus the 0.2 ms the engine may add.
        allowed = 300 + 3 * (max(med(sched_bare), 0) + 0.2)
        row(f"auto-repeat period, ms ({len(periods)} periods)", stats(periods),
            f"200 + 100, 3 waits: <= {allowed:.1f}", 300 <= med(periods) <= allowed)
    else:
        row("auto-repeat period", "no presses after Stop", "interval 200 + 100 = 300", False)
    row("idle CPU, 8 triggers armed, % of a core", f"{cpu_ours[0]:.2f} (server {cpu_ours[1]:.2f})",
        f"<= 1.2 x bare = {1.2 * cpu_bare[0]:.2f}", cpu_ours[0] <= 1.2 * cpu_bare[0] + 0.1)
    row("  bare 10 ms timer process, % of a core", f"{cpu_bare[0]:.2f} (server {cpu_bare[1]:.2f})",
        "(the /proc tick is 10 ms: +-0.1 %)")
    row("  bare poller reading 10 keys, % of a core", f"{cpu_poller[0]:.2f} (server {cpu_poller[1]:.2f})",
        "(what the 10 key reads cost)")
    row("  bare 10 ms timer with a window, % of a core", f"{cpu_windowed[0]:.2f} (server {cpu_windowed[1]:.2f})",
        "(what a shown window costs)")
    row(f"start-up to a visible window, ms ({len(starts)} starts)",
        f"median {med(starts):.0f}, max {max(starts):.0f}", "<= 300, Wine running", med(starts) <= 300)
    row("  the tests' bare target window, ms", f"median {med(target_start):.0f}, max {max(target_start):.0f}",
        "(what Wine takes for any window)")
    row("peak working set", f"{peak / 2**20:.1f} MiB" if peak else "n/a",
        f"(Linux peak RSS of the process {hwm / 2**20:.1f} MiB)" if hwm else "")
    row("VantrelVer1.0.exe", f"{os.path.getsize(args.exe):,} bytes", "")
    return 0


if __name__ == "__main__":
    sys.exit(main())
