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
# With --real, the folder holds real files of every supported type instead: photos (12 MP JPEG and
# PNG from the photo tests' generator, 12 MP HEIC, one 40 MP JPEG, GIF, TIFF), PDFs (one of tens
# of MB), Office packages, MP3/AAC (one of about 50 MB) and a 50 MB movie, made by bench/gen/ and
# ffmpeg, then the small ones linked again until there are N. Each N is run by the command line
# (inspect, then scrub into a fresh folder) and by the window (all cards read, then Scrub all) in
# the same run, and the table gives their times, the window's over the command line's, the peak
# memory of the command line, of quietfile and of its web process, quietfile's memory 3 s after
# the batch, and its peak once all cards were read (read_MB: what the reads alone took).
#
# With --by-kind, each kind of those real files is also run alone, N copies of one file (a folder
# of only 12 MP HEICs, only PNGs, ...), so that the memory goal is seen to hold whatever the mix.
#
#   bench/window.sh [--binary build/quietfile] [--real] [--by-kind] [N ...]
#                   (default N: 200 2000 10000; with --real: 2000; with --by-kind: 500)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
binary=$here/build/quietfile
counts=()
real=0
while [ $# -gt 0 ]; do
  case $1 in
    --binary) binary=$2; shift 2 ;;
    --real) real=1; shift ;;
    --by-kind) real=2; shift ;;
    *) counts+=("$1"); shift ;;
  esac
done
if [ ${#counts[@]} -eq 0 ]; then
  case $real in 1) counts=(2000) ;; 2) counts=(500) ;; *) counts=(200 2000 10000) ;; esac
fi
command -v Xvfb >/dev/null || { echo "window.sh: Xvfb is not installed (scripts/install-deps.sh)" >&2; exit 1; }
work=$(mktemp -d /tmp/qf-window-bench.XXXXXX)
# QF_BENCH_KEEP=1 leaves the generated files in place for a look afterwards.
[ "${QF_BENCH_KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT

python3 - "$binary" "$work" "$here" "$real" "${counts[@]}" <<'PY'
import json, os, shutil, signal, subprocess, sys, tempfile, time

binary, work, here, real, by_kind = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4] != "0", sys.argv[4] == "2"
counts = [int(c) for c in sys.argv[5:]]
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

# --- real files: generated once, then linked into a folder of n
BIG = 8 << 20  # files above this appear once; the smaller ones are linked again to reach n
PHOTOS = {".jpg", ".jpeg", ".png", ".gif", ".tif", ".tiff", ".heic", ".heif"}
DOCUMENTS = {".pdf", ".docx", ".xlsx", ".pptx"}

def ffmpeg_picture(path, source):
    r = subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source, "-frames:v", "1", path],
                       capture_output=True)
    if r.returncode != 0:
        sys.exit("window.sh: ffmpeg could not make " + os.path.basename(path))

def generated():
    gen = os.path.join(work, "gen")
    if os.path.isdir(gen):
        return gen
    for name, env in [("photos", {"QF_BENCH_JPEGS": "6", "QF_BENCH_PNGS": "2"}), ("heif", {"QF_BENCH_HEIFS": "2"}),
                      ("mp4", {}), ("pdf", {}), ("office", {}), ("id3", {})]:
        d = os.path.join(gen, name)
        os.makedirs(d)
        subprocess.run(["bash", os.path.join(here, "bench", "gen", name + ".sh"), d], check=True, cwd=here,
                       env=dict(os.environ, **env), stdout=subprocess.DEVNULL)
    extra = os.path.join(gen, "extra")
    os.makedirs(extra)
    if not build_jpeg(os.path.join(extra, "large 40mp.jpg"), work, "testsrc2=s=7296x5472"):
        sys.exit("window.sh: ffmpeg could not make the 40 MP photo")
    ffmpeg_picture(os.path.join(extra, "small.gif"), "testsrc2=s=640x480")
    ffmpeg_picture(os.path.join(extra, "scan.tiff"), "testsrc2=s=1600x1200")
    return gen

