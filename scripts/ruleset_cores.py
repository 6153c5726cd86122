"""Scan cores of the rules: for each alternative of a rule pattern (ICU
syntax) a core for the multi-pattern scanner (PCRE syntax in UTF-8 mode) that
matches wherever the rule's match can start, and usually little more, and the
lead before it that the rule's look-behind checks.

The detector scans a text once for every lead and core together, then tries
each rule with its own pattern only where a core match may have started:
from as far before its end as the core alone can reach to as near as it must.
So a core must match from the start of every match of its alternative, and
its lead everything that stands before. To keep that true:
- look-aheads, negative look-behinds, word boundaries and anchors are left
  out (the core then matches more, never less), except that a positive
  look-ahead after everything consumed extends the core, a negative one
  there (also at the end of a group that ends what is consumed) makes the
  core end with a character its one-character alternatives let follow, and
  a negative look-behind of one character before anything is consumed
  becomes the lead "another character"; the scanner reads a line break
  before and after the text, which such leads and ends always take in, so
  that they hold at the start and end of the text without anchors (which
  cost the scanner much more);
- a positive look-behind before anything is consumed becomes the lead (the
  longest one when there are several at the same place, cut down to the
  texts that end with a character another one of one character lets stand
  there), and the core is then the first thing the rule consumes; any other
  look-behind is left out;
- back-references repeat the group they refer to; possessive, lazy and
  atomic forms become plain ones;
- a core that matches text of any length and ends with a bounded part led
  by a word is that part after a run of the characters the rest consumes,
  which the detector reads back from where the part matches;
- the scanner reads every character beyond ASCII as the byte 0x1A (a
  control character that text hardly ever holds, which stands for itself as
  well), and every character class takes that byte in whenever it holds any
  character beyond ASCII (negated classes give none of them up), so that
  Unicode versions and case folding of the two engines never differ where it
  matters. Classes name no byte above 0x7F, which keeps the scanner's class
  searches on their fast paths. The detector does not
  use the cores alone on texts holding a character whose case folding leads
  into ASCII or to several characters, where the rule's case-insensitive
  groups may match what the core does not.
Imported by generate-ruleset.py."""
import re

# The byte every character beyond ASCII is read as.
NONASCII = 0x1A
# The byte the scanner reads before and after the text.
EDGE = 0x0A
ALL_ASCII = set(range(128))
# ASCII members of the classes that escapes and properties stand for: `wide`
# is a superset (used in positive classes), `exact` a subset (used in
# negated classes, whose complement must stay a superset).
DIGITS = set(range(0x30, 0x3A))
UPPER = set(range(0x41, 0x5B))
LOWER = set(range(0x61, 0x7B))
WORD = DIGITS | UPPER | LOWER | {0x5F}
SPACE_WIDE = set(range(0x09, 0x0E)) | set(range(0x1C, 0x21))
SPACE_EXACT = {0x09, 0x0A, 0x0C, 0x0D, 0x20}
PROPERTIES = {"Lu": UPPER, "Ll": LOWER, "L": UPPER | LOWER, "M": set(), "Mn": set(), "N": DIGITS, "Nd": DIGITS}


class Unsupported(Exception):
    pass


def hex_class(codes):
    # ASCII code points as class members, in ranges.
    out, codes = [], sorted(codes)
    i = 0
    while i < len(codes):
        j = i
        while j + 1 < len(codes) and codes[j + 1] == codes[j] + 1:
            j += 1
        out.append(r"\x%02X" % codes[i] if i == j else r"\x%02X-\x%02X" % (codes[i], codes[j]))
        i = j + 1
    return "".join(out)


