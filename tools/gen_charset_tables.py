#!/usr/bin/env python3
"""Writes text/charsets/charset_tables.cpp: the fixed conversion tables of the text layer.

    python3 tools/gen_charset_tables.py [UnicodeData.txt] > text/charsets/charset_tables.cpp

Sources: Python's codecs for MacRoman (mac_roman), Windows-1252 (cp1252), code page 437 (cp437)
and Shift-JIS (shift_jis for JIS X 0208, cp932 for the NEC row of lead byte 0x87), and
UnicodeData.txt (Debian's unicode-data, /usr/share/unicode/UnicodeData.txt) for the case tables.
The rows our text files depend on are applied on top of the codecs' data below. The Shift-JIS
table comes out 210 pairs shorter than the one our files were first written against: what is
missing, and why it reads the same, is said beside Jis2UnicodeTab in charset_tables.h. Developers run
this when a table must change; the build only compiles its output, which is committed.
"""

import sys

UNICODE_DATA = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode/UnicodeData.txt"
REPLACEMENT = 0xFFFD


def decode(data, codec):
    try:
        text = data.decode(codec)
    except UnicodeDecodeError:
        return None
    return ord(text) if len(text) == 1 else None


def eight_bit(codec, first, unassigned=()):
    """Units of the bytes first..0xFF; bytes the codec leaves out give U+FFFD."""
    units = []
    for byte in range(first, 0x100):
        unit = decode(bytes([byte]), codec)
        if unit is None or byte in unassigned:
            unit = REPLACEMENT
        units.append(unit)
    return units


def reverse(units, first):
    """(unit, byte) sorted by unit; a unit held by several bytes keeps the first byte."""
    seen = {}
    for index, unit in enumerate(units):
        seen.setdefault(unit, first + index)
    return sorted(seen.items())


def shift_jis_pairs():
    """(code, unit) in ascending order of the code."""
    pairs = {}
    # One-byte codes: ASCII with the yen sign at 0x5C, the backslash moved to 0x80, the
    # no-break space, the half-width katakana, and the three symbols at the top.
    for byte in range(0x20, 0x7F):
        pairs[byte] = byte
    pairs[0x5C] = 0x00A5
    pairs[0x80] = 0x005C
    pairs[0xA0] = 0x00A0
    for byte in range(0xA1, 0xE0):
        pairs[byte] = 0xFF61 + byte - 0xA1
    pairs[0xFD] = 0x00A9
    pairs[0xFE] = 0x2122
    pairs[0xFF] = REPLACEMENT
    # Two-byte codes: JIS X 0208 as Shift-JIS codes.
    for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xF0)):
        for trail in range(0x40, 0xFD):
            unit = decode(bytes([lead, trail]), "shift_jis")
            if unit is not None:
                pairs[lead * 256 + trail] = unit
    pairs[0x815C] = 0x2014  # the dash is the em dash, not the horizontal bar
    # Circled numbers 1 to 20 at the start of lead byte 0x85.
    for index in range(20):
        pairs[0x8540 + index] = 0x2460 + index
    # The NEC special characters of lead byte 0x87 (circled numbers, Roman numerals, units),
    # as Windows writes them.
    for trail in range(0x40, 0xFD):
        code = 0x8700 + trail
        unit = decode(bytes([0x87, trail]), "cp932")
        if unit is not None and code not in pairs:
            pairs[code] = unit
    return sorted(pairs.items())


def case_pairs():
    """(lower, upper) and (upper, lower) pairs of the blocks the text engine cases."""
    blocks = [
        (0x0000, 0x024F),  # Basic Latin, Latin-1, Latin Extended-A and -B
        (0x0250, 0x02AF),  # IPA
        (0x0300, 0x036F),  # combining marks: the iota subscript U+0345
        (0x0370, 0x03FF),  # Greek and Coptic
        (0x0400, 0x052F),  # Cyrillic and its supplement
        (0x0530, 0x058F),  # Armenian
        (0x1E00, 0x1EFF),  # Latin Extended Additional
        (0x1F00, 0x1FFF),  # Greek Extended
        (0x2150, 0x218F),  # Roman numerals
        (0x2460, 0x24FF),  # circled letters
        (0x2C00, 0x2CFF),  # Glagolitic, Latin Extended-C, Coptic
        (0x2D00, 0x2D2F),  # Georgian supplement
        (0xFF00, 0xFFEF),  # fullwidth Latin
    ]
    fields_of = {}
    with open(UNICODE_DATA, encoding="ascii") as source:
        for line in source:
            fields = line.rstrip("\n").split(";")
            code = int(fields[0], 16)
            if code <= 0xFFFF:
                fields_of[code] = fields
    in_blocks = [code for code in sorted(fields_of) if any(a <= code <= b for a, b in blocks)]
    # Upper-casing gives the title-case form, so that a digraph capitalises as one letter
    # (dz -> Dz) and iota subscripts stay subscripts (U+1F80 -> U+1F88).
    upper = [(code, int(fields_of[code][14], 16)) for code in in_blocks if fields_of[code][14]]
    # Lower-casing covers the same blocks and every upper-case form of the first table.
    lowered = set(in_blocks) | {value for _, value in upper}
    lower = [(code, int(fields_of[code][13], 16)) for code in sorted(lowered) if fields_of[code][13]]
    return upper, lower


