#!/usr/bin/env python3
"""Builds the shorthand, drug, device and medical words of notes that no other
list of the tagger holds, in two lists of different licences.

Usage: shorthand.py inventories ABBREVIATIONS RESOURCES
       shorthand.py medical DICTIONARY RESOURCES OUT EPONYMS

`inventories` writes RESOURCES/name-tagger/clinical-shorthand.txt (kept in the
repository) from ABBREVIATIONS, the folder of the clinical abbreviation
inventories (vanderbilt_clinic_notes.txt, vanderbilt_discharge_sums.txt,
sense_distribution_448.txt, obgyn.txt, wikipedia_abbreviation_database.csv,
12000_pathology_abbreviations.txt). `medical` writes OUT from DICTIONARY, the
installed Debian package hunspell-en-med's en_med_glut.dic, whose words are
GPL-3+, and EPONYMS, the dictionary's eponyms (capitalised entries that take a
possessive: "Tinel", "Treitz", "Gleason"): the build runs it
(VeilbrookKit/CMakeLists.txt) and neither list is ever committed. RESOURCES is VeilbrookKit/resources, whose name lists (build.py) and
clinical lists (clinical.py, the hand-kept clinical-abbreviations.txt) are read
first.

A word of these lists is a name only on a cue (a title, a relation word, a
name label, a given name beside it), so a word that is often a person's name
is left out: every listed given name, surname and place, except the short
shorthand of the sign-out inventories that is a rare given name only
("reg", "bil", "mic") and none of the common given names that shorthand
meets ("Al", "May", "Bill", "Pat"). Capitalised entries of the medical
dictionary are mostly eponyms (people's names) or product names: only those
written as a product (a capital inside, "BiDil") or ending as drug and product
names do are kept, and none the dictionary marks as taking a possessive
("Krukenberg's").
"""
import csv, json, os, re, sys

mode, source, out = sys.argv[1], sys.argv[2], sys.argv[3]
if mode not in ('inventories', 'medical') or len(sys.argv) != (6 if mode == 'medical' else 4):
    sys.exit(__doc__)
tagger = os.path.join(out, 'name-tagger')


def listed(name):
    with open(os.path.join(tagger, name), encoding='utf-8') as f:
        return {w.strip().lower() for w in f if w.strip() and not w.startswith('#')}


with open(os.path.join(out, 'given-names.json'), encoding='utf-8') as f:
    given = {n.lower() for group in json.load(f).values() for n in group}
ambiguous = listed('given-names-ambiguous.txt')
surnames = listed('surnames.txt')
places = listed('places.txt')
names = given | ambiguous | surnames | places
# Ordinary words are no name without a cue already, and the clinical lists hold their own words; rarer
# dictionary words are still read as possible names, so a medical one is listed here too.
known = listed('common-words.txt') | listed('clinical-abbreviations.txt') | listed('clinical-terms.txt')

# Given names that clinical shorthand also spells and that are common enough as names that a note's bare
# mention must stay a name: never listed here.
COMMON_GIVEN = set(
    'al abe ada ali amy ana ann anna art ben bert bill bob cal dan dee del don dot ed eli eva eve fay flo gail gene '
    'gus hal ian ira jack jan jay jean jim jo joe jon kay kim kit lee len les lou lyn mae max may meg mel mia '
    'nan ned nell pam pat peg ray rex rob ron rose roy sal sam sid sol sue ted tim tom val van viv wes '
    'babs bea bev caio deb eda ema ina isa ivy jen lea liz lyle mac nat nia ora roz tia una'.split())
# Given names of other languages that the name lists lack and sign-out shorthand also spells ("ROMI", rule out
# myocardial infarction), and hospital initials that notes write before a facility word ("to gh cath lab"): left
# to the tagger, as any unknown word.
NOT_SHORTHAND = {'romi', 'gh'}
SHAPE = re.compile(r"[a-z][a-z']*[a-z]")


def shorthand_words():
    """Yields (word, from_sign_out) for each abbreviation of the inventories."""
    for name in ('vanderbilt_clinic_notes.txt', 'vanderbilt_discharge_sums.txt'):
        with open(os.path.join(source, name), encoding='utf-8') as f:
            next(f)
            for line in f:
                cols = line.rstrip('\n').split('\t')
                if len(cols) < 3:
                    continue
                yield cols[0], True
                for variant in cols[2].split('|'):
                    yield variant.rsplit('_', 1)[0], True
    with open(os.path.join(source, 'sense_distribution_448.txt'), encoding='utf-8') as f:
        for line in f:
            yield line.split('\t')[0], True
    with open(os.path.join(source, 'obgyn.txt'), encoding='utf-8') as f:
        for line in f:
            if line.strip():
                yield line.split()[0], False
    with open(os.path.join(source, 'wikipedia_abbreviation_database.csv'), encoding='utf-8') as f:
        for row in csv.DictReader(f):
            yield row['abr'], False
    with open(os.path.join(source, '12000_pathology_abbreviations.txt'), encoding='utf-8') as f:
        for line in f:
            if ' = ' in line:
                yield line.split(' = ')[0], False


