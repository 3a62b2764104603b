#!/usr/bin/env python3
"""Checks the translation files against the texts the code uses.

Fails when a text passed to tr() or marked with N_() in the C++ sources is missing from
locales/en.json, when en.json does not map a key to itself, or when a locale file lacks a key
of en.json or has a value of the wrong kind.
"""
import json
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCE_DIRS = ["engine", "app", "cli", "updater", "i18n"]
CODES = ["en", "es", "fr", "de", "it", "pt-BR", "nl", "pl", "ru", "tr", "ja", "zh-Hans", "ko"]

# A call tr( or N_( followed by one or more adjacent string literals.
CALL = re.compile(r'\b(?:tr|N_)\(\s*((?:"(?:[^"\\]|\\.)*"\s*)+)[,)]')
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')


def unescape(s):
    return bytes(s, "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")


def used_keys():
    keys = {}
    for d in SOURCE_DIRS:
        for path in sorted((ROOT / d).rglob("*")):
            if path.suffix not in (".cpp", ".h") or not path.is_file():
                continue
            text = path.read_text(encoding="utf-8")
            for m in CALL.finditer(text):
                key = "".join(unescape(x) for x in LITERAL.findall(m.group(1)))
                keys.setdefault(key, f"{path.relative_to(ROOT)}:{text[:m.start()].count(chr(10)) + 1}")
    return keys


def main():
    problems = []
    locales = {}
    for code in CODES:
        p = ROOT / "locales" / f"{code}.json"
        try:
            locales[code] = json.loads(p.read_text(encoding="utf-8"))
        except Exception as e:  # noqa: BLE001
            problems.append(f"{p.name}: cannot be read ({e})")
    en = locales.get("en", {})
    for key, where in used_keys().items():
        if key not in en:
            problems.append(f"{where}: key missing from en.json: {key!r}")
    for key, value in en.items():
        if isinstance(value, str) and value != key:
            problems.append(f"en.json: {key!r} maps to another text")
    for code, cat in locales.items():
        if not isinstance(cat, dict) or not cat:
            problems.append(f"{code}.json: not a non-empty object")
            continue
        for key, value in en.items():
            if key not in cat:
                problems.append(f"{code}.json: missing key {key!r}")
            elif isinstance(value, list) != isinstance(cat[key], list):
                problems.append(f"{code}.json: {key!r} is a {'list' if isinstance(cat[key], list) else 'string'}"
                                " where en.json has the other kind")
    for p in problems:
        print(p)
    print(f"check_keys: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