def rows(values, per_line, fmt):
    out = []
    for i in range(0, len(values), per_line):
        out.append("    " + " ".join(fmt(v) + "," for v in values[i:i + per_line]))
    return "\n".join(out)


def unit_table(name, units):
    return "const UniChar %s[%d] = {\n%s\n};\n" % (name, len(units), rows(units, 8, lambda u: "0x%04X" % u))


def pair_table(kind, name, pairs, end):
    body = rows(pairs + [end], 6, lambda p: "{0x%04X, 0x%04X}" % p)
    return "const %s %s[%d] = {\n%s\n};\n" % (kind, name, len(pairs) + 1, body)


def count(name, value):
    return "const long %s = %d;\n" % (name, value)


def main():
    mac = eight_bit("mac_roman", 0x80)
    mac[0xF0 - 0x80] = 0xF8FF  # the apple sign, in the private use area
    windows = eight_bit("cp1252", 0x7F, unassigned=(0x7F,))
    dos = eight_bit("cp437", 0x80)
    jis = shift_jis_pairs()
    jis_reverse = sorted({unit: code for code, unit in reversed(jis)}.items())
    upper, lower = case_pairs()

    out = []
    out.append("// Generated by tools/gen_charset_tables.py from Python %d.%d's codecs and %s.\n"
               % (sys.version_info[0], sys.version_info[1], UNICODE_DATA.rsplit("/", 1)[-1]))
    out.append("// Do not edit: change the generator and run it again.\n")
    out.append('#include "text/charsets/charset_tables.h"\n\n')
    out.append("// MacRoman bytes 0x80 to 0xFF.\n" + unit_table("MacRoman2UnicodeTable", mac) + "\n")
    out.append("// Windows-1252 bytes 0x7F to 0xFF; 0x7F and the unassigned bytes give U+FFFD.\n")
    out.append(unit_table("Windows2UnicodeTable", windows) + "\n")
    out.append("// Code page 437 bytes 0x80 to 0xFF.\n" + unit_table("MSDos2UnicodeTable", dos) + "\n")
    for name, units, first in (("MacRoman", mac, 0x80), ("Windows", windows, 0x7F), ("MSDos", dos, 0x80)):
        table = reverse(units, first)
        out.append("// %s bytes by unit, the first byte for a unit held twice.\n" % name)
        out.append(pair_table("CharsetPair", name + "FromUnicodeTable", table, (0xFFFF, 0)))
        out.append(count("k%sFromUnicodeCount" % name, len(table)) + "\n")
    out.append("// Shift-JIS codes (one-byte codes below 256, then lead byte * 256 + trail byte) in\n")
    out.append("// ascending order, and the end pair.\n")
    out.append(pair_table("CharsetPair", "Jis2UnicodeTab", jis, (0xFFFF, 0xFFFF)))
    out.append(count("kJis2UnicodeCount", len(jis)) + "\n")
    out.append("// The same pairs by unit {unit, code}, the first code in code order for a unit held twice.\n")
    out.append(pair_table("CharsetPair", "Unicode2JisTab", jis_reverse, (0xFFFF, 0xFFFF)))
    out.append(count("kUnicode2JisCount", len(jis_reverse)) + "\n")
    out.append("// {lower case, upper case} by lower case; upper case is the title-case form.\n")
    out.append(pair_table("CharsetPair", "UnicodeMinToMaj", upper, (0, 0)))
    out.append(count("kUnicodeMinToMajCount", len(upper)) + "\n")
    out.append("// {upper case, lower case} by upper case.\n")
    out.append(pair_table("CharsetPair", "UnicodeMajToMin", lower, (0, 0)))
    out.append(count("kUnicodeMajToMinCount", len(lower)))
    sys.stdout.write("".join(out))


if __name__ == "__main__":
    main()
