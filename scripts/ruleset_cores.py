"""Scan cores of the rules: for each rule pattern (ICU syntax) a pattern for the
multi-pattern scanner (PCRE syntax in UTF-8 mode) that matches wherever the
rule can match, and usually little more.

The detector scans a text once for every core, then tries each rule with its
own pattern only where its core matched: at every position from the start of
a core match to its end. So a core must match every stretch of text that the
rule's match covers, from where the rule's look-behind begins when that
look-behind is the first thing the rule checks. To keep that true:
- look-aheads, negative look-behinds, word boundaries and anchors are left
  out (the core then matches more, never less);
- a positive look-behind before anything is consumed becomes the start of
  the core (the longest one when there are several at the same place); any
  other look-behind is left out;
- back-references repeat the group they refer to; possessive, lazy and
  atomic forms become plain ones;
- every character class takes in all characters beyond ASCII (and negated
  classes give none of them up), so that Unicode versions and case folding
  of the two engines never differ where it matters. The detector does not
  use the cores on texts holding a character whose case folding leads into
  ASCII or to several characters, where the rule's case-insensitive groups
  may match what the core does not.
Imported by generate-ruleset.py."""

NONASCII = r"\x80-\xFF"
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
                    kind = "behind" if self.take(2) == "<=" else "zero"
                elif self.peek() in ("=", "!"):
                    self.take()
                    kind = "zero"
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
            return ("zero-char",)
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
            return ("zero-char",)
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


def class_text(negated, members):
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
        return "[^" + hex_class(ascii_codes) + "]" if ascii_codes else r"[\x00-\xFF]"
    return "[" + hex_class(ascii_codes) + (NONASCII if beyond else "") + "]"


def char_text(code):
    if code >= 128:
        return "[" + NONASCII + "]"
    c = chr(code)
    if c.isalnum() or c in " _'\"%&,;:<=>@`~#/-!":
        return c
    return r"\x%02X" % code


class Emitter:
    def __init__(self):
        self.captures = {}

    def node(self, n, at_start):
        text, _ = self.emit(n, at_start)
        return text

    def emit(self, n, at_start):
        # The core of a node and whether it was cut short after a label (the
        # rest of the sequence around it is then left out as well).
        kind = n[0]
        if kind == "alt":
            branches = [self.emit(b, at_start) for b in n[1]]
            return "|".join(t for t, _ in branches), any(cut for _, cut in branches)
        if kind == "seq":
            return self.sequence(n[1], at_start)
        if kind == "group" and n[1] not in ("zero", "behind"):
            _, gkind, flags, child = n
            inner, cut = self.emit(child, at_start)
            if isinstance(gkind, tuple):
                self.captures[gkind[1]] = inner
            on = "i" in flags.split("-")[0]
            return ("(?" + ("i" if on else "") + ":" + inner + ")" if (inner or on) else ""), cut
        return self.atom(n), False

    def atom(self, n):
        kind = n[0]
        if kind == "quant":
            inner = self.node(n[1], False)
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

    def sequence(self, items, at_start):
        # A label found by a look-behind starts the core, which then ends
        # after the first thing the rule itself consumes: the rule's match
        # starts where the label ends, so the core need not go further, and a
        # short core keeps the scanner small.
        out, behind = [], []
        for item in items:
            zero = item[0] == "zero-char" or (item[0] == "group" and item[1] in ("zero", "behind"))
            if zero:
                if at_start and item[0] == "group" and item[1] == "behind":
                    behind.append(self.node(item[3], False))
                continue
            if at_start and behind:
                out.append("(?:" + max(behind, key=len) + ")")
                if item[0] != "quant":
                    out.append(self.node(item, False))
                elif not item[2].startswith(("*", "?", "{0")):
                    out.append(self.node(item[1], False))  # one repetition of it
                return "".join(out), True
            text, cut = self.emit(item, at_start and item[0] == "group")
            out.append(text)
            if cut:
                return "".join(out), True
            at_start = False
        return "".join(out), False


def scan_core(pattern):
    """The core of `pattern`, or None when it has a form this does not read."""
    try:
        tree = Parser(pattern).parse()
        core = Emitter().node(tree, True)
    except (Unsupported, ValueError) as e:
        print("no scan core: %s (%s)" % (e, pattern[:60]))
        return None
    return core or None
