#!/usr/bin/env python3
"""Detection quality of the `veilbrook` tool on the clinical fixtures.

Usage: score-clinical.py PATH/TO/veilbrook [--list]

1. Rebuilds clinical-notes.json and clinical-negative.json from their marked-up
   sources (markup.py) and fails when a committed JSON file is stale.
2. Scores the labelled notes with the shared scorer (../shared/eval/score.py
   beside the source tree, or $VEILBROOK_EVAL_DIR/score.py).
3. Runs the identifier-free notes through the tool and prints every finding
   there (each one is a false positive) and their number per 2 KB of text.
"""
import json, os, subprocess, sys, tempfile

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.normpath(os.path.join(here, "..", ".."))
data = os.path.join(root, "VeilbrookKit", "tests", "data", "eval")


def rebuild(name):
    src = os.path.join(data, name + ".txt")
    committed = os.path.join(data, name + ".json")
    with tempfile.TemporaryDirectory() as tmp:
        fresh = os.path.join(tmp, name + ".json")
        subprocess.run([sys.executable, os.path.join(here, "markup.py"), src, fresh], check=True)
        if open(fresh, encoding="utf-8").read() != open(committed, encoding="utf-8").read():
            sys.exit(f"{committed} is stale: run scripts/eval/markup.py {src} {committed}")
    return committed


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        sys.exit(2)
    binary = os.path.abspath(args[0])
    show = "--list" in args
    notes, negative = rebuild("clinical-notes"), rebuild("clinical-negative")

    eval_dir = os.environ.get("VEILBROOK_EVAL_DIR") or os.path.join(root, "..", "shared", "eval")
    scorer = os.path.join(eval_dir, "score.py")
    print("== clinical notes (labelled)")
    misses = os.path.join(tempfile.gettempdir(), "veilbrook-clinical-misses.txt")
    subprocess.run([sys.executable, scorer, binary, notes, "--misses", misses], check=True)
    if show:
        print(open(misses, encoding="utf-8").read())

    print("== clinical notes without identifiers")
    samples = json.load(open(negative, encoding="utf-8"))
    total_bytes, found = 0, []
    for s in samples:
        text = s["full_text"]
        total_bytes += len(text.encode())
        p = subprocess.run([binary, "--report"], input=text.encode(), capture_output=True, timeout=120)
        if p.returncode != 0:
            sys.exit("the tool failed: " + p.stderr.decode(errors="replace")[-300:])
        report = json.loads(p.stderr.decode())
        chars = list(text)  # findings count user-perceived characters; these texts are plain
        for f in report.get("findings", []):
            s0, n = int(f["start"]), int(f["length"])
            found.append((f.get("type", "?"), "".join(chars[s0:s0 + n])))
    if show:
        for kind, value in found:
            print(f"  {kind}\t{value!r}")
    print(f"false positives: {len(found)} over {total_bytes} bytes "
          f"= {len(found) / (total_bytes / 2048):.2f} per 2 KB")


if __name__ == "__main__":
    main()
