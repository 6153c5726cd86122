#!/usr/bin/env python3
"""Precision and recall of the `veilbrook` tool's name side on its own corpus.

Usage: score-names.py PATH/TO/veilbrook [--list] [--jobs N]

1. identifier-free.txt (VeilbrookKit/tests/data/names-eval/, made by
   make-names-corpus.py), icu-notes.txt, ward-notes.txt and unit-notes.txt
   (nursing and ICU notes written by hand, whole notes in the styles of real
   ones) and care-team-notes.txt (respiratory therapy, therapy, social work,
   hand-offs, flowsheet comments, discharge summaries, triage) and micu-notes.txt
   (system-by-system ICU progress notes, several of one patient in a row, some with a
   phrase in another language) and letters-notes.txt (letters, discharge summaries, radiology and
   pathology reports, mail, chat, a JSON bundle and forms in six languages, dense with eponyms,
   scores, signs and brand names) and shift-notes.txt (short intensive care shift notes by nurses, respiratory
   therapists, social workers, dieticians and physical therapists, in capitals or lower case, misspelt, with
   relation words followed by verbs): every finding
   is a false positive; prints, for each file and for all, their count by
   type, the most frequent and their number per 2 KB (target: below 0.5).
2. word-names.txt, ward-word-names.txt, unit-word-names.txt, care-team-word-names.txt,
   micu-word-names.txt, letters-word-names.txt, documents-word-names.txt (FHIR bundles, portal chats,
   mail threads, forms and letters in five languages) and shift-word-names.txt (documents of those styles whose people carry
   names that are eponyms, places or ordinary words): labelled notes (markup.py's {{TYPE|text}} marks)
   whose people are named by ordinary words in several forms; each scored with the shared scorer (../shared/eval/score.py
   beside the source tree, or $VEILBROOK_EVAL_DIR).
"""
import json, os, subprocess, sys, tempfile
from collections import Counter
from concurrent.futures import ThreadPoolExecutor

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.normpath(os.path.join(here, "..", ".."))
data = os.path.join(root, "VeilbrookKit", "tests", "data", "names-eval")


def notes(path):
    text = open(path, encoding="utf-8").read()
    lines = text.split("\n")
    while lines and lines[0].startswith("#"):
        lines.pop(0)
    return [n.strip("\n") for n in "\n".join(lines).split("\n----\n") if n.strip()]


def findings(binary, text):
    p = subprocess.run([binary, "--report"], input=text.encode(), capture_output=True, timeout=120)
    if p.returncode != 0:
        sys.exit("the tool failed: " + p.stderr.decode(errors="replace")[-300:])
    report = json.loads(p.stderr.decode())
    chars = list(text)
    return [(f.get("type", "?"), "".join(chars[int(f["start"]):int(f["start"]) + int(f["length"])]))
            for f in report.get("findings", [])]


def report(found, total):
    print("false positives by type: " + ", ".join(f"{k} {n}" for k, n in Counter(k for k, _ in found).most_common()))
    print("most frequent: " + ", ".join(f"{v!r} {n}" for v, n in Counter(v for _, v in found).most_common(15)))
    print(f"false positives: {len(found)} over {total} bytes = {len(found) / (total / 2048):.2f} per 2 KB")


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        sys.exit(2)
    binary = os.path.abspath(args.pop(0))
    show = "--list" in args
    jobs = int(args[args.index("--jobs") + 1]) if "--jobs" in args else 2

    every, everyTotal = [], 0
    for name in ("identifier-free.txt", "icu-notes.txt", "ward-notes.txt", "unit-notes.txt", "care-team-notes.txt",
                 "micu-notes.txt", "letters-notes.txt", "shift-notes.txt"):
        print(f"== identifier-free clinical text: {name}")
        samples = notes(os.path.join(data, name))
        total = sum(len(s.encode()) for s in samples)
        with ThreadPoolExecutor(jobs) as pool:
            found = [f for per in pool.map(lambda s: findings(binary, s), samples) for f in per]
        if show:
            for kind, value in found:
                print(f"  {kind}\t{value!r}")
        report(found, total)
        every += found
        everyTotal += total
    print("== identifier-free clinical text: all")
    report(every, everyTotal)

    eval_dir = os.environ.get("VEILBROOK_EVAL_DIR") or os.path.join(root, "..", "shared", "eval")
    for name in ("word-names.txt", "ward-word-names.txt", "unit-word-names.txt", "care-team-word-names.txt",
                 "micu-word-names.txt", "letters-word-names.txt", "documents-word-names.txt",
                 "shift-word-names.txt"):
        print(f"== labelled notes with word-names: {name}")
        with tempfile.TemporaryDirectory() as tmp:
            labelled = os.path.join(tmp, name.replace(".txt", ".json"))
            subprocess.run([sys.executable, os.path.join(here, "markup.py"), os.path.join(data, name), labelled],
                           check=True)
            misses = os.path.join(tmp, "misses.txt")
            out = subprocess.run([sys.executable, os.path.join(eval_dir, "score.py"), binary, labelled, "--jobs",
                                  str(jobs), "--misses", misses], check=True, capture_output=True, text=True).stdout
            print(out, end="")
            if show:
                print(open(misses, encoding="utf-8").read())


if __name__ == "__main__":
    main()
