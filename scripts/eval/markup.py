#!/usr/bin/env python3
"""Turns a marked-up notes file into labelled text for score.py.

Usage: scripts/eval/markup.py NOTES.txt OUT.json
Notes are separated by a line holding only "----"; lines starting with "#"
before the first note are comments; {{TYPE|text}} marks an identifier span.
Offsets are code-point indices, as score.py reads them.
"""
import json, re, sys

MARK = re.compile(r"\{\{([A-Z_]+)\|(.*?)\}\}", re.S)

def parse(block):
    text, spans, pos = [], [], 0
    out_len = 0
    for m in MARK.finditer(block):
        before = block[pos:m.start()]
        text.append(before); out_len += len(before)
        kind, value = m.group(1), m.group(2)
        spans.append({"entity_type": kind, "entity_value": value,
                      "start_position": out_len, "end_position": out_len + len(value)})
        text.append(value); out_len += len(value)
        pos = m.end()
    text.append(block[pos:])
    full = "".join(text)
    if "{{" in full or "}}" in full:
        raise SystemExit("unbalanced mark in: " + block[:60])
    return {"full_text": full, "spans": spans}

def main():
    src, out = sys.argv[1], sys.argv[2]
    lines = open(src, encoding="utf-8").read().split("\n")
    while lines and lines[0].startswith("#"):
        lines.pop(0)
    blocks, cur = [], []
    for line in lines:
        if line == "----":
            blocks.append("\n".join(cur)); cur = []
        else:
            cur.append(line)
    if "\n".join(cur).strip():
        blocks.append("\n".join(cur))
    samples = [parse(b.strip("\n") + "\n") for b in blocks if b.strip()]
    with open(out, "w", encoding="utf-8") as f:
        json.dump(samples, f, ensure_ascii=False, indent=1)
        f.write("\n")
    print(f"{out}: {len(samples)} texts, {sum(len(s['spans']) for s in samples)} spans, "
          f"{sum(len(s['full_text'].encode()) for s in samples)} bytes")

if __name__ == "__main__":
    main()
