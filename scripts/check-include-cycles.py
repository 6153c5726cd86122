#!/usr/bin/env python3
"""Fails when the window's units include each other in a cycle.

Usage: check-include-cycles.py [--folders] [SRC]   (SRC defaults to app/src)

A unit is a header and its source file (Foo.h + Foo.cpp). Unit A depends on
unit B when a file of A includes B's header. Any strongly connected group of
more than one unit is reported: a pane that includes its container while the
container includes the pane is such a group.

With --folders the same check runs on the feature folders (the first folder
below SRC): folder A depends on folder B when a unit of A includes a header
of B. The folders must form layers, so any cycle among them fails, even one
no single pair of units closes."""
import os
import re
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
args = sys.argv[1:]
folders = '--folders' in args
args = [a for a in args if a != '--folders']
src = os.path.join(root, args[0] if args else 'app/src')
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

units = {}  # unit (path relative to src, no extension) -> set of included headers
for dirpath, _, files in os.walk(src):
    for name in files:
        stem, ext = os.path.splitext(name)
        if ext not in ('.h', '.cpp'):
            continue
        rel = os.path.relpath(os.path.join(dirpath, stem), src)
        with open(os.path.join(dirpath, name), encoding='utf-8') as f:
            heads = set(include.findall(f.read()))
        units.setdefault(rel, set()).update(heads)

edges = {u: set() for u in units}
for unit, heads in units.items():
    for h in heads:
        target = os.path.splitext(h)[0]
        if target in units and target != unit:
            edges[unit].add(target)

if folders:
    def folder(unit):
        return unit.split(os.sep, 1)[0] if os.sep in unit else unit
    grouped = {}
    for unit, targets in edges.items():
        grouped.setdefault(folder(unit), set()).update(folder(t) for t in targets)
    edges = {f: targets - {f} for f, targets in grouped.items()}

# Tarjan's strongly connected components, iteratively.
index, low, on_stack, stack, groups, counter = {}, {}, set(), [], [], [0]
for start in sorted(edges):
    if start in index:
        continue
    work = [(start, iter(sorted(edges[start])))]
    index[start] = low[start] = counter[0]
    counter[0] += 1
    stack.append(start)
    on_stack.add(start)
    while work:
        node, it = work[-1]
        advanced = False
        for nxt in it:
            if nxt not in index:
                index[nxt] = low[nxt] = counter[0]
                counter[0] += 1
                stack.append(nxt)
                on_stack.add(nxt)
                work.append((nxt, iter(sorted(edges[nxt]))))
                advanced = True
                break
            if nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if advanced:
            continue
        work.pop()
        if work:
            low[work[-1][0]] = min(low[work[-1][0]], low[node])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

if groups:
    for g in groups:
        print(('folder' if folders else 'include') + ' cycle: ' + ' <-> '.join(g), file=sys.stderr)
    sys.exit(1)
if folders:
    print(f'check-include-cycles: {len(edges)} folders, no cycle')
else:
    print(f'check-include-cycles: {len(units)} units, no cycle')
