#!/usr/bin/env python3
"""Writes the singer's letter-to-sound rule files (".dic") from the rule sources in rules/, and the
phoneme tables (".p2f") from the inventories below.

A rule source holds, per letter, rules in the order they are tried (the first that matches wins):

    % a comment (to the end of the line)
    class V aeiouy          a one-character class name and its letters
    letter c                the rules that follow are those of the letter c
    LEFT.RIGHT PHONEMES     a rule: LEFT and RIGHT are the contexts before and after the letter
    gb: LEFT.RIGHT PHONEMES a rule of one variant only (the variants a source is written for)

In a context a lower-case or accented letter stands for itself, '#' for a position outside the
word, '?' for any character and a class name for any of its letters. PHONEMES are Phonexa
characters (at most 4); '-' makes the letter silent.

The rule file has one group whose width is twice the longest context, so that the rules keep
their order; a rule whose context is shorter is padded with '?', and a rule naming classes is
written once for every letter they stand for. A file of the project: run it after changing a
source, and commit what it writes:

    python3 resources/singing/Languages/make_dictionaries.py
"""

import itertools
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# source, variant, output file
OUTPUTS = [
    ("english.rules", "gb", "English/EnglishGb.dic"),
    ("english.rules", "us", "English/EnglishUs.dic"),
    ("french.rules", None, "French/Francais.dic"),
    ("latin.rules", None, "Latin/Latin.dic"),
    ("spanish.rules", None, "Spanish/Espanol.dic"),
    ("italian.rules", None, "Italian/Italiano.dic"),
    ("finnish.rules", None, "Finnish/Finnish.dic"),
    ("japanese.rules", None, "Japanese/Japanese.dic"),
    ("german.rules", None, "German/German.dic"),
    ("occitan.rules", None, "Occitan/Occitan.dic"),
]

MAX_CONTEXT = 6  # a pattern holds at most 13 characters


def read_source(path, variant):
    classes = {}
    letters = []  # [(letter, [(left, right, phonemes)])]
    current = None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("%", 1)[0].strip()
            if not line:
                continue
            where = "%s:%d" % (os.path.basename(path), number)
            if ":" in line.split()[0] and line.split()[0].endswith(":"):
                tag, line = line.split(None, 1)
                if tag[:-1] != variant:
                    continue
            words = line.split()
            if words[0] == "class":
                if len(words) != 3 or len(words[1]) != 1:
                    sys.exit(where + ": class NAME LETTERS")
                classes[words[1]] = words[2]
            elif words[0] == "letter":
                if len(words) != 2 or len(words[1]) != 1:
                    sys.exit(where + ": letter X")
                current = (words[1], [])
                letters.append(current)
            else:
                if current is None or len(words) != 2 or words[0].count(".") != 1:
                    sys.exit(where + ": LEFT.RIGHT PHONEMES after a letter line")
                left, right = words[0].split(".")
                phonemes = "" if words[1] == "-" else words[1]
                if len(phonemes) > 4:
                    sys.exit(where + ": at most 4 phonemes")
                if max(len(left), len(right)) > MAX_CONTEXT:
                    sys.exit(where + ": a context holds at most %d characters" % MAX_CONTEXT)
                current[1].append((left, right, phonemes, where))
    return classes, letters


def expand(context, classes):
    choices = []
    for c in context:
        if c == "#":
            choices.append("*")
        elif c in classes:
            choices.append(classes[c])
        else:
            choices.append(c)
    return ["".join(p) for p in itertools.product(*choices)]


def write_dic(source, variant, output):
    classes, letters = read_source(os.path.join(HERE, "rules", source), variant)
    k = max((max(len(l), len(r)) for _, rules in letters for l, r, _, _ in rules), default=0)
    lines = [
        "# Letter-to-sound rules written by make_dictionaries.py from rules/%s%s; do not edit."
        % (source, " (%s)" % variant if variant else ""),
        "#T %d 64" % (2 * k),
    ]
    count = 0
    for letter, rules in letters:
        lines.append("#L %s 256" % letter)
        for left, right, phonemes, _ in rules:
            for l in expand(left, classes):
                for r in expand(right, classes):
                    pattern = "?" * (k - len(l)) + l + "." + r + "?" * (k - len(r))
                    lines.append(pattern + (" " + phonemes if phonemes else ""))
                    count += 1
    path = os.path.join(HERE, output)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8-sig", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    return count


