#!/usr/bin/env python3
"""Fails when a settings key is written out in the product's code.

Every key of the user's settings ("veilbrook.…") is a name in
VeilbrookKit/include/VeilbrookKit/StoredNames.h, and code reads and writes a
setting only through that name: a literal "veilbrook.…" in a source file of
the libraries, the window or the command-line tool (comments aside) is
reported. Tests may spell keys out, to pin what is stored."""
import os
import re
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
declared = os.path.join('VeilbrookKit', 'include', 'VeilbrookKit', 'StoredNames.h')
roots = ['app/src', 'VeilbrookAppKit/src', 'VeilbrookAppKit/include', 'VeilbrookKit/src', 'VeilbrookKit/include',
         'platform/src', 'platform/include', 'cli/src']
literal = re.compile(r'"veilbrook\.[A-Za-z]')
comment = re.compile(r'//.*$|/\*.*?\*/', re.S | re.M)

found = []
for top in roots:
    for dirpath, _, files in os.walk(os.path.join(root, top)):
        for name in files:
            if not name.endswith(('.h', '.cpp')):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            if rel == declared:
                continue
            with open(path, encoding='utf-8') as f:
                text = comment.sub(lambda m: '\n' * m.group(0).count('\n'), f.read())
            for number, line in enumerate(text.split('\n'), 1):
                if literal.search(line):
                    found.append(f'{rel}:{number}: {line.strip()}')

if found:
    print('check-stored-names: settings keys written out instead of named in StoredNames.h:')
    print('\n'.join('  ' + f for f in found))
    sys.exit(1)
print('check-stored-names: every settings key is named in StoredNames.h')
