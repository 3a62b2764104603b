#!/usr/bin/env python3
"""Checks the translation files against the texts the code uses.

Fails when a text passed to tr() or marked with N_() in the C++ sources, or a text the page
looks up (t(), tp(), N_() and pk() in the scripts under ui/, the data-i18n* attributes of ui/page.html) is
missing from locales/en.json, when en.json does not map a key to itself, when a locale file lacks
a key of en.json, holds a key en.json does not have, or has a value of the wrong kind, when a plural
text is not an array in en.json, when a plural array does not have the number of forms its language
uses, when a value does not keep exactly the placeholders and markup tags of its key (or breaks the
markup), when a value is left in English although it is neither a name nor a symbol, and when a
German value addresses the user informally (du, dich, dir, dein…, euch, euer…, bist, lass) instead
of with "Sie".

Run with --self-test to check that each of these faults is found.
"""
import collections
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

PLACEHOLDER = re.compile(r"\{[A-Za-z_][A-Za-z0-9_]*\}")
# Inline markup of the page's texts. Only HTML's own element names count, so that a text such as
# "<name> (original)" stays plain text.
INLINE_ELEMENTS = ("a|abbr|b|bdi|bdo|br|code|del|em|i|img|ins|kbd|mark|q|s|samp|small|span|strong|sub|sup"
                   "|time|u|var|wbr")
TAG = re.compile(rf"</?(?:{INLINE_ELEMENTS})(?=[\s/>])[^<>]*>", re.IGNORECASE)
ENTITY = re.compile(r"&(?:[A-Za-z][A-Za-z0-9]*|#[0-9]+|#x[0-9A-Fa-f]+);")
VOID_TAGS = {"br", "wbr", "img", "hr"}

# Texts that stay as they are in every language: names and symbols, not words.
SAME_EVERYWHERE = {
    "Quietfile": "the product's name",
    "PDF": "name of the file format",
    "OFFICE": "the Microsoft product name, in capitals like the other category tags",
    "ISRC": "the recording code's own name, written so in every language",
    "GPS": "name of the satellite system",
    "EXIF": "name of the photo metadata standard",
    "XMP": "name of the metadata standard",
    "IPTC": "name of the photo metadata standard",
}

# Words that a language spells exactly like the English text, with the languages that do.
SAME_IN = {
    "Album": ({"de", "fr", "it", "nl", "pl"}, "the word is spelt so in these languages"),
    "Altitude": ({"fr", "pt-BR"}, "the word is spelt so in these languages"),
    "Albumname": ({"de"}, "the German compound is spelt so"),
    "Application": ({"fr"}, "French word"),
    "Computer": ({"de", "it", "nl"}, "the usual loanword in these languages"),
    "Contact": ({"fr", "nl"}, "the word is spelt so in these languages"),
    "Copyright": ({"de", "fr", "it", "nl"}, "the usual term for the notice in these languages"),
    "Date": ({"fr"}, "French word"),
    "Description": ({"fr"}, "French word"),
    "Genre": ({"de", "fr", "nl"}, "the word is spelt so in these languages"),
    "Help": ({"nl"}, "the usual Dutch name of the help menu"),
    "IMAGE": ({"fr"}, "French word, in capitals like the other category tags"),
    "ARCHIVE": ({"fr"}, "French word, in capitals like the other category tags"),
    "Manager": ({"de", "nl"}, "the usual loanword for the document property"),
    "Software": ({"de", "es", "it", "nl", "pt-BR"}, "the usual loanword in these languages"),
    "Source": ({"fr"}, "French word"),
    "System": ({"de"}, "German word"),
    "Updates": ({"de", "nl"}, "the usual loanword in these languages"),
    "100% LOCAL": ({"pt-BR"}, "Portuguese writes 100% without a space, and local is a Portuguese word"),
    "{n} files": ({"it"}, "the Italian loanword file does not change in the plural"),
    # Key caps: shown as the keyboards sold for these languages print them.
    "Backspace": ({"it", "pt-BR", "nl", "pl", "ru", "tr", "ja", "zh-Hans", "ko"}, "the key's printed label"),
    "Delete": ({"pt-BR", "nl", "pl", "ru", "tr", "ja", "zh-Hans", "ko"}, "the key's printed label"),
    "Shift Tab": ({"pt-BR", "nl", "pl", "ru", "tr", "ja", "zh-Hans", "ko"}, "the keys' printed labels"),
}


