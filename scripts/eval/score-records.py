#!/usr/bin/env python3
"""Identifiers caught and structure kept on structured and machine text.

Usage: score-records.py PATH/TO/veilbrook [--list]

Reads VeilbrookKit/tests/data/records/records.txt: documents separated by a
line holding only "----", {{TYPE|text}} marking an identifier and [[text]]
marking text that must come out exactly as written. Each document is piped
through `veilbrook --report`; printed are, per type, the identifiers caught
whole (every non-blank character inside a finding), and the structure checks:
- every [[kept]] text appears in the redacted output, in the same order;
- an HL7 or X12 message keeps its segments: the same segment ids, line by
  line, with the same number of each delimiter;
- a JSON document (or one JSON value a line) still parses;
- a table keeps its header line and the number of separators on each line.
--list prints every identifier not caught whole and every failed check.
Exits 1 when a run fails or a structure check fails.
"""
import json, os, re, subprocess, sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.normpath(os.path.join(here, "..", ".."))
source = os.path.join(root, "VeilbrookKit", "tests", "data", "records", "records.txt")
MARK = re.compile(r"\{\{([A-Z_]+)\|(.*?)\}\}|\[\[(.*?)\]\](?!\])", re.S)


def parse(block):
    text, spans, kept, out = [], [], [], 0
    pos = 0
    for m in MARK.finditer(block):
        before = block[pos:m.start()]
        text.append(before)
        out += len(before)
        if m.group(1):
            value = m.group(2)
            spans.append((m.group(1), out, out + len(value)))
        else:
            value = m.group(3)
            kept.append(value)
        text.append(value)
        out += len(value)
        pos = m.end()
    text.append(block[pos:])
    return "".join(text), spans, kept


def documents():
    lines = open(source, encoding="utf-8").read().split("\n")
    while lines and lines[0].startswith("#"):
        lines.pop(0)
    blocks, cur = [], []
    for line in lines:
        if line == "----":
            blocks.append("\n".join(cur))
            cur = []
        else:
            cur.append(line)
    if any(cur):
        blocks.append("\n".join(cur))
    return [parse(b) for b in blocks]


def grapheme_starts(text):
    import unicodedata
    starts, i = [], 0
    while i < len(text):
        starts.append(i)
        i += 1
        while i < len(text) and (unicodedata.combining(text[i]) or text[i] in "\u200d\ufe0f" or text[i - 1] == "\u200d"):
            i += 1
    starts.append(len(text))
    return starts


def structure_checks(text, output, kept):
    failed = []
    at = 0
    for k in kept:
        found = output.find(k, at)
        if found < 0:
            failed.append(f"kept text changed: {k!r}")
        else:
            at = found + len(k)
    in_lines, out_lines = text.split("\n"), output.split("\n")
    first = text.lstrip()
    if first.startswith("MSH") or first.startswith("ISA"):
        seps = "|^~&" if first.startswith("MSH") else "*:^~"
        if len(in_lines) != len(out_lines):
            failed.append("the message has another number of lines")
        for a, b in zip(in_lines, out_lines):
            if a[:3] != b[:3]:
                failed.append(f"segment id changed: {a[:3]!r} -> {b[:3]!r}")
            for c in seps:
                if a.count(c) != b.count(c):
                    failed.append(f"{a[:3]}: count of {c!r} changed ({a.count(c)} -> {b.count(c)})")
        if first.startswith("ISA") and len(out_lines[0].split("~")[0]) != len(in_lines[0].split("~")[0]):
            failed.append("the ISA header changed its width")
    elif first.startswith("{") or first.startswith("["):
        try:
            json.loads(output)
        except ValueError:
            try:
                for line in output.split("\n"):
                    if line.strip():
                        json.loads(line)
            except ValueError as e:
                failed.append(f"the JSON no longer parses: {e}")
    elif len(in_lines) > 1 and any(in_lines[0].count(s) >= 2 and in_lines[0].count(s) == in_lines[1].count(s)
                                   for s in ",;\t|"):
        # A table: the header as written, and every separator (a quoted cell
        # may hold a line break, so they are counted over the whole text).
        sep = max(",;\t|", key=lambda s: in_lines[0].count(s))
        if in_lines[0] != out_lines[0]:
            failed.append(f"header changed: {out_lines[0]!r}")
        if text.count(sep) != output.count(sep):
            failed.append(f"separators changed ({text.count(sep)} -> {output.count(sep)})")
    return failed


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        sys.exit(2)
    tool = os.path.abspath(args[0])
    listing = "--list" in args
    per, failures, checks_failed, checks = {}, 0, [], 0
    misses = []
    for n, (text, spans, kept) in enumerate(documents(), 1):
        p = subprocess.run([tool, "--report"], input=text.encode(), capture_output=True, timeout=120)
        if p.returncode != 0:
            failures += 1
            misses.append(f"document {n}: FAILED: {p.stderr.decode(errors='replace')[-200:]}")
            continue
        report = json.loads(p.stderr.decode())
        output = p.stdout.decode()
        starts = grapheme_starts(text)
        red = [False] * len(text)
        for f in report.get("findings", []):
            s, k = int(f["start"]), int(f["length"])
            if 0 <= s <= s + k < len(starts):
                for i in range(starts[s], starts[s + k]):
                    red[i] = True
        for kind, a, b in spans:
            idx = [i for i in range(a, b) if not text[i].isspace()]
            whole = all(red[i] for i in idx)
            row = per.setdefault(kind, [0, 0])
            row[0] += 1
            row[1] += whole
            if not whole:
                misses.append(f"document {n}: {kind}\t{text[a:b]!r}")
        failed = structure_checks(text, output, kept)
        checks += 1
        checks_failed += [f"document {n}: {f}" for f in failed]
    total = sum(r[0] for r in per.values())
    whole = sum(r[1] for r in per.values())
    print(f"{'type':<16}{'spans':>7}{'whole':>7}")
    for kind in sorted(per, key=lambda k: -per[k][0]):
        print(f"{kind:<16}{per[kind][0]:>7}{per[kind][1]:>7}")
    print(f"caught whole: {whole} of {total} ({100 * whole / max(total, 1):.1f} %)")
    print(f"structure: {checks - len({f.split(':')[0] for f in checks_failed})} of {checks} documents keep it"
          f" ({len(checks_failed)} failed checks)")
    print(f"failed runs: {failures}")
    if listing:
        for line in misses + checks_failed:
            print(line)
    sys.exit(1 if failures or checks_failed else 0)


if __name__ == "__main__":
    main()
