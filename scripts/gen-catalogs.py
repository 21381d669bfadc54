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

# Plural categories that stand for exactly one number in a language: there
# the number may be left out ("صفحتان" says "two pages" by itself).
EXACT_FORMS = {
    "ar": {"_zero", "_one", "_two"},
    "de": {"_one"}, "en": {"_one"}, "es": {"_one"}, "it": {"_one"}, "nl": {"_one"},
    "pl": {"_one"}, "pt": {"_one"}, "tr": {"_one"},
}
# The placeholder a family counts with, where it is not {0}.
COUNT_PLACEHOLDER = {"scalePages.uniformSize": 1}

# A plural written into the word instead of plural forms.
PLURAL_IN_PARENTHESES = re.compile(r"\w\((?:s|'s|’s|en)\)")
# English: a count right before a plural noun ("{0} files") in a key without
# plural forms. Verbs and units after a count are not nouns to agree.
COUNTED_NOUN = re.compile(r"\{\d+\} (?!(?:is|was|has|does|bytes)\b)[a-z]+s\b")
# English is written in US spelling with typographic apostrophes.
UK_SPELLINGS = re.compile(r"\b(?:[Cc]entre|[Cc]entred|[Cc]olour\w*|[Aa]nalys(?:e|es|ed|ing)|"
                          r"[Ll]icence\w*|[Oo]rganis\w*|[Cc]ancell(?:ed|ing)|[Bb]ehaviour\w*|"
                          r"[Ff]avour\w*|[Gg]rey)\b")

# Texts that may read exactly as in English: formats, paper sizes, units and
# the few words a language shares with English.
SAME_AS_ENGLISH = {"OK", "A3", "A4", "A5", "PNG", "JPEG", "WebP", "SVG", "{0} → {1}", "{0}%",
                   "“{0}”: {1}", ".", "{0} × {1} pt", "{0} × {1} mm", "{0} ({1})", "{0} byte",
                   "{0} bytes"} | {
                   "{0}\u00a0" + unit for unit in ("kB", "MB", "GB", "TB", "PB", "EB")}
SAME_AS_ENGLISH_BY_LANGUAGE = {
    "de": {"Format", "Text", "Position", "Version", "Links", "Links ({0})", "Details", "Tabloid"},
    "es": {"Legal"},
    "fr": {"Format", "Page", "Pages", "Page {0}", "Pages {0}-{1}", "Note", "Angle", "Position",
           "Destination", "Portrait", "Centre", "Version", "Dates", "Document", "Annotations",
           "Annotations ({0})", "{0} annotation", "{0} annotations", "-pages", "-images",
           "{0} page", "{0} pages", "{0} page → {1}", "{0} pages → {1}"},
    "it": {"Privacy", "Password", "Preset", "Tabloid", "{0} file"},
    "nl": {"Privacy", "Letter", "Legal", "Tabloid", "Links", "Links ({0})", "Batch", "Document",
           "Updates", "Details"},
    "pl": {"Format", "Letter", "Legal", "Tabloid"},
    "pt": {"Links", "Links ({0})"},
    "ru": {"Letter", "Legal", "Tabloid"},
    "tr": {"Letter", "Legal", "Tabloid"},
}
# Texts that end up in file names.
FILE_NAME_KEYS = re.compile(r"^(suffix\.|service\.suffix\.|service\.merge\.filename$)")
# Japanese, Korean and Chinese keep the English file-name texts.
ENGLISH_FILE_NAMES = {"ja", "ko", "zh"}

# End punctuation a translation keeps: English ending, and what each language
# writes for it.
END_MARKS = {
    "…": {"…"},
    ":": {":", "："},
    "?": {"?", "？", "؟"},
}
RLM = "\u200f"


def end_mark(text):
    for mark, forms in END_MARKS.items():
        for form in forms:
            if text.endswith(form):
                return mark
    return None


def first_strong_is_latin(text):
    """Whether the first character with a strong direction is a Latin letter,
    or a placeholder that stands for a name or label."""
    i = 0
    while i < len(text):
        c = text[i]
        if c == "{":
            close = text.find("}", i)
            if close > i:
                # A count (followed by a word in Arabic script) is a weak number;
                # anything else in that place is a name or label.
                rest = text[close + 1:].lstrip(" \u00a0")
                return not (rest and "\u0600" <= rest[0] <= "\u06ff")
        if "\u0600" <= c <= "\u06ff" or c == RLM:
            return False
        if c.isalpha():
            return c.isascii() or "\u00c0" <= c <= "\u024f"
        i += 1
    return False


def lint(code, key, text, english, counted):
    """The style rules a text is held to beyond placeholders; counted tells
    whether the key has plural forms in English."""
    problems = []
    if PLURAL_IN_PARENTHESES.search(text):
        problems.append("a plural in parentheses: give the key plural forms")
    if code == "en":
        if not counted and COUNTED_NOUN.search(text):
            problems.append("a count before a plural noun: give the key plural forms")
        if "'" in text:
            problems.append("a straight apostrophe (write ’)")
        if UK_SPELLINGS.search(text):
            problems.append(f"UK spelling {UK_SPELLINGS.search(text).group(0)!r} (write US)")
    if code != "en":
        same = SAME_AS_ENGLISH | SAME_AS_ENGLISH_BY_LANGUAGE.get(code, set())
        if text == english and text not in same and not (
                code in ENGLISH_FILE_NAMES and FILE_NAME_KEYS.match(key)):
            problems.append("reads exactly as in English")
        if end_mark(text) != end_mark(english):
            problems.append(f"ends with {end_mark(text) or 'no mark'}, English with "
                            f"{end_mark(english) or 'no mark'}")
    if code == "fr" and re.search(r" [;:?!»]", text):
        problems.append("a plain space before ;:?!» (write U+00A0 or U+202F)")
    arabic = any("\u0600" <= c <= "\u06ff" for c in text)
    if code == "ar" and arabic and first_strong_is_latin(text) and not text.startswith(RLM):
        problems.append("starts with Latin text or a name: put U+200F first")
    if FILE_NAME_KEYS.match(key):
        if "/" in text or any(ord(c) < 0x20 or ord(c) == 0x7f for c in text):
            problems.append("a file-name text with \"/\" or a control character")
        if text != text.strip():
            problems.append("a file-name text with white space at its ends")
    return problems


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
                reference = en.get(base + "_other", en.get(key))
                english = en.get(key, reference)
            else:
                if key not in en:
                    errors.append(f"{code}: {key!r} is not an English key")
                    continue
                reference = english = en[key]
            expected = placeholders(reference)
            found = placeholders(text)
            count = COUNT_PLACEHOLDER.get(base, 0)
            dropped_count = (suffix in EXACT_FORMS.get(code, set()) and count in expected
                             and found == [p for p in expected if p != count])
            if found != expected and not dropped_count:
                errors.append(f"{code}: {key!r}: placeholders {found} differ "
                              f"from English {expected}")
            for problem in lint(code, key, text, english, base in families):
                errors.append(f"{code}: {key!r}: {problem}")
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
