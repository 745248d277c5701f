#!/usr/bin/env python3
# Builds the music face "SQuintara" (a TrueType font with one symbol per 8-bit code) from the
# free music font of the installed LilyPond fonts, following the symbol list of
# resources/music_face/symbols.txt.
#
# The face has only a (3,0) symbol character map: code c is the character U+F000 + c, which is
# where the font layer looks in a symbol font. The em is 12 interlines (1200 units, 100 to the
# interline); the source font's staff space is a quarter of its em.
#
# usage: make_music_face.py SYMBOLS OUTPUT.ttf [--source FONT.otf] [--letters FONT.ttf]

import argparse
import math
import os
import re
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.recordingPen import RecordingPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables import ttProgram
from fontTools.ttLib.tables._c_m_a_p import cmap_format_4

UNITS_PER_EM = 1200
INTERLINE = UNITS_PER_EM / 12.0
STEM = 0.13  # stem thickness of the tempo figures, in interlines
# Stems are put on whole pixels up to this size (pixels to the em; 16 pixels to the interline):
# at screen sizes a thin stroke at a fractional position is two grey columns.
HINTED_PPEM_LIMIT = 16 * 12
# A stem: two vertical edges of at least this length, at most this far apart (interlines).
STEM_MIN_LENGTH = 0.6
STEM_MAX_WIDTH = 0.35
FAMILY = "SQuintara"

SOURCE_CANDIDATES = [
    "/usr/share/lilypond/{v}/fonts/otf/emmentaler-20.otf",
]
LETTERS_CANDIDATES = [
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
]


def find_source():
    root = "/usr/share/lilypond"
    if os.path.isdir(root):
        for version in sorted(os.listdir(root), reverse=True):
            path = SOURCE_CANDIDATES[0].format(v=version)
            if os.path.exists(path):
                return path
    return None


class Source:
    """A font whose glyphs are drawn in interlines: `space` font units to the interline."""

    def __init__(self, path, space):
        self.font = TTFont(path)
        self.glyphs = self.font.getGlyphSet()
        self.cmap = self.font.getBestCmap() or {}
        self.space = space

    def name_of(self, character):
        return self.cmap.get(ord(character))

    def advance(self, name):
        return self.font["hmtx"][name][0] / self.space


def draw_shape(pen, name, args):
    """The drawn shapes, in interlines, outer contours counter-clockwise (as the source's)."""

    def poly(points):
        pen.moveTo(points[0])
        for p in points[1:]:
            pen.lineTo(p)
        pen.closePath()

    def band(points, half):
        # A stroke of the given half thickness along a polyline, as one polygon.
        upper, lower = [], []
        for i, (x, y) in enumerate(points):
            a = points[max(i - 1, 0)]
            b = points[min(i + 1, len(points) - 1)]
            dx, dy = b[0] - a[0], b[1] - a[1]
            length = math.hypot(dx, dy) or 1.0
            nx, ny = -dy / length * half, dx / length * half
            upper.append((x + nx, y + ny))
            lower.append((x - nx, y - ny))
        poly(lower + upper[::-1])

    if name == "stem":
        x, length = args
        poly([(x - STEM, 0), (x, 0), (x, length), (x - STEM, length)])
    elif name == "box":
        poly([(0, 0), (1.2, 0), (1.2, 1.2), (0, 1.2)])
        poly([(0.15, 0.15), (0.15, 1.05), (1.05, 1.05), (1.05, 0.15)])
    elif name == "wave":
        # A sine about the base line from x = 0 to x = length, starting at phase 0: two copies
        # drawn a whole number of periods apart continue one another without a notch.
        length, period = args[0], args[1]
        amplitude = args[2] if len(args) > 2 else 0.3
        steps = int(math.ceil(length / period * 24))
        points = [(length * k / steps, amplitude * math.sin(2 * math.pi * length * k / steps / period))
                  for k in range(steps + 1)]
        band(points, 0.09)
    elif name == "flagsegment":
        # One flag of a stacked set: 1.3 interlines high, hanging from (or rising to) the origin.
        # It leaves the stem square, so that its end meets the stem's end across its width.
        sign = args[0]
        points = [(0.14, 0.1), (0.14, -0.02), (0.3, -0.35), (0.75, -0.7), (1.0, -1.05), (0.95, -1.3)]
        points = [(x, y * sign) for x, y in points]
        band(points, 0.14)
    elif name == "repeat1":
        # The one-measure repeat: a slanted bar between two dots.
        poly([(0.0, -1.0), (0.45, -1.0), (1.95, 1.0), (1.5, 1.0)])
        for cx, cy in ((0.35, 0.55), (1.6, -0.55)):
            points = [(cx + 0.2 * math.cos(a * math.pi / 8), cy + 0.2 * math.sin(a * math.pi / 8))
                      for a in range(16)]
            poly(points)
    elif name == "bend":
        # A rising curve with an arrow head; the forms differ in how far they rise.
        rise = (1.5, 2.5, 3.5)[int(args[0])]
        points = [(0.2 + 1.4 * math.sin(t / 10 * math.pi / 2),
                   rise * (1 - math.cos(t / 10 * math.pi / 2))) for t in range(11)]
        band(points, 0.07)
        tip = points[-1]
        poly([(tip[0] - 0.3, tip[1] - 0.1), (tip[0] + 0.3, tip[1] - 0.1), (tip[0], tip[1] + 0.5)])
    else:
        raise ValueError("unknown shape #" + name)