class Parser:
    def __init__(self, pattern):
        self.p, self.i, self.groups = pattern, 0, 0

    def peek(self, n=1):
        return self.p[self.i:self.i + n]

    def take(self, n=1):
        s = self.p[self.i:self.i + n]
        self.i += n
        return s

    def parse(self):
        node = self.alternation()
        if self.i != len(self.p):
            raise Unsupported("unbalanced parenthesis at %d" % self.i)
        return node

    def alternation(self):
        branches = [self.sequence()]
        while self.peek() == "|":
            self.take()
            branches.append(self.sequence())
        return ("alt", branches)

    def sequence(self):
        items = []
        while self.i < len(self.p) and self.peek() not in "|)":
            atom = self.atom()
            quant = self.quantifier()
            items.append(("quant", atom, quant) if quant else atom)
        return ("seq", items)

    def quantifier(self):
        c = self.peek()
        if c in ("*", "+", "?"):
            q = self.take()
        elif c == "{":
            end = self.p.index("}", self.i)
            q = self.take(end - self.i + 1)
            body = q[1:-1].split(",")
            if not all(field.isdigit() or (k == 1 and field == "") for k, field in enumerate(body)) or len(body) > 2:
                raise Unsupported("quantifier " + q)
        else:
            return None
        if self.peek() in ("?", "+"):
            self.take()  # lazy or possessive: the plain form matches as much text
        return q

    def atom(self):
        c = self.take()
        if c == "(":
            kind, flags = "group", ""
            if self.peek() == "?":
                self.take()
                if self.peek(2) in ("<=", "<!"):
                    kind = "behind" if self.take(2) == "<=" else "not-behind"
                elif self.peek() in ("=", "!"):
                    kind = "ahead" if self.take() == "=" else "not-ahead"
                elif self.peek() == ">":
                    self.take()
                elif self.peek() == ":":
                    self.take()
                else:
                    while self.peek() not in (":", ")"):
                        flags += self.take()
                    if self.take() == ")":
                        raise Unsupported("flags without a group")
                    if any(f not in "i-" for f in flags):
                        raise Unsupported("flags " + flags)
            else:
                self.groups += 1
                kind = ("capture", self.groups)
            child = self.alternation()
            if self.take() != ")":
                raise Unsupported("unclosed group")
            return ("group", kind, flags, child)
        if c == "[":
            return self.char_class()
        if c == "\\":
            return self.escape(in_class=False)
        if c in "^$":
            return ("zero-char", c)
        if c == ".":
            return ("raw", ".")
        if c in ")|*+?{":
            raise Unsupported("misplaced " + c)
        return ("char", ord(c))

    def escape(self, in_class):
        c = self.take()
        if c in "dswDSW":
            return ("set", c)
        if c in "pP":
            if self.take() != "{":
                raise Unsupported("property without braces")
            end = self.p.index("}", self.i)
            name = self.take(end - self.i)
            self.take()
            return ("set", c + name)
        if c == "u":
            return ("char", int(self.take(4), 16))
        if c == "x":
            if self.peek() == "{":
                end = self.p.index("}", self.i)
                code = int(self.p[self.i + 1:end], 16)
                self.i = end + 1
                return ("char", code)
            return ("char", int(self.take(2), 16))
        if c in "tnrf":
            return ("char", {"t": 9, "n": 10, "r": 13, "f": 12}[c])
        if c in "bBAzZG" and not in_class:
            return ("zero-char", "\\" + c)
        if c.isdigit() and not in_class:
            return ("backref", int(c))
        if c.isalnum():
            raise Unsupported("escape \\" + c)
        return ("char", ord(c))

    def char_class(self):
        negated = self.peek() == "^"
        if negated:
            self.take()
        members = []
        first = True
        while first or self.peek() != "]":
            first = False
            c = self.take()
            if c == "":
                raise Unsupported("unclosed class")
            if c == "[" or (c == "&" and self.peek() == "&") or (c == "-" and self.peek() == "["):
                raise Unsupported("nested class")
            item = self.escape(in_class=True) if c == "\\" else ("char", ord(c))
            if item[0] == "char" and self.peek() == "-" and self.peek(2) != "-]":
                self.take()
                d = self.take()
                high = self.escape(in_class=True) if d == "\\" else ("char", ord(d))
                if high[0] != "char":
                    raise Unsupported("range to a class")
                item = ("range", item[1], high[1])
            members.append(item)
        self.take()
        return ("class", negated, members)


def set_ascii(name, exact):
    # The ASCII members of an escape or property, and whether it holds
    # characters beyond ASCII.
    if name in ("d", "pNd", "pN"):
        return DIGITS, True
    if name == "s":
        return (SPACE_EXACT if exact else SPACE_WIDE), True
    if name == "w":
        return WORD, True
    if name.startswith("p") and name[1:] in PROPERTIES:
        return PROPERTIES[name[1:]], True
    if exact:
        return set(), True  # negations and unknown properties: nothing for sure
    return ALL_ASCII, True


def class_text(negated, members, edge=False):
    # The class of `members` as the scanner reads it; a negated one with
    # `edge` also takes in the byte read before and after the text.
    ascii_codes, beyond = set(), False
    for m in members:
        if m[0] == "char":
            if m[1] < 128:
                ascii_codes.add(m[1])
            else:
                beyond = True
        elif m[0] == "range":
            ascii_codes.update(range(m[1], min(m[2], 127) + 1))
            beyond = beyond or m[2] >= 128
        else:
            codes, wide = set_ascii(m[1], exact=negated)
            ascii_codes |= codes
            beyond = beyond or wide
    if negated:
        # Every character beyond ASCII is in the class, so its byte is too.
        ascii_codes.discard(NONASCII)
        if edge:
            ascii_codes.discard(EDGE)
        return "[^" + hex_class(ascii_codes) + r"\x80-\xFF]"
    if beyond:
        ascii_codes.add(NONASCII)
    return "[" + hex_class(ascii_codes) + "]"


