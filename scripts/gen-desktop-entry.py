#!/usr/bin/env python3
"""Writes the desktop entry or the AppStream metainfo from its template, with
the texts of every language taken from the 14 catalogs.

Usage:
  scripts/gen-desktop-entry.py TEMPLATE OUTPUT --catalogs DIR [--set NAME=VALUE ...]

In the template:
  @NAME@      the value given with --set NAME=VALUE (every one must be given)
  tr(KEY)     the catalog text of KEY. The line holding it is written once in
              English and then once per other language: a desktop entry line
              "Key=..." becomes "Key[xx]=...", an XML line "<tag>...</tag>"
              becomes "<tag xml:lang="xx">...</tag>". One key per line.

The catalogs are the generated zv-logic/catalogs/<code>.tsv files, the same
ones the program embeds, so the menus and the program say the same thing.
"""

import argparse
import os
import re
import sys
from xml.sax.saxutils import escape as xml_escape

LANGUAGES = ["ar", "de", "en", "es", "fr", "it", "ja", "ko", "nl", "pl", "pt", "ru", "tr", "zh"]
TR = re.compile(r"tr\(([A-Za-z0-9_.]+)\)")
SETTING = re.compile(r"@([A-Z0-9_]+)@")
DESKTOP_KEY = re.compile(r"^([A-Za-z0-9-]+)=")
XML_OPEN = re.compile(r"^(\s*<[A-Za-z_]+)(>)")


def unescape(text):
    """The catalog's escapes: \\n, \\t and \\\\."""
    return re.sub(r"\\([nt\\])", lambda m: {"n": "\n", "t": "\t", "\\": "\\"}[m.group(1)], text)


def read_catalog(path):
    entries = {}
    with open(path, encoding="utf-8") as f:
        for line in f.read().split("\n"):
            if not line or line.startswith("#") or "\t" not in line:
                continue
            key, text = line.split("\t", 1)
            entries[key] = unescape(text)
    return entries


def desktop_value(text, where):
    if "\n" in text or "\t" in text:
        raise ValueError(f"{where}: a desktop entry value cannot hold a line break or a TAB")
    return text.replace("\\", "\\\\")


def expand_line(line, catalogs, is_xml, where):
    found = TR.findall(line)
    if not found:
        return [line]
    if len(found) > 1:
        raise ValueError(f"{where}: more than one tr() on a line")
    key = found[0]
    out = []
    for code in ["en"] + [c for c in LANGUAGES if c != "en"]:
        if key not in catalogs[code]:
            raise ValueError(f"{where}: catalog {code} has no key {key!r}")
        text = catalogs[code][key]
        if code != "en" and text == catalogs["en"][key]:
            continue  # the English line already says it
        value = xml_escape(text) if is_xml else desktop_value(text, where)
        expanded = TR.sub(lambda _: value, line)
        if code != "en":
            if is_xml:
                expanded, n = XML_OPEN.subn(rf'\1 xml:lang="{code}"\2', expanded, count=1)
            else:
                expanded, n = DESKTOP_KEY.subn(rf"\1[{code}]=", expanded, count=1)
            if n != 1:
                raise ValueError(f"{where}: tr() outside a key or element line")
        out.append(expanded)
    return out


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("template")
    parser.add_argument("output")
    parser.add_argument("--catalogs", required=True)
    parser.add_argument("--set", action="append", default=[], metavar="NAME=VALUE")
    args = parser.parse_args(argv[1:])
    settings = {}
    for item in args.set:
        name, sep, value = item.partition("=")
        if not sep:
            parser.error(f"--set {item!r}: expected NAME=VALUE")
        settings[name] = value
    catalogs = {code: read_catalog(os.path.join(args.catalogs, code + ".tsv"))
                for code in LANGUAGES}
    is_xml = args.template.endswith((".xml", ".xml.in"))
    with open(args.template, encoding="utf-8") as f:
        template = f.read()
    lines = []
    try:
        for number, line in enumerate(template.split("\n"), 1):
            where = f"{os.path.basename(args.template)}:{number}"

            def setting(m):
                if m.group(1) not in settings:
                    raise ValueError(f"{where}: no value for @{m.group(1)}@ (use --set)")
                value = settings[m.group(1)]
                return xml_escape(value) if is_xml else desktop_value(value, where)

            lines += expand_line(SETTING.sub(setting, line), catalogs, is_xml, where)
    except ValueError as e:
        print(f"gen-desktop-entry: {e}", file=sys.stderr)
        return 1
    with open(args.output, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