# German addresses the user as "Sie" throughout; these whole words are the informal pronouns and the
# informal forms of the verbs our texts would use ("Bist du …?", "Lass …"). Whole words only, so
# that "Produkt", "direkt", "Deinstallation" or "Anlass" pass.
INFORMAL = {
    "de": re.compile(r"\b(du|dich|dir|dein(?:e[mnrs]?)?|euch|euer|eur(?:e[mnrs]?)|bist|lasst?)\b", re.IGNORECASE),
}


def informal_words(code, value):
    """The informal forms of address in a value of a language that speaks to the user formally."""
    pattern = INFORMAL.get(code)
    if pattern is None:
        return []
    # Placeholders and tags are not words of the text.
    return [m.group(0) for m in pattern.finditer(PLACEHOLDER.sub(" ", TAG.sub(" ", value)))]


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
    for js in sorted((ROOT / "ui").rglob("*.js")):
        text = js.read_text(encoding="utf-8")
        for m in JS_CALL.finditer(text):
            key = js_unescape(m.group(2) if m.group(2) is not None else m.group(3))
            keys.setdefault(key, f"{js.relative_to(ROOT)}:{text[:m.start()].count(chr(10)) + 1}")
            if m.group(1) == "tp":
                plural.add(key)
    page = ROOT / "ui" / "page.html"
    if page.is_file():
        text = page.read_text(encoding="utf-8")
        for m in HTML_ATTR.finditer(text):
            keys.setdefault(html.unescape(m.group(1)), f"ui/page.html:{text[:m.start()].count(chr(10)) + 1}")
    return keys, plural


def markup_problems(key, value):
    """How a value breaks the placeholders or markup of its key (an empty list when it keeps them)."""
    out = []
    want, have = collections.Counter(PLACEHOLDER.findall(key)), collections.Counter(PLACEHOLDER.findall(value))
    if want != have:
        missing, extra = sorted((want - have).elements()), sorted((have - want).elements())
        out.append("placeholders differ" + (f", lacks {' '.join(missing)}" if missing else "")
                   + (f", adds {' '.join(extra)}" if extra else ""))
    want, have = collections.Counter(TAG.findall(key)), collections.Counter(TAG.findall(value))
    if want != have:
        missing, extra = sorted((want - have).elements()), sorted((have - want).elements())
        out.append("markup differs" + (f", lacks {' '.join(missing)}" if missing else "")
                   + (f", adds {' '.join(extra)}" if extra else ""))
    else:
        stack = []
        for tag in TAG.findall(value):
            name = re.match(r"</?([A-Za-z][A-Za-z0-9]*)", tag).group(1).lower()
            if tag.startswith("</"):
                if not stack or stack.pop() != name:
                    out.append(f"markup is not nested properly at {tag}")
                    break
            elif name not in VOID_TAGS and not tag.endswith("/>"):
                stack.append(name)
        else:
            if stack:
                out.append(f"markup leaves <{stack[-1]}> open")
    if TAG.search(key) or ENTITY.search(key):
        # Shown as markup: a bare & or < would be read as the start of an entity or a tag.
        text = ENTITY.sub("", TAG.sub("", value))
        if "&" in text or "<" in text:
            out.append("markup text holds a bare & or < (write &amp; or &lt;)")
    if "…" in key and "..." in value:
        out.append("three dots where the key has an ellipsis (…)")
    return out


def _same_as_english(en_value, value):
    if en_value is None or value is None:
        return False
    english = set(en_value) if isinstance(en_value, list) else {en_value}
    return any(f in english for f in (value if isinstance(value, list) else [value]))


def english_left(code, key, en_value, value):
    """True when a value is still the English text and neither a name, a symbol, nor the language's own word."""
    if key in SAME_EVERYWHERE or code in SAME_IN.get(key, ((), ""))[0]:
        return False
    return _same_as_english(en_value, value)


def duplicate_keys(pairs):
    seen, dups = {}, []
    for k, v in pairs:
        if k in seen:
            dups.append(k)
        seen[k] = v
    if dups:
        seen["\0duplicates"] = dups
    return seen


def load(path):
    return json.loads(path.read_text(encoding="utf-8"), object_pairs_hook=duplicate_keys)