def char_text(code):
    if code >= 128:
        return r"\x%02X" % NONASCII
    c = chr(code)
    if c.isalnum() or c in " _'\"%&,;:<=>@`~#/-!":
        return c
    return r"\x%02X" % code


LOOKAROUNDS = ("behind", "not-behind", "ahead", "not-ahead")
# How many repetitions of what a rule consumes first after a look-behind its
# core keeps at most.
LEAST_REPEATED = 8


def zero_width(n):
    return n[0] == "zero-char" or (n[0] == "group" and n[1] in LOOKAROUNDS)


def not_before(body):
    # A lead standing for a negative look-behind of one character: a
    # character the look-behind lets stand before the match, or the edge of
    # the text.
    if body[0] == "alt" and len(body[1]) == 1 and len(body[1][0][1]) == 1:
        atom = body[1][0][1][0]
        if atom[0] in ("char", "set"):
            return class_text(True, [atom], edge=True)
        if atom[0] == "class" and not atom[1]:
            return class_text(True, atom[2], edge=True)
    return None


def not_after(items):
    # What the negative look-aheads among `items` (which consume nothing)
    # let follow, as far as their one-character alternatives tell: a
    # character outside them or the edge of the text; None when they tell
    # nothing.
    members = []
    for item in items:
        if item[0] != "group" or item[1] != "not-ahead":
            continue
        for branch in item[3][1]:
            atoms = branch[1]
            if len(atoms) != 1:
                continue
            atom = atoms[0]
            if atom[0] in ("char", "set"):
                members.append(atom)
            elif atom[0] == "class" and not atom[1]:
                members.extend(atom[2])
    if not members:
        return None
    return class_text(True, members, edge=True)


def alternatives(node, depth=0):
    # The rule's alternatives one by one: its own and those of a group that
    # holds everything the rule consumes (as in "(?<![\w-])(?:A|B)"), each
    # with the look-arounds around that group.
    if node[0] == "alt":
        return [items for branch in node[1] for items in alternatives(branch, depth)]
    items = node[1]
    consuming = [k for k, item in enumerate(items) if not zero_width(item)]
    if depth < 2 and len(consuming) == 1:
        k = consuming[0]
        item = items[k]
        if item[0] == "group" and item[1] == "group" and not item[2]:
            return [items[:k] + inner + items[k + 1:] for inner in alternatives(item[3], depth + 1)]
    return [items]


def branch_items(node):
    # The items of a pattern with no alternatives, or None.
    if node[0] == "alt" and len(node[1]) == 1:
        return node[1][0][1]
    return None


WORD_BOUNDARY = r"[^\x30-\x39\x41-\x5A\x5F\x61-\x7A\x80-\xFF]"


def starts_on_word(items):
    # Whether a label starts with a word boundary that a look-ahead shows to be
    # followed by an ASCII letter or digit: the character before it is then
    # none (or the edge of the text).
    lead = []
    for item in items:
        if not zero_width(item):
            break
        lead.append(item)
    boundary = any(item == ("zero-char", "\\b") for item in lead)
    ascii_word = False
    for item in lead:
        if item[0] == "group" and item[1] == "ahead":
            body = branch_items(item[3])
            if body and len(body) == 1 and body[0][0] == "class" and not body[0][1]:
                members = body[0][2]
                ascii_word = all(m[0] == "char" and chr(m[1]).isascii() and chr(m[1]).isalnum()
                                 or m[0] == "range" and chr(m[1]).isascii() and chr(m[2]).isascii()
                                 and all(chr(c).isalnum() for c in range(m[1], m[2] + 1))
                                 for m in members)
    return boundary and ascii_word


