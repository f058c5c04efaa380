#!/usr/bin/env python3
"""wine_bench.py: the Windows build under Wine as a user meets it, whole processes.

    bench/wine_bench.py BUILD-WINDOWS/bin FOLDER [--make N] [--runs K] [--screenshot PNG]

FOLDER holds a directory (quintara.dbx, and quintara.upd for the update's refill); --make N
makes one there first: N stations of distinct callsigns in random order, and an update file of
10,000, half of them stored callsigns with a new name, half new ones. Run it on a
display with a window manager (the Makefile's way: xvfb-run with openbox), with WINEPREFIX set.
One Wine server serves every run, started first, as a user's session has one.

Rows:
  quintara.exe, start to idle: from the start of the process until it is idle with the list
      filled: it has read the directory through and closed it, and then neither it, the Wine
      server nor the X server used processor time for 300 ms. The time is that of the last
      processor time used.
  dbxtool.exe list: the same lines written to a file, start to exit.
  program_wine_bench.exe: the refills after a save, a deletion and an update, timed inside the
      program's own process (its rows are printed as it prints them).
"""
import ctypes
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

QUIET = 0.3  # seconds without processor time: idle
TICK = os.sysconf("SC_CLK_TCK")
IN_CLOSE_NOWRITE = 0x10


def ticks(pid):
    """Processor time the process has used so far, in clock ticks; None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError):
        return None


def pids_named(name):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                words = f.read().split(b"\0")
        except OSError:
            continue
        if any(w.endswith(name.encode()) for w in words if w):
            found.append(int(entry))
    return found


def own_servers():
    """The Wine server of WINEPREFIX and the X server of DISPLAY: the machine may run others."""
    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    info = os.stat(prefix)
    server_folder = f"server-{info.st_dev:x}-{info.st_ino:x}"
    display = os.environ.get("DISPLAY", "")
    found = []
    for pid in pids_named("wineserver") + pids_named("wineserver64"):
        try:
            if os.readlink(f"/proc/{pid}/cwd").endswith(server_folder):
                found.append(pid)
        except OSError:
            pass
    for pid in pids_named("Xvfb"):
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            if display.encode() in f.read().split(b"\0"):
                found.append(pid)
    return sorted(set(found))


def watch_closes(folder):
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
    libc.inotify_add_watch(fd, folder.encode(), IN_CLOSE_NOWRITE)
    return fd


def closed(fd, name):
    """Whether `name` was closed after reading since the last call."""
    seen = False
    while select.select([fd], [], [], 0)[0]:
        data = os.read(fd, 4096)
        at = 0
        while at < len(data):
            _, _, _, length = struct.unpack_from("iIII", data, at)
            event_name = data[at + 16: at + 16 + length].rstrip(b"\0").decode(errors="replace")
            seen |= event_name == name
            at += 16 + length
    return seen


def start_to_idle(exe, folder, others, screenshot=None):
    fd = watch_closes(folder)
    began = time.monotonic()
    process = subprocess.Popen(["wine", exe], cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    listed = False
    while not listed and time.monotonic() - began < 1200:
        listed = closed(fd, "quintara.dbx")
        time.sleep(0.005)
    os.close(fd)
    program = [p for p in pids_named("quintara.exe") if p != process.pid] or [process.pid]
    watched = program + others
    last = [ticks(p) for p in watched]
    last_busy = time.monotonic()
    while time.monotonic() - last_busy < QUIET:
        time.sleep(0.002)
        now = [ticks(p) for p in watched]
        if now != last:
            last, last_busy = now, time.monotonic()
    elapsed = last_busy - began
    if screenshot:
        subprocess.run(["scrot", "-o", screenshot], check=False)
    process.send_signal(signal.SIGTERM)
    subprocess.run(["wine", "taskkill", "/f", "/im", "quintara.exe"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    process.wait()
    return elapsed


def timed(words, folder):
    began = time.monotonic()
    subprocess.run(words, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.monotonic() - began


FIELDS = (12, 35, 33, 11, 65, 7, 41, 5, 9, 25, 65, 65, 65)  # the record's fields, 438 bytes


def record(call, name):
    values = [call, "", name] + [""] * 10
    return b"".join(v.encode("cp1252")[:size - 1].ljust(size, b"\0") for v, size in zip(values, FIELDS))


def callsign(n):
    prefixes = ("DL", "DK", "DJ", "DO", "DC", "OE", "HB9", "K", "W", "N", "G", "M", "VE", "PA", "F", "I")
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    n, suffix = divmod(n, 26 ** 3)
    return (prefixes[n % len(prefixes)] + str(n // len(prefixes) % 10) + letters[suffix // 676]
            + letters[suffix // 26 % 26] + letters[suffix % 26] + ("" if n < 10 * len(prefixes) else str(n // 160)))


def make(folder, stations):
    import random
    rng = random.Random(735)
    numbers = list(range(stations))
    rng.shuffle(numbers)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "quintara.dbx"), "wb") as out:
        for i in numbers:
            out.write(record(callsign(i), f"Station {i}"))
    with open(os.path.join(folder, "quintara.upd"), "wb") as out:
        for k in range(5000):
            out.write(record(callsign(rng.randrange(stations)), f"Updated {k}"))
            out.write(record(callsign(stations + k), f"New {k}"))


def median(values):
    return sorted(values)[len(values) // 2]


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        print(__doc__)
        return 2
    bin_folder, folder = os.path.abspath(args[0]), os.path.abspath(args[1])
    runs = int(args[args.index("--runs") + 1]) if "--runs" in args else 5
    screenshot = args[args.index("--screenshot") + 1] if "--screenshot" in args else None
    if "--make" in args:
        make(folder, int(args[args.index("--make") + 1]))
    os.environ.setdefault("WINEDEBUG", "-all")
    if os.environ.get("WINEPREFIX"):
        os.makedirs(os.environ["WINEPREFIX"], exist_ok=True)
    subprocess.run(["wineserver", "-p"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineboot", "--init"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    others = own_servers()
    stations = os.path.getsize(os.path.join(folder, "quintara.dbx")) // 438
    print(f"{stations} stations, medians of {runs} runs", flush=True)
    try:
        measure(bin_folder, folder, runs, others, screenshot)
    finally:
        subprocess.run(["wineserver", "-k"], check=False)
    return 0


def measure(bin_folder, folder, runs, others, screenshot):
    starts = [start_to_idle(os.path.join(bin_folder, "quintara.exe"), folder, others,
                            screenshot if run == 0 else None) for run in range(runs)]
    print(f"{'quintara.exe, start to idle':32} {median(starts):8.2f} s   (runs: "
          + ", ".join(f"{s:.2f}" for s in starts) + ")", flush=True)
    dbxtool = os.path.join(bin_folder, "dbxtool.exe")
    lists = [timed(["sh", "-c", f"wine '{dbxtool}' list > /dev/null"], folder) for _ in range(runs)]
    print(f"{'dbxtool.exe list':32} {median(lists):8.2f} s", flush=True)
    refills = os.path.join(bin_folder, "program_wine_bench.exe")
    if os.path.exists(refills):
        with tempfile.TemporaryDirectory() as work:
            for name in ("quintara.dbx", "quintara.upd"):
                if os.path.exists(os.path.join(folder, name)):
                    shutil.copy(os.path.join(folder, name), work)
            subprocess.run(["wine", refills, str(runs)], cwd=work, check=False)


if __name__ == "__main__":
    sys.exit(main())
