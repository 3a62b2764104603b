#!/usr/bin/env bash
# The window at scale: starts the real program under Xvfb (its own display and session bus, no
# update check), lets it add N small photos, PDFs and MP3s through the bridge (in folders of at
# most 2000, one add operation each) and prints, per N:
#   first_card_ms       the first card on screen (pending or read), from the first add
#   first_inspected_ms  the first inspected card
#   all_cards_ms        all N cards inspected and on screen
#   max_frame_gap_ms    the longest time between two frames while they came (responsiveness)
#   dialog_open_ms / dialog_close_ms    the shortcuts dialog ("?" / Esc) with the list full
#   confirm_open_ms     the "Remove all" confirmation with the list full
#   first_push_ms, push_js_max_ms, push_js_total_ms   when the first list push reached the page,
#                       and the script time its list pushes took (longest, all, and how many)
#   peak RSS (VmHWM) of quietfile and of its WebKitWebProcess
# Timings come from a probe script that the window runs only when QUIETFILE_BENCH is set.
#
#   bench/window.sh [--binary build/quietfile] [N ...]     (default N: 200 2000 10000)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
binary=$here/build/quietfile
counts=()
while [ $# -gt 0 ]; do
  case $1 in
    --binary) binary=$2; shift 2 ;;
    *) counts+=("$1"); shift ;;
  esac
done
[ ${#counts[@]} -gt 0 ] || counts=(200 2000 10000)
command -v Xvfb >/dev/null || { echo "window.sh: Xvfb is not installed (scripts/install-deps.sh)" >&2; exit 1; }
work=$(mktemp -d /tmp/qf-window-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$binary" "$work" "$here" "${counts[@]}" <<'PY'
import os, shutil, signal, subprocess, sys, time

binary, work, here, counts = sys.argv[1], sys.argv[2], sys.argv[3], [int(c) for c in sys.argv[4:]]
# The window test's fixtures and its display and bus start-up.
sys.path.insert(0, os.path.join(here, "tests", "e2e"))
from window_e2e import build_jpeg, build_mp3, build_pdf, start_session_bus, start_xvfb

# --- seeds: a JPEG with an author in EXIF, a PDF with document information, a tagged MP3
def seed_jpeg(path):
    if not build_jpeg(path, work, "testsrc=s=320x240"):
        sys.exit("window.sh: ffmpeg could not make the JPEG seed")

seeds = os.path.join(work, "seeds")
os.makedirs(seeds)
kinds = [("jpg", seed_jpeg), ("pdf", build_pdf), ("mp3", build_mp3)]
for ext, make in kinds:
    make(os.path.join(seeds, "seed." + ext))

def folder_of(n):
    root = os.path.join(work, "n%d" % n)
    for i in range(n):
        part = os.path.join(root, "part%02d" % (i // 2000))
        os.makedirs(part, exist_ok=True)
        ext = kinds[i % 3][0]
        shutil.copyfile(os.path.join(seeds, "seed." + ext), os.path.join(part, "file%05d.%s" % (i, ext)))
    return root

# --- processes
def descendants(pid):
    kids, out = {}, []
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                ppid = int(open("/proc/%s/stat" % d).read().rsplit(")", 1)[1].split()[1])
                kids.setdefault(ppid, []).append(int(d))
            except Exception:
                pass
    stack = [pid]
    while stack:
        for k in kids.get(stack.pop(), []):
            out.append(k)
            stack.append(k)
    return out

def hwm(pid):
    try:
        for line in open("/proc/%d/status" % pid):
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) // 1024
    except Exception:
        pass
    return 0

def comm(pid):
    try:
        return open("/proc/%d/comm" % pid).read().strip()
    except Exception:
        return ""

def run(n):
    root = folder_of(n)
    xvfb, display = start_xvfb()
    home = os.path.join(work, "home%d" % n)
    os.makedirs(home)
    env = dict(os.environ, DISPLAY=display, HOME=home, APPDATA=os.path.join(home, "cfg"),
               XDG_RUNTIME_DIR=home, LANG="C", LC_ALL="C", LANGUAGE="", QUIETFILE_UPDATE_CHECK="off",
               QUIETFILE_BENCH=root, QUIETFILE_BENCH_FILES=str(n), NO_AT_BRIDGE="1")
    bus, env["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus(env)
    app = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    os.set_blocking(app.stdout.fileno(), False)
    got, peak_app, peak_web, buf = {}, 0, 0, ""
    deadline = time.time() + 60 + n / 50
    while time.time() < deadline and "done" not in got and app.poll() is None:
        time.sleep(0.1)
        peak_app = max(peak_app, hwm(app.pid))
        for p in descendants(app.pid):
            if comm(p).startswith("WebKitWebProces"):
                peak_web = max(peak_web, hwm(p))
        try:
            buf += app.stdout.read() or ""
        except Exception:
            pass
        *lines, buf = buf.split("\n")
        for line in lines:
            at = line.find("qf-bench ")
            if at >= 0:
                k, _, v = line[at + 9:].strip().partition(" ")
                got[k] = v.split()[0] if v else ""
    for proc in (app, bus, xvfb):
        proc.send_signal(signal.SIGTERM)
    for proc in (app, bus, xvfb):
        try:
            proc.wait(5)
        except Exception:
            proc.kill()
    shutil.rmtree(root, ignore_errors=True)
    return got, peak_app, peak_web

cols = ["first_card_ms", "first_inspected_ms", "all_cards_ms", "max_frame_gap_ms", "dialog_open_ms",
        "dialog_close_ms", "confirm_open_ms", "first_push_ms", "push_js_max_ms", "push_js_total_ms"]
print("%6s " % "N" + " ".join("%18s" % c for c in cols) + " %12s %12s" % ("quietfile_MB", "webproc_MB"), flush=True)
for n in counts:
    got, a, w = run(n)
    print("%6d " % n + " ".join("%18s" % got.get(c, "-") for c in cols) + " %12d %12d" % (a, w), flush=True)
PY