class Emitter:
    def __init__(self):
        self.captures = {}

    def node(self, n):
        kind = n[0]
        if kind == "alt":
            return "|".join(self.node(b) for b in n[1])
        if kind == "seq":
            return "".join(self.node(item) for item in n[1] if not zero_width(item))
        if kind == "group" and n[1] not in LOOKAROUNDS:
            _, gkind, flags, child = n
            inner = self.node(child)
            if isinstance(gkind, tuple):
                self.captures[gkind[1]] = inner
            on = "i" in flags.split("-")[0]
            return "(?" + ("i" if on else "") + ":" + inner + ")" if (inner or on) else ""
        return self.atom(n)

    def atom(self, n):
        kind = n[0]
        if kind == "quant":
            inner = self.node(n[1])
            if not inner:
                return ""
            return "(?:" + inner + ")" + n[2]
        if kind == "group":
            return ""
        if kind == "zero-char":
            return ""
        if kind == "raw":
            return n[1]
        if kind == "char":
            return char_text(n[1])
        if kind == "set":
            return class_text(False, [n])
        if kind == "class":
            return class_text(n[1], n[2])
        if kind == "backref":
            if n[1] not in self.captures:
                raise Unsupported("back-reference before its group")
            return "(?:" + self.captures[n[1]] + ")"
        raise Unsupported(kind)

    def tail(self, n):
        # A node that ends what the core consumes: a negative look-ahead at
        # the end of one of its sequences then consumes a character it lets
        # follow, or stands at the end of the text.
        kind = n[0]
        if kind == "alt":
            return "|".join(self.tail(b) for b in n[1])
        if kind == "seq":
            items = n[1]
            last = max((j for j, item in enumerate(items) if not zero_width(item)), default=-1)
            # A positive look-ahead after all the sequence consumes: the
            # match is followed by its text, which the core takes in.
            ahead = [self.node(item[3]) for item in items[last + 1:] if item[0] == "group" and item[1] == "ahead"]
            ahead = "(?:" + max(ahead, key=len) + ")" if ahead and max(ahead, key=len) else ""
            if last < 0:
                return ahead or self.node(n)
            head = "".join(self.node(item) for item in items[:last] if not zero_width(item))
            if ahead:
                return head + self.node(items[last]) + ahead
            after = not_after(items[last + 1:])
            return head + (self.node(items[last]) + after if after else self.tail(items[last]))
        if kind == "group" and n[1] not in LOOKAROUNDS:
            _, gkind, flags, child = n
            inner = self.tail(child)
            if isinstance(gkind, tuple):
                self.captures[gkind[1]] = self.node(child)
            on = "i" in flags.split("-")[0]
            return "(?" + ("i" if on else "") + ":" + inner + ")" if (inner or on) else ""
        return self.node(n)

    def label(self, body):
        # The core of what a look-behind finds before the rule's match.
        items = branch_items(body)
        text = self.node(body)
        return WORD_BOUNDARY + text if items and starts_on_word(items) else text

    def alternative(self, items):
        # The lead of one alternative and the parts of its core:
        # - a look-behind checked before anything is consumed: its label (the
        #   longest one) leads, and the core is the first thing consumed, or
        #   one repetition of it (a short core keeps the scanner small), and
        #   when that is no repetition, the few characters and groups
        #   consumed right after it that are none either;
        # - a look-behind checked right after the first things consumed whose
        #   text ends with theirs: its label leads them;
        # - else a one-character negative look-behind before anything is
        #   consumed leads ("another character or the edge of the text"),
        #   and a positive look-ahead after everything consumed extends the
        #   core (the rule's match is then followed by its text); a core of
        #   any length led by a run (see leading_run) has no lead.
        k = 0
        behind, before, literals, repeats = [], [], [], []
        while k < len(items) and zero_width(items[k]):
            item = items[k]
            if item[0] == "group" and item[1] == "behind":
                behind.append(self.label(item[3]))
            elif item[0] == "group" and item[1] == "not-behind" and not_before(item[3]):
                before.append(not_before(item[3]))
            elif item[0] == "group" and item[1] == "ahead":
                literals.append(leading_literals(item[3]))
                repeated = leading_repeat(item[3])
                if repeated:
                    repeats.append(repeated)
            k += 1
        rest = items[k:]
        if behind:
            lead = max(behind, key=len)
            for other in behind:
                if other is not lead:
                    lead = ending_in_class(lead, other)
            single = bool(rest) and rest[0][0] in ("char", "set", "class")
            if not rest or rest[0][0] != "quant":
                parts = [self.node(rest[0])] if rest else []
                for item in rest[1:6]:
                    if zero_width(item) or item[0] == "quant":
                        break
                    parts.append(self.node(item))
            elif not rest[0][2].startswith(("*", "?", "{0")):
                # The least count of the repetition, up to a few: a digit
                # after a word is everywhere, seven of them are not.
                low = int(rest[0][2][1:-1].split(",")[0]) if rest[0][2].startswith("{") else 1
                inner = self.node(rest[0][1])
                parts = [inner if low == 1 else "(?:" + inner + "){%d}" % min(low, LEAST_REPEATED)]
                single = low == 1 and rest[0][1][0] in ("char", "set", "class")
            else:
                parts = []
            # A look-ahead checked where the match starts whose text opens
            # with two literal characters or more: every match starts with
            # them, and they are found in far fewer places than one
            # character consumed.
            known = max(literals, key=len, default=[])
            if len(known) >= 2:
                parts = [self.node(item) for item in known]
            elif single and len(parts) == 1 and repeats:
                # Or with a character repeated: the match starts with the
                # character consumed and as many of them in all.
                low, repeated = max(repeats, key=lambda r: r[0])
                parts.append(self.node(("quant", repeated[1], "{%d}" % (low - 1))))
            return lead, parts
        first = next((j for j, item in enumerate(rest) if zero_width(item)), len(rest))
        consumed = [self.node(item) for item in rest[:first]]
        labels = []
        for item in rest[first:]:
            if not zero_width(item):
                break
            body = branch_items(item[3]) if item[0] == "group" and item[1] == "behind" else None
            texts = [self.node(b) for b in body if not zero_width(b)] if body else []
            if consumed and len(texts) > len(consumed) and texts[-len(consumed):] == consumed:
                labels.append("".join(texts[:-len(consumed)]))
        if labels:
            return max(labels, key=len), consumed
        kept, cut = least_prefix([item for item in rest if not zero_width(item)])
        run, kept = leading_run(kept) if not cut else ("", kept)
        if run:
            before = []  # a lead would stand before the run, not before the part scanned
        parts = [self.node(item) for item in kept]
        last = max((j for j, item in enumerate(rest) if not zero_width(item)), default=-1)
        ahead = [self.node(item[3]) for item in rest[last + 1:] if item[0] == "group" and item[1] == "ahead"]
        if ahead and not cut:
            parts = ["(?:" + "".join(parts) + ")", "(?:" + max(ahead, key=len) + ")"]
        elif parts and not cut:
            after = not_after(rest[last + 1:])
            parts = parts + [after] if after else parts[:-1] + [self.tail(kept[-1])]
        return (before[0] if before else ""), ([run] if run else []) + parts


