#!/usr/bin/env python3
"""Writes the 14 language catalogs of zv-logic/catalogs/ from their sources.

Usage:
  scripts/gen-catalogs.py           write zv-logic/catalogs/<code>.tsv
  scripts/gen-catalogs.py --check   write nothing; fail when a generated file
                                    differs from what the sources give, or when
                                    a source breaks a rule
  --root DIR                        work on another checkout (used by the tests)

The sources are zv-logic/catalogs/source/<code>.txt; see
zv-logic/catalogs/README.md for their format and the rules checked here.
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CATALOGS = ""
SOURCES = ""


def set_root(root):
    global ROOT, CATALOGS, SOURCES
    ROOT = root
    CATALOGS = os.path.join(ROOT, "zv-logic", "catalogs")
    SOURCES = os.path.join(CATALOGS, "source")
LANGUAGES = ["ar", "de", "en", "es", "fr", "it", "ja", "ko", "nl", "pl", "pt", "ru", "tr", "zh"]
SUFFIXES = ["_zero", "_one", "_two", "_few", "_many", "_other"]

# The plural forms each language's catalog may hold, and those it must hold.
ALLOWED = {
    "ja": {"_other"}, "ko": {"_other"}, "zh": {"_other"},
    "ar": set(SUFFIXES),
    "ru": {"_one", "_few", "_many", "_other"},
    "pl": {"_one", "_few", "_many", "_other"},
}
DEFAULT_ALLOWED = {"_one", "_other"}
# Turkish uses the same word form after every number, so "_one" may be left out.
REQUIRED_OVERRIDE = {"tr": {"_other"}}

HEADER = ("# Generado por scripts/gen-catalogs.py a partir de zv-logic/catalogs/source/; "
          "no edites este archivo a mano ({code}).")


def allowed(code):
    return ALLOWED.get(code, DEFAULT_ALLOWED)


def required(code):
    return REQUIRED_OVERRIDE.get(code, allowed(code))


def split_plural(key):
    for suffix in SUFFIXES:
        if key.endswith(suffix):
            return key[: -len(suffix)], suffix
    return key, None


def placeholders(text):
    """The placeholder indexes of a text, the way the program fills them."""
    found = []
    i = 0
    while i < len(text):
        if text.startswith("{{", i) or text.startswith("}}", i):
            i += 2
            continue
        if text[i] == "{":
            close = text.find("}", i + 1)
            if close >= 0:
                inner = text[i + 1:close].split(":", 1)[0]
                if inner.startswith("+"):
                    inner = inner[1:]
                if inner.isdigit() and inner.isascii():
                    found.append(int(inner))
                    i = close + 1
                    continue
        i += 1
    return sorted(set(found))


class Source:
    def __init__(self, code):
        self.code = code
        self.complete = False
        self.entries = {}
        self.errors = []


def read_source(code):
    src = Source(code)
    path = os.path.join(SOURCES, code + ".txt")
    if not os.path.exists(path):
        return src
    with open(path, encoding="utf-8", newline="") as f:
        data = f.read()
    rel = os.path.relpath(path, ROOT)
    for number, line in enumerate(data.split("\n"), 1):
        where = f"{rel}:{number}"
        if line.endswith("\r"):
            src.errors.append(f"{where}: CR line end")
            line = line[:-1]
        if line.startswith("#!"):
            word = line[2:].strip()
            if word == "status: complete":
                src.complete = True
            elif word != "status: partial":
                src.errors.append(f"{where}: unknown directive {line!r}")
            continue
        if not line.strip() or line.startswith("#"):
            continue
        if "\t" not in line:
            src.errors.append(f"{where}: no TAB between key and text")
            continue
        key, text = line.split("\t", 1)
        if not key or key != key.strip():
            src.errors.append(f"{where}: empty key or spaces around it")
        if "\t" in text:
            src.errors.append(f"{where}: a second TAB (write \\t)")
        if text != text.strip(" "):
            src.errors.append(f"{where}: spaces at the start or end of the text")
        if re.search(r"\\(?![n\\t])", text.replace("\\\\", "")):
            src.errors.append(f"{where}: unknown escape (only \\n, \\t, \\\\)")
        if key in src.entries:
            src.errors.append(f"{where}: key {key!r} given twice")
        src.entries[key] = text
    return src


def check(sources):
    errors = []
    en = sources["en"].entries
    families = {}
    for key in en:
        base, suffix = split_plural(key)
        if suffix:
            families.setdefault(base, set()).add(suffix)
    for code, src in sources.items():
        errors += src.errors
        entries = src.entries
        have = {}
        for key, text in entries.items():
            base, suffix = split_plural(key)
            if suffix:
                have.setdefault(base, set()).add(suffix)
                if suffix not in allowed(code):
                    errors.append(f"{code}: {key!r}: {code} has no {suffix} form")
                if base not in families:
                    errors.append(f"{code}: {key!r}: English has no plural forms for {base!r}")
                    continue
                reference = en.get(key, en.get(base + "_other"))
            else:
                if key not in en:
                    errors.append(f"{code}: {key!r} is not an English key")
                    continue
                reference = en[key]
            if placeholders(text) != placeholders(reference):
                errors.append(f"{code}: {key!r}: placeholders {placeholders(text)} differ "
                              f"from English {placeholders(reference)}")
        if not src.complete:
            continue
        for key in en:
            base, suffix = split_plural(key)
            if suffix is None and key not in entries:
                errors.append(f"{code}: missing {key!r}")
        for base in families:
            missing = required(code) - have.get(base, set())
            if missing:
                errors.append(f"{code}: {base!r} lacks {', '.join(sorted(missing))}")
    if not sources["en"].complete:
        errors.append("en: the English source must be marked complete")
    return errors


def render(src):
    lines = [HEADER.format(code=src.code)]
    for key in sorted(src.entries):
        lines.append(key + "\t" + src.entries[key])
    return "\n".join(lines) + "\n"


def main(argv):
    args = argv[1:]
    check_only = "--check" in args
    root = ROOT
    if "--root" in args:
        root = os.path.abspath(args[args.index("--root") + 1])
    set_root(root)
    sources = {code: read_source(code) for code in LANGUAGES}
    errors = check(sources)
    for code, src in sources.items():
        out = os.path.join(CATALOGS, code + ".tsv")
        text = render(src)
        if check_only:
            try:
                with open(out, encoding="utf-8", newline="") as f:
                    current = f.read()
            except OSError:
                current = None
            if current != text:
                errors.append(f"{os.path.relpath(out, ROOT)} is out of date: "
                              "run scripts/gen-catalogs.py")
        elif not src.errors:
            with open(out, "w", encoding="utf-8", newline="") as f:
                f.write(text)
    for e in errors:
        print(e, file=sys.stderr)
    if errors:
        print(f"gen-catalogs: {len(errors)} problem(s)", file=sys.stderr)
        return 1
    done = [c for c in LANGUAGES if sources[c].complete]
    print(f"gen-catalogs: {len(sources['en'].entries)} English entries; "
          f"complete: {' '.join(done)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
