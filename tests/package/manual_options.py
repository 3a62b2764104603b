#!/usr/bin/python3
"""The manual page and the program's own help agree: every option that `--help`,
`inspect --help` or `scrub --help` prints is described in the manual, and the manual names no
option that the help does not know."""
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w\\-])--?[A-Za-z][A-Za-z0-9-]*")


def help_options(binary):
    found = {}
    for args in ([], ["inspect"], ["scrub"]):
        r = subprocess.run([binary, *args, "--help"], capture_output=True, text=True,
                           env={"LANG": "C", "PATH": "/usr/bin:/bin"})
        if r.returncode != 0 or not r.stdout.startswith("usage: quietfile"):
            sys.exit(f"'{' '.join(['quietfile', *args, '--help'])}' failed ({r.returncode}): {r.stdout!r} {r.stderr!r}")
        for opt in OPTION.findall(r.stdout):
            found.setdefault(opt, " ".join(["quietfile", *args, "--help"]))
    return found


def manual_text(path):
    text = open(path, encoding="utf-8").read()
    text = re.sub(r"\\f[BIRP]", "", text)      # font changes
    text = text.replace("\\-", "-")             # roff's minus sign
    return text


def main():
    binary, manual = sys.argv[1], sys.argv[2]
    helped = help_options(binary)
    text = manual_text(manual)
    described = set(OPTION.findall(text))
    failed = False
    for opt, where in sorted(helped.items()):
        if opt not in described:
            print(f"FAIL: {opt} (printed by {where}) is not in the manual")
            failed = True
    for opt in sorted(described - set(helped)):
        print(f"FAIL: the manual describes {opt}, which no --help prints")
        failed = True
    sections = set(re.findall(r"^\.SH\s+\"?([A-Z ]+?)\"?\s*$", text, re.M))
    for needed in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS"):
        if needed not in sections:
            print(f"FAIL: the manual has no {needed} section")
            failed = True
    exit_part = text.split(".SH EXIT STATUS", 1)[-1].split("\n.SH", 1)[0]
    for status in ("0", "1", "2"):
        if not re.search(rf"^\.B {status}$", exit_part, re.M):
            print(f"FAIL: exit status {status} is not described")
            failed = True
    if failed:
        sys.exit(1)
    print(f"manual: all {len(helped)} options of --help described")


if __name__ == "__main__":
    main()