def leading_repeat(node):
    # How many times, and as a repetition of that count (a few at most), the
    # one character a pattern with no alternatives opens with repeats at
    # least, when twice or more; None otherwise.
    items = branch_items(node) or []
    if not items or items[0][0] != "quant" or not items[0][2].startswith("{"):
        return None
    inner = items[0][1]
    if inner[0] not in ("char", "set", "class"):
        return None
    low = int(items[0][2][1:-1].split(",")[0])
    if low < 2:
        return None
    return min(low, LEAST_REPEATED), ("quant", inner, "{%d}" % min(low, LEAST_REPEATED))


def leading_literals(node):
    # The literal characters a pattern with no alternatives opens with.
    items = branch_items(node) or []
    out = []
    for item in items:
        if item[0] != "char":
            break
        out.append(item)
    return out


def bounded(n):
    # Whether a node matches text of bounded length only.
    kind = n[0]
    if kind in ("alt", "seq"):
        return all(bounded(b) for b in n[1])
    if kind == "group":
        return bounded(n[3])
    if kind == "quant":
        return n[2] != "*" and n[2] != "+" and not n[2].endswith(",}") and bounded(n[1])
    return kind != "backref"


def characters(n, caseless=False):
    # The ASCII characters a node may consume and whether it may consume any
    # beyond ASCII; None when that is not known.
    kind = n[0]
    if zero_width(n):
        return set(), False
    if kind in ("alt", "seq"):
        codes, beyond = set(), False
        for b in n[1]:
            found = characters(b, caseless)
            if found is None:
                return None
            codes |= found[0]
            beyond = beyond or found[1]
        return codes, beyond
    if kind == "group":
        return characters(n[3], caseless or "i" in n[2].split("-")[0])
    if kind == "quant":
        return characters(n[1], caseless)
    if kind == "char":
        codes = {n[1]} if n[1] < 128 else set()
        if caseless and chr(n[1]).isascii() and chr(n[1]).isalpha():
            codes |= {ord(chr(n[1]).lower()), ord(chr(n[1]).upper())}
        # A character that ignores case may stand for one beyond ASCII (the
        # Kelvin sign for "k").
        return codes, n[1] >= 128 or caseless
    if kind in ("set", "class"):
        if caseless or kind == "class" and n[1]:
            return None
        text = class_text(False, [n] if kind == "set" else n[2])
        codes = set()
        for low, high in re.findall(r"\\x([0-9A-F]{2})(?:-\\x([0-9A-F]{2}))?", text):
            codes.update(range(int(low, 16), int(high or low, 16) + 1))
        return codes - {NONASCII}, NONASCII in codes
    return None


