#!/usr/bin/env python3
"""Detection quality of the `veilbrook` tool on the clinical fixtures.

Usage: score-clinical.py PATH/TO/veilbrook [--list] [--jobs N]

1. Rebuilds clinical-notes.json, styled-notes.json and clinical-negative.json
   from their marked-up sources (markup.py) and fails when a committed JSON
   file is stale.
2. Scores the labelled clinical notes and the labelled styled notes (chats,
   e-mails, exports, logs, letters in several languages) with the shared
   scorer (../shared/eval/score.py beside the source tree, or
   $VEILBROOK_EVAL_DIR/score.py), whose recall counts its own identifier types
   only, and adds the character recall over every labelled type.
3. Runs the identifier-free notes through the tool and prints every finding
   there (each one is a false positive), their count by type, the ten most
   frequent and their number per 2 KB of text.
"""
import json, os, subprocess, sys, tempfile
from collections import Counter
from concurrent.futures import ThreadPoolExecutor

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.normpath(os.path.join(here, "..", ".."))
data = os.path.join(root, "VeilbrookKit", "tests", "data", "eval")
LABELLED = (("clinical-notes", "clinical notes (labelled)"),
            ("styled-notes", "styled notes: chats, e-mails, exports, logs, letters (labelled)"))


def rebuild(name):
    src = os.path.join(data, name + ".txt")
    committed = os.path.join(data, name + ".json")
    with tempfile.TemporaryDirectory() as tmp:
        fresh = os.path.join(tmp, name + ".json")
        subprocess.run([sys.executable, os.path.join(here, "markup.py"), src, fresh], check=True)
        if open(fresh, encoding="utf-8").read() != open(committed, encoding="utf-8").read():
            sys.exit(f"{committed} is stale: run scripts/eval/markup.py {src} {committed}")
    return committed


def all_types_recall(path, table):
    """Character recall over every gold type, from the scorer's per-type rows
    (rounded to three places) weighted by each type's non-blank characters."""
    chars = {}
    for s in json.load(open(path, encoding="utf-8")):
        for g in s["spans"]:
            value = s["full_text"][g["start_position"]:g["end_position"]]
            chars[g["entity_type"]] = chars.get(g["entity_type"], 0) + sum(not c.isspace() for c in value)
    hit = 0.0
    for line in table.splitlines():
        cols = line.split()
        if len(cols) >= 5 and cols[0] in chars and cols[1].isdigit():
            hit += float(cols[4]) * chars[cols[0]]
    return hit / max(sum(chars.values()), 1)


def findings(binary, text):
    p = subprocess.run([binary, "--report"], input=text.encode(), capture_output=True, timeout=120)
    if p.returncode != 0:
        sys.exit("the tool failed: " + p.stderr.decode(errors="replace")[-300:])
    report = json.loads(p.stderr.decode())
    chars = list(text)  # findings count user-perceived characters; these texts are plain
    out = []
    for f in report.get("findings", []):
        s0, n = int(f["start"]), int(f["length"])
        out.append((f.get("type", "?"), "".join(chars[s0:s0 + n])))
    return out


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        sys.exit(2)
    binary = os.path.abspath(args.pop(0))
    show = "--list" in args
    jobs = int(args[args.index("--jobs") + 1]) if "--jobs" in args else (os.cpu_count() or 2)
    labelled = [(rebuild(name), title) for name, title in LABELLED]
    negative = rebuild("clinical-negative")

    eval_dir = os.environ.get("VEILBROOK_EVAL_DIR") or os.path.join(root, "..", "shared", "eval")
    scorer = os.path.join(eval_dir, "score.py")
    with tempfile.TemporaryDirectory() as tmp:
        for path, title in labelled:
            print("== " + title)
            misses = os.path.join(tmp, os.path.basename(path) + ".misses.txt")
            out = subprocess.run([sys.executable, scorer, binary, path, "--jobs", str(jobs), "--misses", misses],
                                 check=True, capture_output=True, text=True).stdout
            print(out, end="")
            print(f"char recall over every labelled type (places, ages, records, devices too): "
                  f"{all_types_recall(path, out):.3f}")
            if show:
                print(open(misses, encoding="utf-8").read())

    print("== clinical notes without identifiers")
    samples = json.load(open(negative, encoding="utf-8"))
    total_bytes = sum(len(s["full_text"].encode()) for s in samples)
    with ThreadPoolExecutor(jobs) as pool:
        found = [f for per in pool.map(lambda s: findings(binary, s["full_text"]), samples) for f in per]
    if show:
        for kind, value in found:
            print(f"  {kind}\t{value!r}")
    by_type = Counter(kind for kind, _ in found)
    by_text = Counter(value for _, value in found)
    print("false positives by type: " + ", ".join(f"{k} {n}" for k, n in by_type.most_common()))
    print("most frequent: " + ", ".join(f"{v!r} {n}" for v, n in by_text.most_common(10)))
    print(f"false positives: {len(found)} over {total_bytes} bytes "
          f"= {len(found) / (total_bytes / 2048):.2f} per 2 KB")


if __name__ == "__main__":
    main()