PART = re.compile(r"^(?P<name>#\w+\([^)]*\)|dv:.|[\w.*]+?)(\*(?P<scale>[\d.]+)(,(?P<yscale>[\d.]+))?)?"
                  r"(@(?P<dx>-?[\d.]+),(?P<dy>-?[\d.]+))?$")


def build_symbol(recipe, music, letters):
    """The outline of a recipe, in interlines, and the chained advance."""
    outline = RecordingPen()
    pen_x = 0.0
    for text in recipe.split("+"):
        m = PART.match(text)
        if m is None:
            raise ValueError("bad part " + text)
        name = m.group("name")
        scale = float(m.group("scale") or 1)
        yscale = float(m.group("yscale") or scale)
        placed = m.group("dx") is not None
        ox = float(m.group("dx")) if placed else pen_x
        oy = float(m.group("dy")) if placed else 0.0
        if name.startswith("#"):
            shape, args = name[1:].split("(")
            args = [float(a) for a in args.rstrip(")").split(",") if a.strip()]
            draw_shape(TransformPen(outline, (scale, 0, 0, yscale, ox, oy)), shape, args)
            bounds = BoundsPen(None)
            draw_shape(TransformPen(bounds, (scale, 0, 0, yscale, 0, 0)), shape, args)
            advance = bounds.bounds[2] if bounds.bounds else 0
        else:
            source = music
            glyph = name
            slant = 0.0
            if name.startswith("dv:"):
                source = letters
                glyph = letters.name_of(name[3:])
                slant = 0.2
                if glyph is None:
                    raise ValueError("no letter " + name)
            if glyph not in source.glyphs:
                raise ValueError("no glyph " + glyph)
            kx, ky = scale / source.space, yscale / source.space
            source.glyphs[glyph].draw(TransformPen(outline, (kx, 0, slant * ky, ky, ox, oy)))
            advance = source.advance(glyph) * scale
        if not placed:
            pen_x += advance
    return outline, pen_x


def parse_options(words):
    options = {"x": "left", "y": "keep", "dx": "0", "dy": "0", "adv": "ink"}
    for word in words:
        key, _, value = word.partition("=")
        if key not in options or not value:
            raise ValueError("bad option " + word)
        options[key] = value
    return options


def make_glyph(recipe, options, music, letters):
    outline, _ = build_symbol(recipe, music, letters)
    bounds = BoundsPen(None)
    outline.replay(bounds)
    x0, y0, x1, y1 = bounds.bounds
    width = x1 - x0

    advance_option = options["adv"]
    if advance_option.startswith("digit:"):
        advance = int(advance_option[6:]) / 2040.0 * 12.0
    elif advance_option == "head":
        advance = width * 713.0 / 613.0
    elif advance_option == "ink":
        advance = None
    else:
        advance = float(advance_option)

    align_x = options["x"]
    if align_x == "left":
        shift_x = -x0
    elif align_x == "mid":
        shift_x = ((advance if advance is not None else width) - width) / 2.0 - x0
    elif align_x == "keep":
        shift_x = 0.0
    else:
        raise ValueError("bad x " + align_x)
    align_y = options["y"]
    shift_y = {"keep": 0.0, "mid": -(y0 + y1) / 2.0, "bottom": -y0, "top": -y1}.get(align_y)
    if shift_y is None:
        raise ValueError("bad y " + align_y)
    shift_x += float(options["dx"])
    shift_y += float(options["dy"])
    if advance is None:
        advance = max(x1 + shift_x, 0.0)

    tt = TTGlyphPen(None)
    transform = (INTERLINE, 0, 0, INTERLINE, shift_x * INTERLINE, shift_y * INTERLINE)
    outline.replay(TransformPen(Cu2QuPen(tt, max_err=1.0, reverse_direction=True), transform))
    glyph = tt.glyph()
    glyph.program = stem_program(glyph)
    return glyph, int(round(advance * INTERLINE))