def literal_length(items):
    # How many plain characters every match of `items` starts with, as far as
    # its first group tells.
    count = 0
    for item in items:
        if item[0] == "char":
            count += 1
            continue
        if item[0] == "group" and item[1] not in LOOKAROUNDS and not item[2]:
            count += min(literal_length(branch[1]) for branch in item[3][1])
        break
    return count


def leading_run(items):
    # A core that matches text of any length, and whose matches end with a
    # bounded part led by a word of plain characters (as in "CRANBROOK
    # GENERAL HOSPITAL"), is that part after a run of the characters the rest
    # may consume: the scanner then looks for the word, and the detector finds
    # where the rule's match may start by reading the run back from it. The
    # run as a class repeated and the items of the part; no run otherwise.
    last = max((k for k, item in enumerate(items) if not bounded(item)), default=-1)
    if last < 0 or last + 1 == len(items) or literal_length(items[last + 1:]) < 3:
        return "", items
    codes, beyond = set(), False
    for item in items[:last + 1]:
        found = characters(item)
        if found is None:
            return "", items
        codes |= found[0]
        beyond = beyond or found[1]
    if beyond:
        codes.add(NONASCII)
    return "[" + hex_class(codes) + "]*", items[last + 1:]


def least_width(n):
    # How many characters a node matches at least.
    kind = n[0]
    if zero_width(n) or kind == "backref":
        return 0
    if kind == "alt":
        return min(least_width(b) for b in n[1])
    if kind == "seq":
        return sum(least_width(item) for item in n[1])
    if kind == "group":
        return least_width(n[3])
    if kind == "quant":
        low = {"*": 0, "?": 0, "+": 1}.get(n[2]) if n[2][0] != "{" else int(n[2][1:-1].split(",")[0])
        return low * least_width(n[1])
    return 1


def least_prefix(items):
    # The consumed items up to the first repetition with a range of counts
    # and at least one, which keeps its least count (a group too: a card
    # number's first group then must be followed by a separator and a second
    # one, which years and dates seldom are); whether anything was left out.
    # Every match starts with a match of that prefix, and a long range
    # ("{2,7}" of a group, "{12,19}" of a digit) costs the scanner much more
    # than the few more places the rule is then tried.
    # A short range of single characters keeps its counts when one character
    # follows it: a blank or two and then a capital, not just a blank.
    for k, item in enumerate(items):
        if item[0] == "quant" and item[2].startswith("{") and "," in item[2]:
            low, high = item[2][1:-1].split(",")
            if int(low) >= 1 and (high == "" or int(high) > int(low)):
                if high != "" and int(high) <= 3 and item[1][0] in ("char", "set", "class") \
                        and k + 1 < len(items) and items[k + 1][0] in ("char", "set", "class"):
                    return items[:k + 2], True
                return items[:k] + [("quant", item[1], "{" + low + "}")], True
    return items, False


def read_emitted(text):
    # The scanner syntax this module writes, as alternatives of sequences of
    # ("atom", text, repeat) and ("group", opening, alternatives, repeat).
    at = 0

    def repeat():
        nonlocal at
        if at < len(text) and text[at] in "?*+":
            at += 1
            return text[at - 1]
        if at < len(text) and text[at] == "{":
            end = text.index("}", at)
            at, found = end + 1, text[at:end + 1]
            return found
        return ""

    def alternatives():
        nonlocal at
        out = [[]]
        while at < len(text) and text[at] != ")":
            if text[at] == "|":
                out.append([])
                at += 1
            elif text[at] == "(":
                opening = "(?:" if text.startswith("(?:", at) else "(?i:" if text.startswith("(?i:", at) else None
                if opening is None:
                    raise ValueError("group " + text[at:at + 8])
                at += len(opening)
                inner = alternatives()
                at += 1
                out[-1].append(("group", opening, inner, repeat()))
            else:
                if text[at] == "\\":
                    atom = text[at:at + 4] if text[at + 1] == "x" else text[at:at + 2]
                elif text[at] == "[":
                    end = at + 1
                    while text[end] != "]":
                        end += 2 if text[end] == "\\" else 1
                    atom = text[at:end + 1]
                else:
                    atom = text[at]
                at += len(atom)
                out[-1].append(("atom", atom, repeat()))
        return out

    found = alternatives()
    if at != len(text):
        raise ValueError("unbalanced " + text[:40])
    return found


