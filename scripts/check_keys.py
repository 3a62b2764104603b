#!/usr/bin/env python3
"""Checks the translation files against the texts the code uses.

Fails when a text passed to tr() or marked with N_() in the C++ sources, or a text the page
looks up (t(), tp(), N_() and pk() in ui/page.js, the data-i18n* attributes of ui/page.html) is
missing from locales/en.json, when en.json does not map a key to itself, when a locale file lacks
a key of en.json or has a value of the wrong kind, when a plural text is not an array in en.json,
or when a plural array does not have the number of forms its language uses.
"""
import html
import json
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCE_DIRS = ["engine", "app", "cli", "updater", "i18n", "ui"]
CODES = ["en", "es", "fr", "de", "it", "pt-BR", "nl", "pl", "ru", "tr", "ja", "zh-Hans", "ko"]

# A call tr( or N_( followed by one or more adjacent string literals.
CALL = re.compile(r'\b(?:tr|N_)\(\s*((?:"(?:[^"\\]|\\.)*"\s*)+)[,)]')
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')

# The page's lookups: t('...'), tp('...'), N_('...') and pk('...') with one JS string literal.
JS_CALL = re.compile(r"""\b(t|tp|N_|pk)\(\s*(?:'((?:[^'\\\n]|\\.)*)'|"((?:[^"\\\n]|\\.)*)")""")
HTML_ATTR = re.compile(r'\bdata-i18n(?:-html|-title|-aria)?="([^"]*)"')

# Number of plural forms per language; every other language uses two.
PLURAL_FORMS = {"ru": 3, "pl": 3, "ja": 1, "zh-Hans": 1, "ko": 1, "tr": 1}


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


def js_unescape(s):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), s)


def page_keys():
    """Keys the page uses, and the subset it looks up as plural texts."""
    keys, plural = {}, set()
    js = ROOT / "ui" / "page.js"
    if js.is_file():
        text = js.read_text(encoding="utf-8")
        for m in JS_CALL.finditer(text):
            key = js_unescape(m.group(2) if m.group(2) is not None else m.group(3))
            keys.setdefault(key, f"ui/page.js:{text[:m.start()].count(chr(10)) + 1}")
            if m.group(1) == "tp":
                plural.add(key)
    page = ROOT / "ui" / "page.html"
    if page.is_file():
        text = page.read_text(encoding="utf-8")
        for m in HTML_ATTR.finditer(text):
            keys.setdefault(html.unescape(m.group(1)), f"ui/page.html:{text[:m.start()].count(chr(10)) + 1}")
    return keys, plural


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
    used = used_keys()
    ui_keys, plural = page_keys()
    for key, where in ui_keys.items():
        used.setdefault(key, where)
    for key, where in used.items():
        if key not in en:
            problems.append(f"{where}: key missing from en.json: {key!r}")
    for key in sorted(plural):
        if key in en and not isinstance(en[key], list):
            problems.append(f"en.json: plural text {key!r} is not an array of forms")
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
            elif isinstance(value, list) and len(cat[key]) != PLURAL_FORMS.get(code, 2):
                problems.append(f"{code}.json: {key!r} has {len(cat[key])} plural form(s), the language uses"
                                f" {PLURAL_FORMS.get(code, 2)}")
    for p in problems:
        print(p)
    print(f"check_keys: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