def vertical_edges(glyph):
    """The straight, nearly vertical segments of a glyph's outline: (x, bottom, top, points)."""
    if glyph.numberOfContours <= 0:
        return []
    coordinates = glyph.coordinates
    on_curve = [flag & 1 for flag in glyph.flags]
    edges = []
    start = 0
    for end in glyph.endPtsOfContours:
        points = list(range(start, end + 1))
        for k, a in enumerate(points):
            b = points[(k + 1) % len(points)]
            if not (on_curve[a] and on_curve[b]):
                continue
            (xa, ya), (xb, yb) = coordinates[a], coordinates[b]
            # The source's stems taper slightly: an edge may lean by a twentieth of its length.
            length = abs(yb - ya)
            if length >= STEM_MIN_LENGTH * INTERLINE and abs(xb - xa) <= max(2, 0.05 * length):
                edges.append(((xa + xb) / 2.0, min(ya, yb), max(ya, yb), (a, b)))
        start = end + 1
    return edges


def find_stems(glyph):
    """Pairs of vertical edges that face each other across a thin stroke: (left, right) edges."""
    edges = sorted(vertical_edges(glyph))
    candidates = []
    for i, left in enumerate(edges):
        for right in edges[i + 1:]:
            width = right[0] - left[0]
            if width <= 0 or width > STEM_MAX_WIDTH * INTERLINE:
                continue
            overlap = min(left[2], right[2]) - max(left[1], right[1])
            if overlap >= 0.5 * min(left[2] - left[1], right[2] - right[1]):
                candidates.append((width, left, right))
    stems, used = [], set()
    for width, left, right in sorted(candidates, key=lambda c: c[0]):
        points = set(left[3]) | set(right[3])
        if points & used:
            continue
        used |= points
        stems.append((left, right))
    return sorted(stems, key=lambda s: s[0][0])


def stem_program(glyph):
    """TrueType instructions that put each stem's left edge on a whole pixel and give the stem a
    whole number of pixels (at least one), below HINTED_PPEM_LIMIT; the rest of the outline follows
    by interpolation. Nothing moves vertically, and the advance is never touched."""
    program = ttProgram.Program()
    stems = find_stems(glyph)
    if not stems:
        program.fromBytecode(b"")
        return program
    lines = ["MPPEM[ ]", "PUSHB[ ] %d" % HINTED_PPEM_LIMIT, "LT[ ]", "IF[ ]", "SVTCA[1]"]
    for left, right in stems:
        anchor, others = left[3][0], [p for p in left[3][1:]]
        lines += ["PUSHW[ ] %d" % anchor, "MDAP[1]"]
        # Popped in turn: the rest of the left edge at no distance, the right edge at its width
        # rounded, at least one pixel.
        moves = [(p, "MDRP[00000]") for p in others] + [(p, "MDRP[01100]") for p in right[3]]
        lines.append("PUSHW[ ] " + " ".join(str(p) for p, _ in reversed(moves)))
        lines += [op for _, op in moves]
    lines += ["IUP[1]", "EIF[ ]"]
    program.fromAssembly(lines)
    return program


def read_symbols(path):
    entries = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            # Whole-line comments only: a recipe may start with '#' (a drawn shape).
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            code = int(words[0])
            if not 0 <= code <= 255 or code in entries:
                raise ValueError("%s:%d: bad or repeated code %d" % (path, number, code))
            entries[code] = (words[1], parse_options(words[2:]), number)
    return entries