def write_emitted(alts):
    return "|".join("".join(item[1] + item[2] if item[0] == "atom" else item[1] + write_emitted(item[2]) + ")"
                            + item[3] for item in seq) for seq in alts)


def repeat_range(repeat):
    # The least and most counts of a repeat of the scanner syntax (None: no most).
    if repeat in ("", "?", "*", "+"):
        return {"": (1, 1), "?": (0, 1), "*": (0, None), "+": (1, None)}[repeat]
    low, _, high = repeat[1:-1].partition(",")
    if not _:
        return int(low), int(low)
    return int(low), (int(high) if high else None)


def repeat_text(low, high):
    # A repeat from `low` to `high` counts (None: any); None when it is none at all.
    if high == 0:
        return None
    if (low, high) == (1, 1):
        return ""
    if high is None:
        return "*" if low == 0 else "+" if low == 1 else "{%d,}" % low
    if (low, high) == (0, 1):
        return "?"
    return "{%d}" % low if low == high else "{%d,%d}" % (low, high)


def atom_bytes(text, caseless):
    # The bytes an atom of the scanner syntax matches; ValueError for an
    # escape or a wildcard that stands for a class of its own.
    def code(at):
        # The byte written at `at` and where the next one starts.
        if text[at] == "\\":
            if text[at + 1] == "x":
                return int(text[at + 2:at + 4], 16), at + 4
            if text[at + 1].isalnum():
                raise ValueError("escape " + text[at:at + 2])
            return ord(text[at + 1]), at + 2
        if text[at] == ".":
            raise ValueError("wildcard")
        return ord(text[at]), at + 1

    codes = set()
    if text.startswith("["):
        negated = text.startswith("[^")
        at, end = (2 if negated else 1), len(text) - 1
        while at < end:
            low, at = code(at)
            high = low
            if at + 1 < end and text[at] == "-":
                high, at = code(at + 1)
            codes.update(range(low, high + 1))
        if negated:
            codes = set(range(256)) - codes
    else:
        value, at = code(0)
        if at != len(text):
            raise ValueError("atom " + text)
        codes = {value}
    if caseless:
        codes |= {ord(chr(c).swapcase()) for c in codes if c < 128 and chr(c).isalpha()}
    return codes


def nullable(item):
    # Whether an item of the scanner syntax matches the empty text.
    if repeat_range(item[-1])[0] == 0:
        return True
    return item[0] == "group" and any(all(nullable(i) for i in seq) for seq in item[2])


def within(item, ends, caseless):
    # Whether every byte `item` matches is in `ends`.
    if item[0] == "atom":
        return atom_bytes(item[1], caseless) <= ends
    inner = caseless or item[1] == "(?i:"
    return all(within(i, ends, inner) for seq in item[2] for i in seq)


def widest(items):
    # The most bytes `items` match together (None: any number).
    total = 0
    for item in items:
        high = repeat_range(item[-1])[1]
        if item[0] == "atom":
            one = 1
        else:
            each = [widest(seq) for seq in item[2]]
            one = None if None in each else max(each, default=0)
        if one == 0 or high == 0:
            continue
        if high is None or one is None:
            return None
        total += one * high
    return total


def ending_in(alts, ends, caseless=False):
    # Alternatives that match every non-empty text `alts` matches whose last
    # byte is in `ends`, and little more. The items a sequence ends with that
    # match only such bytes become one run of them.
    out = []
    for seq in alts:
        start = len(seq)
        while start > 0 and within(seq[start - 1], ends, caseless):
            start -= 1
        tail = seq[start:]
        if tail and not all(nullable(item) for item in tail):
            out.append(seq)
            continue
        if tail and widest(tail) != 0:
            kept = set().union(*(atom_bytes(text, case) for _, text, case in flat_atoms(tail, caseless)))
            out.append(seq[:start] + [("atom", "[" + hex_class(kept) + "]", repeat_text(1, widest(tail)))])
        for j in range(start - 1, -1, -1):
            item = seq[j]
            low, high = repeat_range(item[-1])
            before = repeat_text(max(low - 1, 0) if item[0] == "atom" else 0, None if high is None else high - 1)
            if item[0] == "atom":
                kept = atom_bytes(item[1], caseless) & ends
                last = [("atom", "[" + hex_class(kept) + "]", "")] if kept and high != 0 else []
            else:
                inner = ending_in(item[2], ends, caseless or item[1] == "(?i:") if high != 0 else []
                last = [("group", item[1], inner, "")] if inner else []
            if last:
                head = [(item[0], item[1], before) if item[0] == "atom" else ("group", item[1], item[2], before)]
                out.append(seq[:j] + (head if before is not None else []) + last)
            if not nullable(item):
                break
    return out


