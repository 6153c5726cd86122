#!/usr/bin/env python3
"""Detection quality of the command-line tool on text in other languages.

Usage: score-languages.py PATH/TO/veilbrook [PATH/TO/score.py]

For each language with fixtures in VeilbrookKit/tests/data/languages/:
notes-<code>.json (invented clinical notes, labelled like the shared
evaluation set) are scored with the shared scorer, first as it is (its
identifier types), then with the labelled record numbers, ages and places
(ID, AGE, LOCATION) counted as identifiers too, and last with the hospitals
and other institutions (ORGANIZATION) as well; prose-<code>.txt (text with no
identifier at all) gives the false positives per 2 KB, each one listed.
The scorer defaults to ../shared/eval/score.py beside the repository.
"""
import contextlib, importlib.util, io, json, os, subprocess, sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
data = os.path.join(root, 'VeilbrookKit', 'tests', 'data', 'languages')


def load_scorer(path):
    spec = importlib.util.spec_from_file_location('score', path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def score_line(scorer, binary, dataset, extra):
    saved = set(scorer.IDENTIFIER_TYPES)
    scorer.IDENTIFIER_TYPES |= extra
    out = io.StringIO()
    argv = sys.argv
    sys.argv = ['score.py', binary, dataset, '--jobs', '2']
    try:
        with contextlib.redirect_stdout(out):
            scorer.main()
    finally:
        sys.argv = argv
        scorer.IDENTIFIER_TYPES.clear()
        scorer.IDENTIFIER_TYPES.update(saved)
    return [l for l in out.getvalue().splitlines() if l.startswith('identifier char recall')][-1]


def false_positives(binary, path):
    text = open(path, encoding='utf-8').read()
    p = subprocess.run([binary, '--report'], input=text.encode(), capture_output=True)
    if p.returncode != 0:
        return None, len(text.encode()), []
    findings = json.loads(p.stderr.decode()).get('findings', [])
    # Report offsets count user-perceived characters; the prose has one code point each.
    shown = [f"{f['type']}: {text[int(f['start']):int(f['start']) + int(f['length'])]!r}" for f in findings]
    return len(findings), len(text.encode()), shown


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    binary = os.path.abspath(sys.argv[1])
    scorer_path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, '..', 'shared', 'eval', 'score.py')
    scorer = load_scorer(scorer_path)
    codes = sorted({name[len('notes-'):-len('.json')] for name in os.listdir(data) if name.startswith('notes-')})
    for code in codes:
        print(f"== {code}")
        notes = os.path.join(data, f'notes-{code}.json')
        print(f"   shared identifier types:      {score_line(scorer, binary, notes, set())}")
        print(f"   with ID, AGE and LOCATION:    {score_line(scorer, binary, notes, {'ID', 'AGE', 'LOCATION'})}")
        print(f"   and ORGANIZATION too:         "
              f"{score_line(scorer, binary, notes, {'ID', 'AGE', 'LOCATION', 'ORGANIZATION'})}")
        prose = os.path.join(data, f'prose-{code}.txt')
        if os.path.exists(prose):
            count, size, shown = false_positives(binary, prose)
            if count is None:
                print("   prose: the tool failed")
                continue
            print(f"   prose: {count} false positives over {size} bytes = {count / (size / 2048):.2f} per 2 KB")
            for line in shown:
                print(f"      {line}")


if __name__ == '__main__':
    main()