def locale_problems(locales):
    """Problems of the translation files: `locales` maps each code to its parsed file, "en" included."""
    problems = []
    en = locales.get("en", {})
    for code, cat in locales.items():
        if not isinstance(cat, dict) or not cat:
            problems.append(f"{code}.json: not a non-empty object")
            continue
        for key in cat.pop("\0duplicates", []):
            problems.append(f"{code}.json: key {key!r} appears more than once")
        for key in cat:
            if key not in en:
                problems.append(f"{code}.json: key {key!r} is not in en.json")
        for key, value in en.items():
            if key not in cat:
                problems.append(f"{code}.json: missing key {key!r}")
                continue
            got = cat[key]
            if isinstance(value, list) != isinstance(got, list):
                problems.append(f"{code}.json: {key!r} is a {'list' if isinstance(got, list) else 'string'}"
                                " where en.json has the other kind")
                continue
            forms = got if isinstance(got, list) else [got]
            if isinstance(got, list) and len(got) != PLURAL_FORMS.get(code, 2):
                problems.append(f"{code}.json: {key!r} has {len(got)} plural form(s), the language uses"
                                f" {PLURAL_FORMS.get(code, 2)}")
            if any(not isinstance(f, str) or not f.strip() for f in forms):
                problems.append(f"{code}.json: {key!r} has an empty or non-text value")
                continue
            for f in forms:
                for why in markup_problems(key, f):
                    problems.append(f"{code}.json: {key!r}: {why}: {f!r}")
                words = informal_words(code, f)
                if words:
                    problems.append(f"{code}.json: {key!r} addresses the user informally ({', '.join(words)});"
                                    f" write it with \"Sie\": {f!r}")
            if code != "en" and english_left(code, key, value, got):
                problems.append(f"{code}.json: {key!r} is left in English")
    return problems


def allow_list_problems(locales):
    """The allow-list stays exact: an entry for a text of en.json is needed by every language it names."""
    problems = []
    en = locales.get("en", {})
    for key, (codes, _) in SAME_IN.items():
        if key not in en:
            continue
        for code in sorted(codes):
            if code not in CODES or not _same_as_english(en.get(key), locales.get(code, {}).get(key)):
                problems.append(f"check_keys: allow-list entry {key!r} for {code} is not needed")
    return problems


def main():
    problems = []
    locales = {}
    for code in CODES:
        p = ROOT / "locales" / f"{code}.json"
        try:
            locales[code] = load(p)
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
        elif isinstance(value, list) and value and value[-1] != key:
            problems.append(f"en.json: the plural form of {key!r} is not the key itself")
    problems += locale_problems(locales)
    problems += allow_list_problems(locales)
    for p in problems:
        print(p)
    print(f"check_keys: {len(problems)} problem(s)")
    return 1 if problems else 0