# The phoneme tables. Each language lists its one-character phonemes (Phonexa = SAMPA = fragment
# ID) with a sample word, then entries of their own: (Phonexa, SAMPA, fragments, sample).
# A voiced phoneme (a vowel, a nasal, a liquid) gives itself as its half character: a syllable
# that hands it to the next one keeps singing it up to its end. The others give none.
OBSTRUENTS = set("pbtdkgfvTDszSZxChF?")
VOWELS_EN = "I e { V A O U @ i u 3"
CONS_EN = "p b t d k g f v T D s z S Z h m n N l r j w"
LONG_EN = [("i", "i:", "i"), ("u", "u:", "u"), ("A", "A:", "A"), ("O", "O:", "O"), ("3", "3:", "3")]
DIPH_EN = [("\u00c9", "eI", "e I"), ("\u00c1", "aI", "a I"), ("\u00d3", "OI", "O I"), ("\u00d6", "@U", "@ U"),
           ("\u00c2", "aU", "a U"), ("\u00cd", "I@", "I @"), ("\u00c8", "e@", "e @"), ("\u00da", "U@", "U @")]
AFFR = [("\u00ba", "tS", "t S"), ("J", "dZ", "d Z")]
AFFR_ROM = [("\u00ba", "tS", "t S"), ("\u00bb", "dZ", "d Z"), ("\u00b5", "ts", "t s"), ("\u00b6", "dz", "d z")]

SAMPLES = {
    "a": "father", "e": "bed", "i": "see", "o": "go", "u": "blue", "y": "tu", "E": "bet", "O": "thought",
    "@": "about", "2": "peu", "9": "peur", "I": "bit", "U": "book", "V": "cup", "A": "palm", "{": "cat",
    "3": "bird", "Y": "hübsch", "6": "besser", "~": "bon", "p": "pin", "b": "bin", "t": "tin", "d": "din",
    "k": "kin", "g": "go", "f": "fin", "v": "van", "T": "thin", "D": "this", "s": "sin", "z": "zoo",
    "S": "shin", "Z": "vision", "x": "loch", "C": "ich", "h": "hat", "F": "fuji", "m": "man", "n": "no",
    "N": "sing", "J": "agneau", "l": "let", "L": "figlio", "r": "red", "R": "rue", "j": "yes", "w": "we",
    "H": "huit",
}

TABLES = {
    "English/EnglishGb.p2f": (VOWELS_EN + " a " + CONS_EN,
                              LONG_EN + DIPH_EN + AFFR + [("?", "?", "")]),
    "English/EnglishUs.p2f": (VOWELS_EN + " a " + CONS_EN,
                              LONG_EN + DIPH_EN + AFFR + [("?", "?", "")]),
    "French/FrancaisNord.p2f": ("a e E i o O u y 2 9 @ ~ p b t d k g f v s z S Z m n J N l R j w H",
                                [("?", "@", "@"), ("r", "r", "R")]),
    "French/FrancaisSud.p2f": ("a e E i o O u y 2 9 @ p b t d k g f v s z S Z m n J N l R j w H",
                               [("~", "~", "~ N"), ("?", "@", "@"), ("r", "r", "R")]),
    "Latin/Latin.p2f": ("a e E i o O u j w p b t d k g f v s z S m n J N l r", AFFR_ROM),
    "Spanish/Espanol.p2f": ("a e i o u j w p b t d k g f T s x m n J N l L r", AFFR_ROM),
    "Italian/Italiano.p2f": ("a e E i o O u j w p b t d k g f v s z S m n J N l L r", AFFR_ROM),
    "Finnish/Finnish.p2f": ("a e i o u y { 2 p b t d k g f s h v j m n N l r", AFFR_ROM),
    "Japanese/Japanese.p2f": ("a i u e o k g s z S t d n h F b p m j r w N", AFFR_ROM),
    "German/German.p2f": ("a e E i o O u U I y Y 2 9 @ 6 p b t d k g f v s z S Z x C h m n N l R j",
                          AFFR_ROM + [("\u00c1", "aI", "a I"), ("\u00c2", "aU", "a U"), ("\u00d3", "OY", "O Y")]),
    "Occitan/Occitan.p2f": ("a e E i o O u y p b t d k g f v s z S Z m n J N l L r j w", AFFR_ROM),
}


def write_p2f(output, inventory, extra):
    lines = [
        "# Phoneme table written by make_dictionaries.py; do not edit.",
        "# phonexa half sampa fragments... [sample]",
    ]
    for p in inventory.split():
        half = "_" if p in OBSTRUENTS else p
        lines.append("%s %s %s %s [%s]" % (p, half, p, p, SAMPLES.get(p, p)))
    for phonexa, sampa, fragments in extra:
        half = "_"
        lines.append("%s %s %s %s" % (phonexa, half, sampa, fragments))
    path = os.path.join(HERE, output)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8-sig", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def main():
    for output, (inventory, extra) in TABLES.items():
        write_p2f(output, inventory, extra)
    for source, variant, output in OUTPUTS:
        if not os.path.exists(os.path.join(HERE, "rules", source)):
            continue
        n = write_dic(source, variant, output)
        print("%s: %d rules" % (output, n))


if __name__ == "__main__":
    main()
