#!/usr/bin/env python3
"""Checks a regedit export (UTF-16, /E of HKCU\\Software or HKLM\\Software) for the installer's entries.

  check_registry.py EXPORT present INSTDIR VERSION EXTENSIONS_FILE
  check_registry.py EXPORT absent

"present": every entry the installer writes is there and points into INSTDIR; "absent": no key
or value of the installer's is left. Either way the user's own default program for .jpg (in
HKCU), which the test sets before installing, must be untouched. Prints each problem; exits 1 when there is one.
"""
import sys

PROGID = "Quietfile.File"
VERB = "Quietfile.Clean"
UNINSTALL = r"Microsoft\Windows\CurrentVersion\Uninstall\Quietfile"


def parse(path):
    text = open(path, encoding="utf-16").read()
    keys, key, root = {}, None, None
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        while line.endswith("\\") and i + 1 < len(lines):  # hex values wrap with a backslash
            i += 1
            line = line[:-1] + lines[i].strip()
        i += 1
        if line.startswith("[") and line.endswith("]"):
            # Keys are kept below "Software\", lower case, as Windows compares them.
            name = line[1:-1]
            root = root or name.split("\\", 1)[0]
            key = name.split("\\", 2)[2].lower() if name.count("\\") >= 2 else name.lower()
            keys.setdefault(key, {})
        elif key is not None and "=" in line:
            name, _, value = line.partition("=")
            name = "" if name == "@" else name.strip('"').replace('\\\\', '\\').replace('\\"', '"')
            if value.startswith('"'):
                value = value[1:-1].replace('\\\\', '\\').replace('\\"', '"')
            elif value.startswith("dword:"):
                value = int(value[6:], 16)
            keys[key][name.lower()] = value
    return keys, root


def main():
    export, mode = sys.argv[1], sys.argv[2]
    keys, root = parse(export)
    problems = []

    def value(key, name):
        return keys.get(key.lower(), {}).get(name.lower())

    def expect(key, name, want):
        got = value(key, name)
        if got != want:
            problems.append(f"{key} [{name or '@'}]: {got!r}, expected {want!r}")

    jpg_default = value(r"Classes\.jpg", "")
    if root == "HKEY_CURRENT_USER" and jpg_default != "jpegfile":
        problems.append(f".jpg's default program changed to {jpg_default!r}")

    if mode == "present":
        instdir, version, ext_file = sys.argv[3], sys.argv[4], sys.argv[5]
        exts = [l.strip() for l in open(ext_file) if l.strip() and not l.startswith("#")]
        command = f'"{instdir}\\quietfile.exe" "%1"'
        for ext in exts:
            expect(rf"Classes\{ext}\OpenWithProgids", PROGID, "")
            expect(r"Classes\Applications\quietfile.exe\SupportedTypes", ext, "")
            expect(r"Quietfile\Capabilities\FileAssociations", ext, PROGID)
            expect(rf"Classes\SystemFileAssociations\{ext}\shell\{VERB}", "MUIVerb", "Clean with Quietfile")
            expect(rf"Classes\SystemFileAssociations\{ext}\shell\{VERB}", "MultiSelectModel", "Player")
            expect(rf"Classes\SystemFileAssociations\{ext}\shell\{VERB}\command", "", command)
        expect(rf"Classes\Directory\shell\{VERB}\command", "", command)
        expect(rf"Classes\{PROGID}\shell\open\command", "", command)
        expect(r"Classes\Applications\quietfile.exe\shell\open\command", "", command)
        expect(r"RegisteredApplications", "Quietfile", r"Software\Quietfile\Capabilities")
        expect(UNINSTALL, "DisplayName", "Quietfile")
        expect(UNINSTALL, "DisplayVersion", version)
        expect(UNINSTALL, "Publisher", "Ostrel")
        expect(UNINSTALL, "InstallLocation", instdir)
        expect(UNINSTALL, "UninstallString", f'"{instdir}\\uninstall.exe"')
        size = value(UNINSTALL, "EstimatedSize")
        if not isinstance(size, int) or size < 1000:  # kilobytes; the program alone is megabytes
            problems.append(f"EstimatedSize is {size!r}")
    else:
        for key, values in keys.items():
            if key.startswith("wine"):
                continue  # wine's own bookkeeping of programs it ran
            if "quietfile" in key:
                problems.append(f"key left: {key}")
            for name, v in values.items():
                if "quietfile" in name.lower() or (isinstance(v, str) and "quietfile" in v.lower()):
                    problems.append(f"value left: {key} [{name}] = {v!r}")

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