def inventory_words():
    words = set()
    for raw, sign_out in shorthand_words():
        w = raw.strip().lower()
        if not SHAPE.fullmatch(w) or w in known or w in COMMON_GIVEN or w in NOT_SHORTHAND:
            continue
        # Two letters are as often initials or a short name: only the sign-out inventories' own, and no name.
        if len(w) == 2 and (not sign_out or w in names):
            continue
        # The curated lists' short acronyms are written in capitals, which are names only on evidence already;
        # in other case they are as often a short given name the name lists lack ("Romi").
        if len(w) <= 4 and not sign_out:
            continue
        if w in names and not (sign_out and len(w) <= 4 and w not in surnames and w not in places):
            continue
        words.add(w)
    return words


def medical_words():
    """The medical dictionary: lower-case words (terms, generic drugs), and product names shaped as such."""
    words = set()
    PRODUCT_ENDINGS = tuple(
        'ex ix ax ox yx ol il al in yl ec ac ic an on ene ine ide ate one ose gen vir cin mab zol zole gel fem '
        'dil lin lix lex tab zyme vax plex quin fen pan sol tec trol cort derm tin xin zin za xa ra va ta ia '
        'ium um ir ar or ase ep'.split())
    SURNAME_ENDINGS = tuple('son sen man mann berg stein ski sky witz ova ova ez es ier ard ett elli ini ano ino'.split())
    with open(source, encoding='utf-8') as f:
        entries = [line.strip() for line in f][1:]
    possessive = set()
    for entry in entries:
        w = entry.split('/')[0]
        if w.endswith("'s") or w.endswith("s'"):
            possessive.update((w[:-2].lower(), w[:-1].lower()))
    for entry in entries:
        w, _, flags = entry.partition('/')
        if not re.fullmatch(r"[A-Za-z][A-Za-z]+", w) or len(w) < 4:
            continue
        low = w.lower()
        if low in known or low in names or low in COMMON_GIVEN:
            continue
        if w == low:
            # Four letters and fewer are as often a short name the name lists lack as a medical word.
            # Latin genitives of anatomy and taxonomy ("muris", "abdominis") are rare in notes and read as names.
            if len(low) >= 5 and not low.endswith('is'):
                words.add(low)
                # The dictionary's flag S makes the plural ("inotropes", "boluses").
                if 'S' in flags:
                    plural = (low[:-1] + 'ies' if re.search(r'[^aeiou]y$', low)
                              else low + 'es' if re.search(r'(s|x|z|ch|sh)$', low) else low + 's')
                    if plural not in known and plural not in names:
                        words.add(plural)
            continue
        if w.isupper() or 'M' in flags or low in possessive:
            continue
        inner_capital = any(c.isupper() for c in w[1:])
        if inner_capital or (low.endswith(PRODUCT_ENDINGS) and not low.endswith(SURNAME_ENDINGS)):
            words.add(low)
    return words


def eponyms():
    """Capitalised entries of the medical dictionary that take a possessive (flag M, or an entry ending in 's)."""
    with open(source, encoding='utf-8') as f:
        entries = [line.strip() for line in f][1:]
    found = set()
    for entry in entries:
        w, _, flags = entry.partition('/')
        stem = w[:-2] if w.endswith("'s") else w
        if not re.fullmatch(r"[A-Z][a-zà-ÿ]+(?:-[A-Z][a-zà-ÿ]+)?", stem) or len(stem) < 3:
            continue
        if 'M' in flags or w.endswith("'s"):
            found.add(stem.lower())
    return found


if mode == 'medical':
    with open(sys.argv[5], 'w', encoding='utf-8') as f:
        f.write('# Generated at build time by scripts/name-lists/shorthand.py from the installed Debian package\n'
                '# hunspell-en-med (English medical dictionary for Hunspell, GPL-3+): its eponyms. Never committed.\n'
                + '\n'.join(sorted(eponyms())) + '\n')

if mode == 'inventories':
    header = ('# Generated by scripts/name-lists/shorthand.py; do not edit by hand.\n'
              '# Clinical abbreviations derived from the Medical Abbreviation and Acronym Meta-Inventory (CC BY 4.0).\n'
              '# See README.md.\n')
    words, path = inventory_words(), os.path.join(tagger, 'clinical-shorthand.txt')
else:
    header = ('# Generated at build time by scripts/name-lists/shorthand.py from the installed Debian package\n'
              '# hunspell-en-med (English medical dictionary for Hunspell, GPL-3+). Never committed.\n')
    words, path = medical_words(), sys.argv[4]
with open(path, 'w', encoding='utf-8') as f:
    f.write(header + '\n'.join(sorted(words)) + '\n')
print(len(words), 'words')
