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

python3 - "$binary" "$work" "${counts[@]}" <<'PY'
import os, shutil, signal, struct, subprocess, sys, time

binary, work, counts = sys.argv[1], sys.argv[2], [int(c) for c in sys.argv[3:]]

# --- seeds: a JPEG with an author in EXIF, a PDF with document information, a tagged MP3
def seed_mp3(path):
    def frame(fid, text):
        body = b"\x00" + text.encode("latin-1")
        return fid.encode() + struct.pack(">I", len(body)) + b"\x00\x00" + body
    frames = frame("TPE1", "Jane Example") + frame("TIT2", "Field recording")
    n = len(frames)
    size = bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])
    with open(path, "wb") as f:
        f.write(b"ID3\x03\x00\x00" + size + frames + (b"\xff\xfb\x90\x00" + b"\x00" * 413) * 4)

def seed_pdf(path):
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
            b"<< /Author (Jane Example) /Creator (Example Writer 3.1) /Title (Quarterly plan) >>"]
    out, offsets = bytearray(b"%PDF-1.4\n"), []
    for i, body in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R /Info 4 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    open(path, "wb").write(out)

def seed_jpeg(path):
    plain = os.path.join(work, "plain.jpg")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=320x240",
                    "-frames:v", "1", plain], check=True)
    data = open(plain, "rb").read()
    artist = b"Jane Example\x00"
    ifd = struct.pack("<H", 1) + struct.pack("<HHII", 0x013B, 2, len(artist), 26) + struct.pack("<I", 0)
    app1 = b"Exif\x00\x00" + b"II*\x00" + struct.pack("<I", 8) + ifd + artist
    open(path, "wb").write(data[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + data[2:])

seeds = os.path.join(work, "seeds")
os.makedirs(seeds)
kinds = [("jpg", seed_jpeg), ("pdf", seed_pdf), ("mp3", seed_mp3)]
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
    rfd, wfd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                            pass_fds=(wfd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(wfd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(rfd, 16)
        if not chunk:
            break
        number += chunk
    os.close(rfd)
    home = os.path.join(work, "home%d" % n)
    os.makedirs(home)
    env = dict(os.environ, DISPLAY=":" + number.decode().strip(), HOME=home, APPDATA=os.path.join(home, "cfg"),
               XDG_RUNTIME_DIR=home, LANG="C", LC_ALL="C", LANGUAGE="", QUIETFILE_UPDATE_CHECK="off",
               QUIETFILE_BENCH=root, QUIETFILE_BENCH_FILES=str(n), NO_AT_BRIDGE="1")
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, env=env)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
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