def flat_atoms(items, caseless):
    # The atoms of `items`, with their case as the groups around them set it.
    for item in items:
        if item[0] == "atom":
            yield (item[0], item[1], caseless)
        else:
            for seq in item[2]:
                yield from flat_atoms(seq, caseless or item[1] == "(?i:")


def branches(alts):
    # How many sequences `alts` holds, those in its groups as well.
    return len(alts) + sum(branches(item[2]) for seq in alts for item in seq if item[0] == "group")


def ending_in_class(lead, other):
    # `lead` cut down to the texts that end with a character of `other`, a
    # look-behind of one character checked at the same place: the texts
    # both look-behinds find end where the match starts, so the lead's last
    # character is one `other` lets stand there. `lead` as it is when it
    # cannot be read so.
    try:
        read, one = read_emitted(lead), read_emitted(other)
        if len(one) != 1 or len(one[0]) != 1 or one[0][0][0] != "atom" or one[0][0][2]:
            return lead
        alts = ending_in(read, atom_bytes(one[0][0][1], False))
    except (ValueError, IndexError):
        return lead
    if not alts or branches(alts) > branches(read):
        return lead  # more alternatives cost the scanner more than the places they spare
    return write_emitted(alts) if len(alts) == 1 else "(?:" + write_emitted(alts) + ")"


def split_short_words(lead):
    # The leads as several that together match what `lead` does, each short
    # word (two characters or less) of a list of alternatives standing in a
    # lead of its own. The scanner handles short words in lists with others
    # (state codes, "RG|BI|CC|CF") poorly, and alone well.
    def word(seq):
        return all(item[0] == "atom" and not item[2] and not item[1].startswith("[") for item in seq)

    def split(alts):
        # Alternatives that together match what `alts` does, or None when
        # there is nothing to split.
        for si, seq in enumerate(alts):
            for i, item in enumerate(seq):
                if item[0] != "group" or item[3]:
                    continue
                inner = item[2]
                short = [a for a in inner if word(a) and len(a) <= 2]
                if len(inner) > 1 and short:
                    rest = [a for a in inner if a not in short]
                    groups = [[a] for a in short] + ([rest] if rest else [])
                else:
                    groups = None
                    for k, a in enumerate(inner):
                        found = split([a])
                        if found:
                            groups = found + ([inner[:k] + inner[k + 1:]] if len(inner) > 1 else [])
                            break
                if groups:
                    return [alts[:si] + [seq[:i] + [("group", item[1], group, "")] + seq[i + 1:]] + alts[si + 1:]
                            for group in groups]
        return None

    read = read_emitted(lead)
    if write_emitted(read) != lead:
        raise ValueError("misread lead " + lead[:40])
    todo, done = [read], []
    while todo:
        alts = todo.pop()
        found = split(alts)
        if found:
            todo.extend(reversed(found))
        else:
            done.append(write_emitted(alts))
    return done


def last_class(lead):
    # The character class a lead ends with, which every text it matches ends
    # with as well.
    read = read_emitted(lead)
    if len(read) != 1 or not read[0] or read[0][-1][0] != "atom" or read[0][-1][2] \
            or not read[0][-1][1].startswith("["):
        raise ValueError("no class at the end of " + lead[:40])
    return read[0][-1][1]


def scan_cores(pattern, blank_lead=False):
    """For each alternative of `pattern`: its lead, its core and, when either
    ignores case, their text up to the end of the last part that does (where
    case folding can make the rule match what the core does not); None when
    the pattern has a form this does not read. A lead whose lists hold short
    words is split into several (see split_short_words); with `blank_lead`,
    a lead is only the class it ends with, for labels of words so common that
    the scanner would find them everywhere."""
    try:
        tree = Parser(pattern).parse()
        emitter = Emitter()
        found = [emitter.alternative(items) for items in alternatives(tree)]
    except (Unsupported, ValueError) as e:
        print("no scan core: %s (%s)" % (e, pattern[:60]))
        return None
    cores = []
    for whole, parts in found:
        if not whole and not parts:
            return None
        leads = [last_class(whole)] if whole and blank_lead else split_short_words(whole) if whole else [whole]
        for lead in leads:
            folding = [j for j, part in enumerate(parts) if "(?i" in part]
            if folding:
                folds = ("(?:" + lead + ")" if lead else "") + "".join(parts[:folding[-1] + 1])
            else:
                folds = lead if "(?i" in lead else ""
            core = (lead, "".join(parts), folds)
            if core not in cores:
                cores.append(core)
    return cores
