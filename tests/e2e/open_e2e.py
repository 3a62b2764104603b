#!/usr/bin/python3
"""The window opened with files, as a file manager's "Open with" does, and the one-window rule.

The real program starts under Xvfb with a folder on its command line and must list its supported
files; a second launch with a relative path, from another working folder, must hand that file
to the first window and exit; a third launch without arguments must only raise the window. Each
run has its own session bus, so a Quietfile the user has open is never involved. Exit code 77
means skipped.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_e2e as w  # noqa: E402


def main():
    import argparse
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="qf-open-e2e-")
    procs = []
    try:
        folder = os.path.join(work, "files")
        files = w.build_fixtures(folder, work)
        other = os.path.join(work, "other")
        os.makedirs(other)
        w.build_pdf(os.path.join(other, "later.pdf"))

        # No update check: a test never reaches past this machine.
        env = dict(os.environ, QUIETFILE_UPDATE_CHECK="off", LANG="C", LC_ALL="C", LANGUAGE="", APPDATA=os.path.join(work, "config"),
                   HOME=work, XDG_RUNTIME_DIR=work)
        env.pop("NO_AT_BRIDGE", None)
        view = w.engine_view(args.binary, files, env)
        supported = [p for p in files if view[os.path.basename(p)].get("category") != "unknown"]

        xvfb, display = w.start_xvfb()
        procs.append(xvfb)
        env["DISPLAY"] = display
        bus, address = w.start_session_bus(env)
        procs.append(bus)
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ.update(DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=address)
        a11y = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(a11y)
        time.sleep(0.5)

        first = subprocess.Popen([args.binary, folder], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        procs.append(first)
        d = w.Driver(display)
        frame = d.wait_for("the Quietfile window", d.app_frame, 60)

        # A card has a Scrub button when its file carries something, else a Remove button.
        names = {os.path.basename(p) for p in files} | {"later.pdf"}

        def cards():
            buttons = {label for r, label, n in d.nodes(frame) if r == "push button"}
            return {n for n in names if "Scrub " + n in buttons or "Remove " + n in buttons}
        want = {os.path.basename(p) for p in supported}
        d.wait_for("the cards of the folder named on the command line", lambda: want <= cards(), 60)
        if "notes.txt" in cards():
            sys.exit("e2e: the folder walk listed an unsupported file")
        w.log("opened from the command line:", ", ".join(sorted(cards())))

        def launch(argv, cwd):
            start = time.time()
            try:
                r = subprocess.run([args.binary, *argv], env=env, cwd=cwd, capture_output=True, text=True, timeout=30)
            except subprocess.TimeoutExpired:
                sys.exit(f"e2e: a second launch with {argv} did not exit: it opened a window of its own")
            if r.returncode != 0:
                sys.exit(f"e2e: a second launch with {argv} exited {r.returncode}: {r.stdout!r} {r.stderr!r}")
            return time.time() - start

        took = launch(["later.pdf"], other)
        d.wait_for("the file handed over by the second launch", lambda: "later.pdf" in cards(), 30)
        w.log(f"second launch handed later.pdf to the window and exited after {took:.1f} s")
        if not want <= cards():
            sys.exit("e2e: the handed-over file replaced the listed ones")

        took = launch([], work)
        d.pump(1.0)
        if first.poll() is not None:
            sys.exit(f"e2e: the first window exited: {first.stdout.read().decode(errors='replace')}")
        instances = 0
        desk = d.Atspi.get_desktop(0)
        for i in range(desk.get_child_count()):
            app = desk.get_child_at_index(i)
            try:
                if app is not None and app.get_name() == "quietfile":
                    instances += 1
            except Exception:
                continue
        if instances != 1:
            sys.exit(f"e2e: {instances} Quietfile processes on the accessibility bus, not one")
        w.log(f"a launch without files raised the window and exited after {took:.1f} s")
        w.log("PASS")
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
