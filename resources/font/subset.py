#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Cuts the glyphs of the characters in TEXTS out of a font with fontTools'
subsetter and names the result FAMILY, so that it never stands in for the
font it came from. The same inputs give the same bytes: the subsetter keeps
the source's dates, and no glyph names or other build-time data go in.

Usage: subset.py --font FILE [--font-number N] --texts FILE --family NAME --output FILE
"""
import argparse
import os
import sys
import tempfile

from fontTools import subset
from fontTools.ttLib import TTFont

# Horizontal text without shaping (no pair of these characters needs
# substitution or positioning), and no font editor's own table.
DROPPED_TABLES = ["FFTM", "vhea", "vmtx", "VORG", "GSUB", "GPOS", "GDEF"]


def characters(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return sorted(set(text) - {"\n", "\r"})


def rename(font, family, source_family):
    name = font["name"]
    postscript = "".join(c for c in family if c.isalnum())
    for record in list(name.names):
        if record.nameID in (16, 17, 18, 21, 22):
            name.removeNames(nameID=record.nameID)
    for name_id, text in (
        (1, family),
        (2, "Regular"),
        (3, family + ": glyphs of " + source_family),
        (4, family),
        (6, postscript),
        (10, "A subset of " + source_family + ", renamed: only the glyphs Tarvolin's window shows."),
    ):
        name.setName(text, name_id, 3, 1, 0x409)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--font", required=True)
    parser.add_argument("--font-number", type=int, default=0)
    parser.add_argument("--texts", required=True)
    parser.add_argument("--family", required=True)
    parser.add_argument("--output", required=True)
    args = parser.parse_args()

    wanted = characters(args.texts)
    options = subset.Options()
    options.drop_tables += DROPPED_TABLES
    options.name_IDs = [0, 1, 2, 3, 4, 5, 6, 7, 10, 13, 14]
    options.name_languages = [0x409]
    options.notdef_outline = True
    options.glyph_names = False
    font = TTFont(args.font, fontNumber=args.font_number, recalcBBoxes=options.recalc_bounds,
                  recalcTimestamp=options.recalc_timestamp, lazy=True)
    cmap = font.getBestCmap()
    missing = [c for c in wanted if ord(c) not in cmap]
    if missing:
        print("subset.py: %s has no glyph for %s" % (args.font, " ".join("U+%04X" % ord(c) for c in missing)),
              file=sys.stderr)
        return 1
    source_family = font["name"].getDebugName(1)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[ord(c) for c in wanted])
    subsetter.subset(font)
    rename(font, args.family, source_family)

    folder = os.path.dirname(os.path.abspath(args.output))
    fd, temporary = tempfile.mkstemp(dir=folder, prefix=".subset.")
    try:
        with os.fdopen(fd, "wb") as out:
            font.save(out)
        os.chmod(temporary, 0o644)
        os.replace(temporary, args.output)
    except BaseException:
        os.unlink(temporary)
        raise
    return 0


if __name__ == "__main__":
    sys.exit(main())
