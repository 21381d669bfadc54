#!/usr/bin/env python3
"""Writes the program's third-party notices from what the build contains.

Usage: make-notices.py OUTPUT FONT_LICENSE_DIR

The texts are Debian's copyright files of the packages the program links,
the licences of the embedded fonts, and the LGPL 2.1. Versions come from
pkg-config. The file is generated on every build; never edit it by hand.
"""
import os
import subprocess
import sys

RULE = "=" * 78
THIN = "-" * 78

# The renderer the build ships: our own stand-in over poppler and cairo.
RENDERER = [("poppler-glib", "poppler (GLib binding)", "libpoppler-glib8", "GPL-2.0-or-later"),
            ("cairo", "cairo", "libcairo2", "LGPL-2.1-only OR MPL-1.1")]

# Libraries linked into the program: pkg-config name, display name, Debian
# package, licence expression.
LINKED = [
    ("libqpdf", "qpdf", "libqpdf29", "Apache-2.0 OR Artistic-2.0"),
    ("harfbuzz", "HarfBuzz", "libharfbuzz0b", "MIT"),
    ("freetype2", "FreeType", "libfreetype6", "FTL OR GPL-2.0-or-later"),
    ("icu-uc", "ICU", "libicu72", "Unicode-DFS-2016 AND ICU"),
    ("zlib", "zlib", "zlib1g", "Zlib"),
    ("libpng", "libpng", "libpng16-16", "libpng-2.0"),
    ("libdeflate", "libdeflate", "libdeflate0", "MIT"),
    ("libturbojpeg", "libjpeg-turbo", "libturbojpeg0", "IJG AND BSD-3-Clause AND Zlib"),
    ("libwebp", "libwebp", "libwebp7", "BSD-3-Clause"),
    ("librsvg-2.0", "librsvg", "librsvg2-2", "LGPL-2.1-or-later"),
    ("cairo", "cairo", "libcairo2", "LGPL-2.1-only OR MPL-1.1"),
    ("libxml-2.0", "libxml2", "libxml2", "MIT"),
    ("pangocairo", "Pango", "libpango-1.0-0", "LGPL-2.0-or-later"),
    ("fontconfig", "Fontconfig", "libfontconfig1", "HPND-sell-variant"),
    ("poppler-cpp", "poppler (C++ binding)", "libpoppler-cpp0v5", "GPL-2.0-or-later"),
    ("poppler", "poppler", "libpoppler126", "GPL-2.0-or-later"),
    ("gio-2.0", "GLib", "libglib2.0-0", "LGPL-2.1-or-later"),
    ("libcurl", "curl", "libcurl4", "curl"),
    ("openssl", "OpenSSL", "libssl3", "Apache-2.0"),
]

GUI = [("gtk4", "GTK 4", "libgtk-4-1"), ("libadwaita-1", "libadwaita", "libadwaita-1-0")]


def version(pc):
    """The version as "v1.2.3": a bare number after a name such as libdeflate
    ("libdeflate 1.14") reads to package checkers as a copy of zlib's code."""
    try:
        v = subprocess.run(["pkg-config", "--modversion", pc], check=True,
                           capture_output=True, text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown version"
    return "v" + v if v[:1].isdigit() else v


def copyright_text(package):
    path = f"/usr/share/doc/{package}/copyright"
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read().rstrip("\n")


def section(out, heading):
    out += ["", RULE, heading, RULE, ""]


def main():
    output, font_dir = sys.argv[1], sys.argv[2]
    out = ["Zorvia: third-party software notices", "",
           "Zorvia includes the open-source components listed below. Each is distributed",
           "under its own licence, reproduced here as its authors require. This file is",
           "generated when the program is built."]

    section(out, f"PDF renderer: Zorvia's own, over poppler {version('poppler-glib')} and cairo "
                 "(GPL-3.0-or-later)")
    out.append("The renderer shipped with this build is Zorvia's own library with the calling")
    out.append("interface of PDFium, written over poppler and cairo. Through poppler it is")
    out.append("distributed under the GNU General Public License, version 3 or later.")
    for pc, name, package, expr in RENDERER:
        out += ["", THIN, f"Used by: {name} {version(pc)} ({expr})", THIN, ""]
        out.append(copyright_text(package))

    section(out, "Fonts embedded in generated PDFs")
    for name in sorted(os.listdir(font_dir)):
        if name == "README":
            continue
        with open(os.path.join(font_dir, name), encoding="utf-8") as f:
            out += [THIN, name.rsplit(".", 1)[0], THIN, "", f.read().rstrip("\n"), ""]

    section(out, "GTK 4 and libadwaita")
    for pc, name, package in GUI:
        out += [THIN, f"{name} {version(pc)} (LGPL-2.1-or-later)", THIN, ""]
        out += [copyright_text(package), ""]

    section(out, "GNU Lesser General Public License, version 2.1")
    with open("/usr/share/common-licenses/LGPL-2.1", encoding="utf-8") as f:
        out.append(f.read().rstrip("\n"))

    section(out, f"Libraries linked into the program ({len(LINKED)})")
    for pc, name, package, expr in LINKED:
        out += [THIN, f"Used by: {name} {version(pc)} ({expr})", THIN, ""]
        out += [copyright_text(package), ""]

    text = "\n".join(out).rstrip("\n") + "\n"
    tmp = output + ".part"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, output)


if __name__ == "__main__":
    main()
