#!/usr/bin/env python3
"""Builds name-tagger/clinical-terms.txt from the SCOWL word lists.

Usage: clinical.py SOURCES OUT
SOURCES holds dict/ (usr/share/dict of the Debian packages wamerican-large and
wamerican-insane); OUT is VeilbrookKit/resources, whose name lists (written
first by build.py) are read so that no given name, surname or place becomes a
clinical term. Kept: lower-case dictionary words that carry the ending of a
drug class, a procedure, a finding or a disease. The hand-kept shorthand of
notes is in name-tagger/clinical-abbreviations.txt beside the output.
"""
import json, os, re, sys

src, out = sys.argv[1], sys.argv[2]

ENDINGS = tuple(
    # Drug stems (international non-proprietary names).
    "pril sartan statin olol dipine prazole tidine cillin mycin micin cycline floxacin azole mab tinib parin "
    "vir afil triptan setron lukast gliptin gliflozin glitazone formin terol semide thiazide zepam azolam "
    "barbital caine profen platin dronate fibrate oxetine pramine triptyline peridol apine idone codone "
    "morphone xaban gatran sone olone oxacin conazole fungin "
    # Procedures, findings and diseases.
    "ectomy otomy ostomy plasty scopy scopic graphy gram itis osis emia aemia algia pathy plegia paresis "
    "trophy uria penia megaly cytosis lysis ectasis rrhea rrhoea globin rubin ptide oma omas cardia pnea "
    "pnoea tension esthesia rrhage rrhagia stasis sclerosis".split())


def words(name):
    path = os.path.join(src, 'dict', name)
    with open(path, encoding='utf-8') as f:
        return [w.strip() for w in f if w.strip()]


def listed(name):
    with open(os.path.join(out, 'name-tagger', name), encoding='utf-8') as f:
        return {w.strip() for w in f if w.strip() and not w.startswith('#')}


names = listed('surnames.txt') | listed('given-names-ambiguous.txt') | listed('places.txt')
with open(os.path.join(out, 'given-names.json'), encoding='utf-8') as f:
    names |= {n.lower() for group in json.load(f).values() for n in group}

terms = set()
for w in words('american-english-large') + words('american-english-insane'):
    if w != w.lower() or not re.fullmatch(r"[a-z][a-z-]{4,}", w) or w in names:
        continue
    if any(w.endswith(e) and len(w) > len(e) + 2 for e in ENDINGS):
        terms.add(w)

with open(os.path.join(out, 'name-tagger', 'clinical-terms.txt'), 'w', encoding='utf-8') as f:
    f.write('\n'.join(sorted(terms)) + '\n')