def real_folder(n):
    gen = generated()
    files = []
    for d, dirs, names in os.walk(gen):
        dirs[:] = sorted(x for x in dirs if not x.startswith("."))
        files += [os.path.join(d, x) for x in sorted(names) if not x.startswith(".")]
    big = [f for f in files if os.path.getsize(f) > BIG]
    small = [f for f in files if os.path.getsize(f) <= BIG]
    root = os.path.join(work, "real%d" % n)
    folder = os.path.join(root, "files")
    # The small files are taken in turn by kind (photos, documents, audio and video), so that
    # photos are as common as in a camera folder rather than as rare as the generators make them.
    kinds = {}
    for f in small:
        ext = os.path.splitext(f)[1].lower()
        kind = "photo" if ext in PHOTOS else "document" if ext in DOCUMENTS else "media"
        kinds.setdefault(kind, []).append(f)
    turns = [kinds[k] for k in sorted(kinds)]
    picked = (big + small)[:n]
    i = 0
    while len(picked) < n:
        group = turns[i % len(turns)]
        picked.append(group[(i // len(turns)) % len(group)])
        i += 1
    for k, src in enumerate(picked):
        part = os.path.join(folder, "part%02d" % (k // 500))
        os.makedirs(part, exist_ok=True)
        stem, ext = os.path.splitext(os.path.basename(src))
        os.link(src, os.path.join(part, "%05d %s%s" % (k, stem, ext)))
    mb = sum(os.path.getsize(f) for f in picked) >> 20
    return root, folder, mb

# A folder of n links to one file for each extension of the real folder: its largest small file.
def kind_folders(n):
    gen = generated()
    best = {}
    for d, dirs, names in os.walk(gen):
        for x in names:
            f = os.path.join(d, x)
            ext = os.path.splitext(x)[1].lower()
            size = os.path.getsize(f)
            if ext and size <= BIG and (ext not in best or size > os.path.getsize(best[ext])):
                best[ext] = f
    for ext in sorted(best):
        root = os.path.join(work, "kind" + ext)
        folder = os.path.join(root, "files")
        os.makedirs(folder)
        for k in range(n):
            os.link(best[ext], os.path.join(folder, "%05d%s" % (k, ext)))
        yield ext, root, folder, (os.path.getsize(best[ext]) * n) >> 20

def timed_cli(args):
    """Seconds, peak MiB and the records (ok, all) of one command-line run."""
    stats = os.path.join(work, "time.txt")
    t = time.time()
    r = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", stats, binary] + args, stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL)
    took = time.time() - t
    try:
        records = json.loads(r.stdout)
    except ValueError:
        records = []
    ok = sum(1 for x in records if isinstance(x, dict) and x.get("ok"))
    return took, int(open(stats).read().split()[-1]) // 1024, ok, len(records)

def rss(pid):
    try:
        for line in open("/proc/%d/status" % pid):
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) // 1024
    except Exception:
        pass
    return 0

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

def run(n, root=None, scrub=False):
    root = root or folder_of(n)
    xvfb, display = start_xvfb()
    # One home per run, so that the same N can be measured again in one go.
    home = tempfile.mkdtemp(prefix="home%d." % n, dir=work)
    env = dict(os.environ, DISPLAY=display, HOME=home, APPDATA=os.path.join(home, "cfg"),
               XDG_RUNTIME_DIR=home, LANG="C", LC_ALL="C", LANGUAGE="", QUIETFILE_UPDATE_CHECK="off",
               QUIETFILE_BENCH=root, QUIETFILE_BENCH_FILES=str(n), NO_AT_BRIDGE="1",
               QUIETFILE_BENCH_SCRUB="1" if scrub else "0")
    bus, env["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus(env)
    app = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    os.set_blocking(app.stdout.fileno(), False)
    got, peak_app, peak_web, buf, after, read_peak = {}, 0, 0, "", 0, 0
    deadline = time.time() + 60 + n / 50 + (600 if scrub else 0)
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
                if k == "all_cards_ms":
                    read_peak = hwm(app.pid)
                if k == "done":
                    after = rss(app.pid)
    for proc in (app, bus, xvfb):
        proc.send_signal(signal.SIGTERM)
    for proc in (app, bus, xvfb):
        try:
            proc.wait(5)
        except Exception:
            proc.kill()
    shutil.rmtree(root, ignore_errors=True)
    got["read_MB"] = str(read_peak)
    return got, peak_app, peak_web, after

def real_runs():
    print("%10s %6s %9s %7s %9s %6s %9s %7s %9s %6s %12s %12s %12s %8s" % (
        "N", "MB", "cli_read_s", "cli_MB", "win_read_s", "ratio", "cli_scrub_s", "cli_MB", "win_scrub_s", "ratio",
        "quietfile_MB", "webproc_MB", "after_MB", "read_MB"), flush=True)
    def runs():
        for n in counts:
            if by_kind:
                for ext, root, folder, mb in kind_folders(n):
                    yield "%d %s" % (n, ext), root, folder, mb
            else:
                yield (str(n),) + real_folder(n)
    for label, root, folder, mb in runs():
        n = int(label.split()[0])
        ti, mi, read_ok, read_all = timed_cli(["inspect", "--json", folder])
        out = os.path.join(work, "cli-out")
        os.makedirs(out)
        ts, ms, clean_ok, clean_all = timed_cli(["scrub", "--json", "--out-dir", out, folder])
        print("  command line: %d of %d read, %d of %d cleaned" % (read_ok, read_all, clean_ok, clean_all), flush=True)
        shutil.rmtree(out, ignore_errors=True)
        got, a, w, after = run(n, root, scrub=True)
        wr = int(got.get("all_cards_ms", "0") or 0) / 1000.0
        ws = int(got.get("scrub_all_ms", "0") or 0) / 1000.0
        ratio = lambda x, y: "%.2f" % (x / y) if x and y else "-"
        print("%10s %6d %9.2f %7d %9.2f %6s %9.2f %7d %9.2f %6s %12d %12d %12d %8s" % (
            label, mb, ti, mi, wr, ratio(wr, ti), ts, ms, ws, ratio(ws, ts), a, w, after, got["read_MB"]), flush=True)

if real:
    real_runs()
    sys.exit(0)

cols = ["first_card_ms", "first_inspected_ms", "all_cards_ms", "max_frame_gap_ms", "dialog_open_ms",
        "dialog_close_ms", "confirm_open_ms", "first_push_ms", "push_js_max_ms", "push_js_total_ms"]
print("%6s " % "N" + " ".join("%18s" % c for c in cols) + " %12s %12s" % ("quietfile_MB", "webproc_MB"), flush=True)
for n in counts:
    got, a, w, _ = run(n)
    print("%6d " % n + " ".join("%18s" % got.get(c, "-") for c in cols) + " %12d %12d" % (a, w), flush=True)
PY
