#!/usr/bin/python3
"""Drives the real program's window under Xvfb.

Files reach the window through a real drag and drop (a GTK drag source in this process, the
pointer moved through the XTest extension), the page is read and pressed through the
accessibility tree (AT-SPI), and the window is saved as a PNG.

Stages: "inspect" drops the fixtures, waits for their inspected cards and removes one through its
Remove button; "paste" also pastes a file copied to the clipboard with Ctrl+V; "scrub" also
presses a card's Scrub button and waits for the clean copy; "inplace" does so with "Replace
original" on and checks that the card and the headline switch to the replaced file's findings.
Exit code 77 means skipped.
"""
import argparse
import ctypes
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77


def log(*a):
    print("e2e:", *a, flush=True)


# ---------------------------------------------------------------- fixtures

def build_mp3(path):
    def frame(fid, text):
        body = b"\x00" + text.encode("latin-1")
        return fid.encode() + struct.pack(">I", len(body)) + b"\x00\x00" + body
    frames = frame("TPE1", "Jane Example") + frame("TIT2", "Field recording")
    size = len(frames)
    syncsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    audio = (b"\xff\xfb\x90\x00" + b"\x00" * 413) * 4
    with open(path, "wb") as f:
        f.write(b"ID3\x03\x00\x00" + syncsafe + frames + audio)


def build_pdf(path):
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        b"<< /Author (Jane Example) /Creator (Example Writer 3.1) /Title (Quarterly plan) >>",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R /Info 4 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def build_jpeg(path, workdir, picture="color=c=0x3366cc:s=32x24"):
    """A JPEG of ffmpeg's lavfi source `picture` with an author in EXIF; False without ffmpeg."""
    plain = os.path.join(workdir, "plain.jpg")
    if not shutil.which("ffmpeg"):
        return False
    r = subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", picture,
                        "-frames:v", "1", plain], capture_output=True)
    if r.returncode != 0:
        return False
    data = open(plain, "rb").read()
    # EXIF with one IFD0 entry: Artist.
    artist = b"Jane Example\x00"
    ifd = struct.pack("<H", 1) + struct.pack("<HHII", 0x013B, 2, len(artist), 8 + 2 + 12 + 4) + struct.pack("<I", 0)
    tiff = b"II*\x00" + struct.pack("<I", 8) + ifd + artist
    app1 = b"Exif\x00\x00" + tiff
    seg = b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1
    with open(path, "wb") as f:
        f.write(data[:2] + seg + data[2:])
    return True


def build_fixtures(folder, workdir):
    os.makedirs(folder)
    with open(os.path.join(folder, "notes.txt"), "w") as f:
        f.write("not a supported type\n")
    build_mp3(os.path.join(folder, "field recording.mp3"))
    build_pdf(os.path.join(folder, "plan.pdf"))
    build_jpeg(os.path.join(folder, "holiday.jpg"), workdir)
    return sorted(os.path.join(folder, n) for n in os.listdir(folder))


def engine_view(binary, paths, env):
    """What the engine itself reports for each fixture, keyed by file name."""
    r = subprocess.run([binary, "inspect", "--json", *paths], capture_output=True, text=True, env=env)
    try:
        return {rec["name"]: rec for rec in json.loads(r.stdout)}
    except Exception:
        sys.exit(f"e2e: 'quietfile inspect --json' gave no JSON: {r.stdout!r} {r.stderr!r}")


# ---------------------------------------------------------------- display and buses

def start_xvfb():
    if not shutil.which("Xvfb"):
        log("SKIPPED: Xvfb is not installed")
        sys.exit(SKIP)
    rfd, wfd = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                            pass_fds=(wfd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(wfd)
    number = b""
    deadline = time.time() + 20
    while not number.endswith(b"\n") and time.time() < deadline:
        chunk = os.read(rfd, 16)
        if not chunk:
            break
        number += chunk
    os.close(rfd)
    if not number.strip():
        proc.kill()
        log("SKIPPED: Xvfb did not start")
        sys.exit(SKIP)
    return proc, ":" + number.decode().strip()


def start_session_bus(env):
    proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=env)
    address = proc.stdout.readline().decode().strip()
    if not address:
        sys.exit("e2e: dbus-daemon gave no address")
    return proc, address


# ---------------------------------------------------------------- the test