def main():
    parser = argparse.ArgumentParser(description="Builds the music face SQuintara.")
    parser.add_argument("symbols")
    parser.add_argument("output")
    parser.add_argument("--source")
    parser.add_argument("--letters")
    args = parser.parse_args()

    source_path = args.source or find_source()
    if source_path is None or not os.path.exists(source_path):
        sys.exit("make_music_face: the LilyPond music font is not installed (Debian: lilypond-fonts)")
    letters_path = args.letters or next((p for p in LETTERS_CANDIDATES if os.path.exists(p)), None)
    if letters_path is None:
        sys.exit("make_music_face: DejaVu Serif Bold is not installed (Debian: fonts-dejavu-core)")

    music_font = TTFont(source_path)
    music = Source(source_path, music_font["head"].unitsPerEm / 4.0)
    letters_font = TTFont(letters_path)
    # Letters of two interlines to the em: an x-height of about one interline.
    letters = Source(letters_path, letters_font["head"].unitsPerEm / 2.0)

    try:
        entries = read_symbols(args.symbols)
    except ValueError as error:
        sys.exit("make_music_face: %s" % error)
    order = [".notdef", "space"]
    glyphs = {}
    advances = {}
    empty = TTGlyphPen(None).glyph()
    glyphs[".notdef"] = empty
    advances[".notdef"] = (int(INTERLINE), 0)
    glyphs["space"] = empty
    advances["space"] = (int(INTERLINE), 0)
    character_map = {0xF020: "space"}
    for code in sorted(entries):
        recipe, options, number = entries[code]
        try:
            glyph, advance = make_glyph(recipe, options, music, letters)
        except (ValueError, KeyError) as error:
            sys.exit("%s:%d: %s" % (args.symbols, number, error))
        name = "code%03d" % code
        order.append(name)
        glyphs[name] = glyph
        advances[name] = (advance, 0)
        character_map[0xF000 + code] = name

    builder = FontBuilder(UNITS_PER_EM, isTTF=True)
    builder.setupGlyphOrder(order)
    builder.setupCharacterMap({})
    builder.setupGlyf(glyphs)
    metrics = {}
    for name in order:
        glyph = builder.font["glyf"][name]
        left = glyph.xMin if glyph.numberOfContours else 0
        metrics[name] = (advances[name][0], left)
    builder.setupHorizontalMetrics(metrics)
    builder.setupHorizontalHeader(ascent=900, descent=-600)
    licence = ("This Font Software is licensed under the SIL Open Font License, Version 1.1. "
               "It is derived from the Emmentaler font of the LilyPond project and uses letters "
               "of the DejaVu fonts.")
    builder.setupNameTable({
        "copyright": "Copyright (c) 1996-2017 The LilyPond authors. DejaVu changes are in public "
                     "domain; Bitstream Vera Fonts Copyright (c) 2003 by Bitstream, Inc.",
        "familyName": FAMILY,
        "styleName": "Regular",
        "uniqueFontIdentifier": FAMILY + "-Regular",
        "fullName": FAMILY,
        "psName": FAMILY,
        "version": "Version 1.000",
        "licenseDescription": licence,
        "licenseInfoURL": "https://openfontlicense.org",
    })
    builder.setupOS2(sTypoAscender=900, sTypoDescender=-600, usWinAscent=1300, usWinDescent=800,
                     fsType=0, ulCodePageRange1=1 << 31, usFirstCharIndex=0xF020,
                     usLastCharIndex=max(character_map))
    builder.setupPost()

    # A pre-program, so that the font layer runs the glyphs' stem instructions; it also tells
    # newer interpreters that the glyphs' horizontal moves are meant.
    prep = newTable("prep")
    prep.program = ttProgram.Program()
    prep.program.fromAssembly(["PUSHW[ ] 4 3", "INSTCTRL[ ]"])
    builder.font["prep"] = prep
    maxp = builder.font["maxp"]
    longest = max((len(g.program.getBytecode()) for g in glyphs.values() if hasattr(g, "program")), default=0)
    maxp.maxZones = 1
    maxp.maxTwilightPoints = 0
    maxp.maxStorage = 0
    maxp.maxFunctionDefs = 0
    maxp.maxInstructionDefs = 0
    maxp.maxStackElements = 64
    maxp.maxSizeOfInstructions = longest

    # Only a symbol map: the font layer then sends each byte to U+F000 + byte.
    subtable = cmap_format_4(4)
    subtable.platformID = 3
    subtable.platEncID = 0
    subtable.language = 0
    subtable.cmap = character_map
    table = newTable("cmap")
    table.tableVersion = 0
    table.tables = [subtable]
    builder.font["cmap"] = table

    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    temporary = args.output + ".part"
    builder.save(temporary)
    os.replace(temporary, args.output)


if __name__ == "__main__":
    main()