def self_test():
    """Each fault in a small catalogue is reported, and a sound catalogue passes."""
    en = {"Title": "Title", "PDF": "PDF", "Reading <b>{name}</b>…": "Reading <b>{name}</b>…",
          "a &amp; b": "a &amp; b", "{n} files": ["{n} file", "{n} files"],
          "Press <kbd>Esc</kbd>": "Press <kbd>Esc</kbd>", "Open <a href=\"#\">help</a>": "Open <a href=\"#\">help</a>",
          "Saved as <name> (original)": "Saved as <name> (original)"}
    good = {"Title": "Titel", "PDF": "PDF", "Reading <b>{name}</b>…": "<b>{name}</b> wird gelesen …",
            "a &amp; b": "a und b", "{n} files": ["{n} Datei", "{n} Dateien"],
            "Press <kbd>Esc</kbd>": "<kbd>Esc</kbd> drücken", "Open <a href=\"#\">help</a>": "<a href=\"#\">Hilfe</a> öffnen",
            "Saved as <name> (original)": "Gespeichert als <Name> (Original)"}
    ru = {"Title": "Название", "PDF": "PDF", "Reading <b>{name}</b>…": "Чтение <b>{name}</b>…",
          "a &amp; b": "а &amp; б", "{n} files": ["{n} файл", "{n} файла", "{n} файлов"],
          "Press <kbd>Esc</kbd>": "Нажмите <kbd>Esc</kbd>", "Open <a href=\"#\">help</a>": "Открыть <a href=\"#\">справку</a>",
          "Saved as <name> (original)": "Сохранено как <имя> (оригинал)"}
    cases = [  # (what is changed in de, the text the report must hold)
        ({"Title": None}, "missing key 'Title'"),
        ({"Extra": "x"}, "is not in en.json"),
        ({"Title": "Title"}, "'Title' is left in English"),
        ({"{n} files": ["{n} Datei", "{n} files"]}, "is left in English"),
        ({"Reading <b>{name}</b>…": "<b>{nom}</b> wird gelesen …"}, "lacks {name}, adds {nom}"),
        ({"Reading <b>{name}</b>…": "{name} wird gelesen …"}, "markup differs, lacks </b> <b>"),
        ({"Reading <b>{name}</b>…": "</b>{name}<b> wird gelesen …"}, "not nested properly"),
        ({"Reading <b>{name}</b>…": "<b>{name}</b> wird gelesen..."}, "three dots"),
        ({"a &amp; b": "a & b"}, "bare &"),
        ({"{n} files": ["{n} Datei"]}, "has 1 plural form(s), the language uses 2"),
        ({"{n} files": ["Datei", "{n} Dateien"]}, "placeholders differ, lacks {n}"),
        ({"{n} files": "{n} Dateien"}, "is a string where en.json has the other kind"),
        ({"Title": ""}, "empty or non-text"),
        ({"Press <kbd>Esc</kbd>": "Drücken Sie Esc"}, "markup differs, lacks </kbd> <kbd>"),
        ({"Open <a href=\"#\">help</a>": "<a href=\"#x\">Hilfe</a> öffnen"}, "adds <a href=\"#x\">"),
        ({"Title": "Bist du sicher?"}, "addresses the user informally (Bist, du)"),
        ({"Title": "Lass die Option aus"}, "informally (Lass)"),
        ({"Title": "Gefällt dir Quietfile?"}, "informally (dir)"),
        ({"Title": "Deine Dateien bleiben unberührt"}, "informally (Deine)"),
        ({"Title": "Alles erreichst du auch ohne Maus."}, "informally (du)"),
        ({"Title": "Wir zeigen dich nicht an"}, "informally (dich)"),
        ({"Title": "Was euch gehört"}, "informally (euch)"),
        ({"{n} files": ["{n} Datei", "{n} deiner Dateien"]}, "informally (deiner)"),
    ]
    failures = 0
    if locale_problems({"en": dict(en), "de": dict(good), "ru": dict(ru)}):
        print("self-test: a sound catalogue is reported:", locale_problems({"en": en, "de": good, "ru": ru}))
        failures += 1
    for change, expected in cases:
        de = dict(good)
        for k, v in change.items():
            if v is None:
                del de[k]
            else:
                de[k] = v
        found = locale_problems({"en": dict(en), "de": de})
        if not any(expected in p for p in found):
            print(f"self-test: {change} should report {expected!r}, got {found}")
            failures += 1
    # Words that merely contain an informal form pass in German, and "du" is no pronoun in French.
    near = ["Produkt direkt", "Dirigent", "Deinstallation", "Anlass", "Dubai", "Lassen Sie die Option aus",
            "Sind Sie sicher?", "Gefällt Ihnen Quietfile?"]
    for text in near:
        found = locale_problems({"en": dict(en), "de": dict(good, Title=text)})
        if found:
            print(f"self-test: the German text {text!r} is reported: {found}")
            failures += 1
    if locale_problems({"en": dict(en), "fr": dict(good, Title="Supprimer du disque")}):
        print("self-test: French \"du\" is reported as informal German")
        failures += 1
    bad_ru = dict(ru, **{"{n} files": ["{n} файл", "{n} файла"]})
    if not any("the language uses 3" in p for p in locale_problems({"en": dict(en), "ru": bad_ru})):
        print("self-test: two forms for Russian are not reported")
        failures += 1
    # A language's own spelling passes where it is listed, and only there; a listed text that is
    # translated after all makes its entry stale.
    album = {"en": {"Album": "Album"}, "de": {"Album": "Album"}, "ru": {"Album": "Album"}}
    found = locale_problems(json.loads(json.dumps(album)))
    if found != ["ru.json: 'Album' is left in English"]:
        print(f"self-test: the allow-list of 'Album' applies wrongly: {found}")
        failures += 1
    if not any("'Album' for de is not needed" in p
               for p in allow_list_problems({"en": {"Album": "Album"}, "de": {"Album": "Albüm"}})):
        print("self-test: a stale allow-list entry is not reported")
        failures += 1
    dup = load_text('{"Title": "Title", "Title": "Title"}')
    if not any("more than once" in p for p in locale_problems({"en": dup})):
        print("self-test: a duplicate key is not reported")
        failures += 1
    print(f"check_keys self-test: {failures} failure(s) in {len(cases) + len(near) + 6} cases")
    return 1 if failures else 0


def load_text(text):
    return json.loads(text, object_pairs_hook=duplicate_keys)


if __name__ == "__main__":
    sys.exit(self_test() if sys.argv[1:] == ["--self-test"] else main())