class Driver:
    def __init__(self, display):
        os.environ["NO_AT_BRIDGE"] = "1"  # this process must not answer its own accessibility queries
        import gi
        gi.require_version("Gtk", "3.0")
        gi.require_version("Gdk", "3.0")
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, Gdk, GLib, Gtk
        self.Atspi, self.Gdk, self.GLib, self.Gtk = Atspi, Gdk, GLib, Gtk
        Gtk.init([])
        self.x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                    ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            sys.exit("e2e: cannot open the display for XTest")

    def pump(self, seconds):
        end = time.time() + seconds
        while time.time() < end:
            while self.Gtk.events_pending():
                self.Gtk.main_iteration_do(False)
            time.sleep(0.01)

    def pointer(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, int(x), int(y), 0)
        self.x11.XFlush(self.dpy)

    def button(self, down):
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 1 if down else 0, 0)
        self.x11.XFlush(self.dpy)

    def keys(self, *keysyms):
        codes = [self.x11.XKeysymToKeycode(self.dpy, k) for k in keysyms]
        for c in codes:
            self.xtst.XTestFakeKeyEvent(self.dpy, c, 1, 0)
            self.x11.XFlush(self.dpy)
            self.pump(0.05)
        for c in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.dpy, c, 0, 0)
            self.x11.XFlush(self.dpy)
            self.pump(0.05)

    def copy_files(self, paths):
        """Puts files on the clipboard the way file managers do."""
        Gtk, Gdk = self.Gtk, self.Gdk
        uris = [self.GLib.filename_to_uri(p, None) for p in paths]
        copied = Gdk.Atom.intern("x-special/gnome-copied-files", False)
        uri_list = Gdk.Atom.intern("text/uri-list", False)
        self.clipboard_served = []
        owner = Gtk.Invisible()
        self._clipboard_owner = owner  # kept alive while it owns the clipboard

        def get(widget, data, info, time_):
            self.clipboard_served.append(info)
            if info == 0:
                data.set(copied, 8, ("copy\n" + "\n".join(uris)).encode())
            else:
                data.set_uris(uris)
        owner.connect("selection-get", get)
        if not Gtk.selection_owner_set(owner, Gdk.SELECTION_CLIPBOARD, Gdk.CURRENT_TIME):
            sys.exit("e2e: could not take the clipboard")
        Gtk.selection_add_target(owner, Gdk.SELECTION_CLIPBOARD, copied, 0)
        Gtk.selection_add_target(owner, Gdk.SELECTION_CLIPBOARD, uri_list, 1)

    # --- accessibility tree
    def app_frame(self):
        desk = self.Atspi.get_desktop(0)
        for i in range(desk.get_child_count()):
            app = desk.get_child_at_index(i)
            try:
                if app is None or app.get_name() != "quietfile":
                    continue
                for j in range(app.get_child_count()):
                    frame = app.get_child_at_index(j)
                    if frame is not None and frame.get_name() == "Quietfile":
                        return frame
            except Exception:
                continue
        return None

    def nodes(self, root):
        out, stack = [], [(root, 0)]
        while stack:
            node, depth = stack.pop()
            if node is None or depth > 60:
                continue
            try:
                out.append((node.get_role_name(), node.get_name() or "", node))
                for i in range(node.get_child_count() - 1, -1, -1):
                    stack.append((node.get_child_at_index(i), depth + 1))
            except Exception:
                continue
        return out

    def page_text(self, root):
        parts = []
        for role, name, node in self.nodes(root):
            parts.append(name)
            try:
                text = node.get_text_iface() if hasattr(node, "get_text_iface") else None
                if text is not None:
                    parts.append(text.get_text(0, text.get_character_count()))
            except Exception:
                pass
        return "\n".join(parts)

    def wait_for(self, what, fn, timeout):
        end = time.time() + timeout
        while time.time() < end:
            value = fn()
            if value:
                return value
            self.pump(0.25)
        sys.exit(f"e2e: timed out waiting for {what}")

    # --- the drop
    def drag_files(self, paths, target_xy):
        Gtk, Gdk = self.Gtk, self.Gdk
        uris = [self.GLib.filename_to_uri(p, None) for p in paths]
        win = Gtk.Window(title="drag source")
        win.set_default_size(160, 160)
        win.move(1300, 60)
        box = Gtk.EventBox()
        box.add(Gtk.Label(label="files"))
        win.add(box)
        box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
        box.drag_source_add_uri_targets()
        served = []

        def on_get(widget, context, data, info, time_):
            data.set_uris(uris)
            served.append(True)
        box.connect("drag-data-get", on_get)
        win.show_all()
        self.pump(1.0)
        ok, ox, oy = win.get_window().get_origin()[0:3] if len(win.get_window().get_origin()) == 3 else (1, 1300, 60)
        sx, sy = ox + 80, oy + 80
        self.pointer(sx, sy)
        self.pump(0.3)
        self.button(True)
        self.pump(0.2)
        tx, ty = target_xy
        steps = 30
        for i in range(1, steps + 1):
            self.pointer(sx + (tx - sx) * i / steps, sy + (ty - sy) * i / steps)
            self.pump(0.04)
        for dx in (3, -3, 0):
            self.pointer(tx + dx, ty)
            self.pump(0.15)
        self.button(False)
        self.pump(1.0)
        win.destroy()
        self.pump(0.2)
        return bool(served)

    def screenshot(self, frame, path):
        root = self.Gdk.get_default_root_window()
        try:
            ext = frame.get_extents(self.Atspi.CoordType.SCREEN)
            x, y, w, h = max(ext.x, 0), max(ext.y, 0), ext.width, ext.height
        except Exception:
            x, y, w, h = 0, 0, 1000, 760
        if w <= 0 or h <= 0:
            x, y, w, h = 0, 0, 1000, 760
        pb = self.Gdk.pixbuf_get_from_window(root, x, y, w, h)
        if pb is None:
            sys.exit("e2e: could not read the screen")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        pb.savev(path, "png", [], [])
        log("screenshot", path, f"{w}x{h}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--stage", choices=["inspect", "paste", "scrub", "inplace"], required=True)
    ap.add_argument("--artifacts", required=True)
    ap.add_argument("--scrub-ops-pending", action="store_true",
                    help="the build's bridge answers scrub calls with its stand-in")
    args = ap.parse_args()

    if args.stage in ("scrub", "inplace") and args.scrub_ops_pending:
        log("SKIPPED: this build's bridge has no scrub operation yet")
        sys.exit(SKIP)

    work = tempfile.mkdtemp(prefix="qf-e2e-")
    procs = []
    try:
        files = build_fixtures(os.path.join(work, "files"), work)
        # No update check: a test never reaches past this machine.
        env = dict(os.environ, QUIETFILE_UPDATE_CHECK="off", LANG="C", LC_ALL="C", LANGUAGE="", APPDATA=os.path.join(work, "config"),
                   HOME=work, XDG_RUNTIME_DIR=work)
        env.pop("NO_AT_BRIDGE", None)
        view = engine_view(args.binary, files, env)
        if args.stage == "inplace":
            # Saved preferences the window starts with: replace the originals; no update check.
            os.makedirs(os.path.join(env["APPDATA"], "Quietfile"))
            with open(os.path.join(env["APPDATA"], "Quietfile", "prefs.json"), "w") as f:
                json.dump({"in_place": True, "update_check_enabled": False}, f)
        cleanable = [p for p in files
                     if view.get(os.path.basename(p), {}).get("scrubbable")
                     and view[os.path.basename(p)].get("sensitiveCount", 0) > 0]
        if args.stage in ("scrub", "inplace") and not cleanable:
            log("SKIPPED: the engine cleans none of the fixture types in this build")
            sys.exit(SKIP)

        xvfb, display = start_xvfb()
        procs.append(xvfb)
        env["DISPLAY"] = display
        bus, address = start_session_bus(env)
        procs.append(bus)
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ.update(DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=address)
        a11y = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(a11y)
        time.sleep(0.5)

        app = subprocess.Popen([args.binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        procs.append(app)
        d = Driver(display)
        frame = d.wait_for("the Quietfile window", d.app_frame, 60)
        # The page has booted when its strings are in place and the empty list is drawn.
        d.pump(2.0)
        if app.poll() is not None:
            sys.exit(f"e2e: quietfile exited early: {app.stdout.read().decode(errors='replace')}")

        ext = frame.get_extents(d.Atspi.CoordType.SCREEN)
        if (ext.width, ext.height) != (1000, 760):
            sys.exit(f"e2e: the window opened at {ext.width}x{ext.height}, not 1000x760")
        target = (ext.x + ext.width // 2, ext.y + ext.height // 2)
        if not d.drag_files(files, target):
            sys.exit("e2e: the drag source was never asked for its files")

        unreadable = view["notes.txt"]["message"]
        def inspected():
            text = d.page_text(frame)
            if unreadable not in text:
                return False
            names = {n for r, n, _ in d.nodes(frame) if r == "push button"}
            return all(("Scrub " + os.path.basename(p)) in names for p in cleanable)
        d.wait_for("the inspected cards", inspected, 60)
        log("cards inspected:", ", ".join(os.path.basename(p) for p in files))
        d.pump(0.5)
        d.screenshot(frame, os.path.join(args.artifacts, f"window-{args.stage}.png"))

        # A call from the page: its Remove button goes through the bridge and the list comes back without the row.
        removers = [n for r, label, n in d.nodes(frame) if r == "push button" and label == "Remove notes.txt"]
        if not removers:
            sys.exit("e2e: no Remove button for notes.txt")
        removers[0].get_action_iface().do_action(0)
        d.wait_for("the removed card to go",
                   lambda: not any(label == "Remove notes.txt" or label == "notes.txt" for r, label, n in d.nodes(frame)),
                   30)
        log("card removed through the bridge: notes.txt")

        if args.stage == "paste":
            # Files copied in a file manager, pasted with Ctrl+V: the page asks the bridge, the bridge
            # reads the clipboard through the window.
            pasted = os.path.join(work, "clip", "pasted note.txt")
            os.makedirs(os.path.dirname(pasted))
            with open(pasted, "w") as f:
                f.write("pasted\n")
            d.copy_files([pasted])
            d.pointer(ext.x + 20, ext.y + ext.height - 20)
            d.pump(0.2)
            d.button(True)
            d.button(False)
            d.pump(0.3)
            d.keys(0xFFE3, 0x0076)  # Control_L, v
            d.wait_for("the pasted card",
                       lambda: any(label == "Remove pasted note.txt" for r, label, n in d.nodes(frame)), 30)
            if not d.clipboard_served:
                sys.exit("e2e: the clipboard was never read")
            log("card added from the clipboard: pasted note.txt")

        if args.stage == "scrub":
            target_file = cleanable[0]
            name = os.path.basename(target_file)
            buttons = [n for r, label, n in d.nodes(frame) if r == "push button" and label == "Scrub " + name]
            if not buttons:
                sys.exit(f"e2e: no Scrub button for {name}")
            action = buttons[0].get_action_iface()
            action.do_action(0)
            stem, ext_ = os.path.splitext(name)
            clean = os.path.join(os.path.dirname(target_file), f"{stem} (scrubbed){ext_}")
            d.wait_for(f"the clean copy {clean}", lambda: os.path.exists(clean), 30)
            again = json.loads(subprocess.run([args.binary, "inspect", "--json", clean], capture_output=True,
                                              text=True, env=env).stdout)[0]
            if again.get("sensitiveCount", 0) != 0:
                sys.exit(f"e2e: the clean copy still carries sensitive fields: {again}")
            d.pump(1.0)
            d.screenshot(frame, os.path.join(args.artifacts, "window-scrubbed.png"))
            log("clean copy written:", clean)

        if args.stage == "inplace":
            target_file = cleanable[0]
            name = os.path.basename(target_file)
            headline = re.compile(r"(\d+) of (\d+) files ")
            before = headline.search(d.page_text(frame))
            if not before:
                sys.exit(f"e2e: no headline counting the files: {d.page_text(frame)!r}")
            buttons = [n for r, label, n in d.nodes(frame) if r == "push button" and label == "Scrub " + name]
            if not buttons:
                sys.exit(f"e2e: no Scrub button for {name}")
            buttons[0].get_action_iface().do_action(0)
            stem, ext_ = os.path.splitext(name)
            backup = os.path.join(os.path.dirname(target_file), f"{stem} (original){ext_}")
            d.wait_for(f"the backup {backup}", lambda: os.path.exists(backup), 30)
            again = json.loads(subprocess.run([args.binary, "inspect", "--json", target_file], capture_output=True,
                                              text=True, env=env).stdout)[0]
            if again.get("sensitiveCount", 0) != 0:
                sys.exit(f"e2e: the replaced file still carries sensitive fields: {again}")
            # The card and the headline follow the replaced file, not the findings it had.
            want = f"{int(before.group(1)) - 1} of {before.group(2)} files "

            def refreshed():
                text = d.page_text(frame)
                return want in text and "Cleaned — " in text and ("Scrub " + name) not in text
            d.wait_for(f"the headline to read {want!r}", refreshed, 30)
            d.screenshot(frame, os.path.join(args.artifacts, "window-inplace.png"))
            log("in-place clean refreshed the card and the headline:", before.group(0).strip(), "->", want.strip())

        if app.poll() is not None:
            sys.exit("e2e: quietfile exited during the test")
        log("PASS")
    finally:
        for p in reversed(procs):
            try:
                p.send_signal(signal.SIGTERM)
                p.wait(timeout=5)
            except Exception:
                p.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
