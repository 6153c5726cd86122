#!/usr/bin/env python3
"""Writes VeilbrookKit/resources/ruleset.json, the detection library's rules.

Usage: python3 scripts/generate-ruleset.py [OUTPUT]

Each rule finds one kind of identifier by its shape or by the label written
before it. The matcher tries a rule at every position where its first
character may stand and then runs the rule's checks, so the rules start on a
digit or a capital letter, run their cheap checks first, and leave the costly
look-behind that finds a label for last.
"""
import json, os, re, sys
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ruleset_cores import Parser, Unsupported, scan_cores
MONTH = r"(?:Jan(?:uary)?|Feb(?:ruary)?|Mar(?:ch)?|Apr(?:il)?|May|June?|July?|Aug(?:ust)?|Sep(?:t(?:ember)?)?|Oct(?:ober)?|Nov(?:ember)?|Dec(?:ember)?)"
# Between a label and its value: "number", "no.", "ID", "is", ":", "#", "-" and single blanks.
SEP = r"(?:\s?(?:no\.?|nr\.?|number|num|id))?(?:\s(?:is|was))?\s?[:#=-]{0,2}\s?#?\s?"
# An identifier after its first character: letters, digits, inner hyphens,
# and inner slashes and full stops before a digit ("12345/2020", "4471.02").
IDREST = r"(?:[A-Za-z0-9]|-(?=[A-Za-z0-9])|[/.](?=\d))"

def initials(label):
    # The first letters of a label list, both cases: a one-character check
    # that fails fast before the word boundary and the list itself are tried.
    firsts = set()
    for alternative in re.split(r"\|(?![^()]*\))", label):
        c = alternative[0]
        if c.isalpha():
            firsts.update({c.lower(), c.upper()})
        elif c == "\\":
            firsts.add(alternative[:2])
        else:
            firsts.add("\\" + c if c in "[]^-\\" else c)
    return "[" + "".join(sorted(firsts)) + "]"

def labelled(label):
    # A look-behind finding `label` and its separator just before the value.
    # A label never follows a slash: "mg/dL" is a unit, not a licence.
    return r"(?<=(?=" + initials(label) + r")\b(?<!/)(?i:(?:" + label + r")" + SEP + r"))"

# How every value after a label starts: rule() keeps its guard against a word
# character before the match off these, which guard the place before them
# themselves.
LABELLED_VALUE = r"(?=[A-Z-]{0,8}\d)"

# A value whose groups a slash joins ("CR/2025/11842", "2025/11842") may
# start with a short group, but a date, a fraction or a dose is never one:
# day, month and year in any order ("03/14/2024", "2024/03/14"), month and
# year ("03/2024"), a number and one of two digits or fewer ("12/5", "4/5")
# and two strengths of a dose ("875/125 mg").
# Each of those starts with a number of four digits or fewer and a slash,
# which is looked for first.
SLASHED_VALUE = (r"(?=[A-Z-]{0,8}/?\d)"
                 r"(?!(?=\d{1,4}/)(?:\d{1,4}/\d{1,2}(?:/\d{1,4})?(?![\w/])|\d{1,2}/\d{4}(?![\w/])"
                 r"|\d{1,4}/\d{1,4}\s?(?:mg|mcg|g|ml|mL|mmHg)\b))")

def after(label, minlen=5, slashes=False):
    # Guards of a value that follows a label. The match starts at the value; the
    # matcher scans for its first character (a digit or a capital letter), so
    # cheap checks come first (a digit near its start, a minimum length, a
    # separator before it, or the label's last letter when the value starts
    # with a digit glued to it, as in "MRN43807583" or "SSN is530594825") and
    # the costly look-behind that finds the label, which alone ignores case,
    # runs last. With `slashes`, a slash before a digit counts towards the
    # length (see SLASHED_VALUE).
    if slashes:
        lead, char = SLASHED_VALUE, r"(?:[A-Za-z0-9-]|/(?=\d))"
    else:
        lead, char = LABELLED_VALUE, r"[A-Za-z0-9-]"
    return (lead + r"(?=%s{%d})(?!(?<=[A-Za-z])\D)(?<=[\s:#=A-Za-z-])" % (char, minlen)
            + labelled(label))

def value(longest, groups, capitals=0):
    # A labelled value written in groups: a run of letters and digits, then
    # up to `groups` more runs joined by a hyphen, by a slash or a full stop
    # before a digit ("05/27" of a card), or by one blank when the run
    # holds a digit (or, where the format has them, is a short run of
    # capitals, as in "SW1A 1AA" or "AB12 CDE"). A word of prose after the
    # value never joins it, and neither does the blank before that word.
    run = r"[A-Za-z0-9]{1,%d}" % longest
    spaced = r"(?=[A-Za-z]*\d)" + run
    if capitals:
        spaced = r"(?:" + spaced + r"|[A-Z]{2,%d}(?![A-Za-z0-9]))" % capitals
    return (r"[A-Z0-9][A-Za-z0-9]{0,%d}(?:-" % (longest - 1) + run + r"|[/.](?=\d)" + run + r"| " + spaced
            + r"){0,%d}\b" % groups)

rules = []
def rule(type_, name, alternatives, conf, disp=None, blank_lead=False):
    # The alternatives of a list stand apart from a word before them, except
    # the values after a label (see LABELLED_VALUE and SLASHED_VALUE).
    if isinstance(alternatives, list):
        shapes = [a for a in alternatives if not a.startswith((LABELLED_VALUE, SLASHED_VALUE))]
        labels = [a for a in alternatives if a.startswith((LABELLED_VALUE, SLASHED_VALUE))]
        pattern = "|".join(([r"(?<![\w-])(?:" + "|".join(shapes) + ")"] if shapes else []) + labels)
    else:
        pattern = alternatives
    r = {"type": type_, "name": name, "pattern": pattern, "confidence": conf}
    if disp: r["disposition"] = disp
    cores = scan_cores(pattern, blank_lead)
    if cores:
        r["scanCores"] = [{key: text for key, text in (("lead", lead), ("core", core), ("folds", folds)) if text}
                          for lead, core, folds in cores]
    rules.append(r)

# The separated shape is an SSN even when glued to letters ("Delgado234-56-7802",
# "234-56-7802Phone"); only a digit next to it, or its own separator going on
# to another group, makes it part of another number. Another number after a
# different separator stands apart ("123-45-6789 694"), and so does a short
# number after a blank ("123 45 6789 2 days"). After a label of a social
# security or taxpayer number, nine digits are one however they are grouped
# ("078-051121", "078 05 1121"), and so are the last eight of an old card.
rule("ssn", "Social security number",
    r"(?:(?<![\d-])(?!000|666)\d{3}([- .])(?!00)\d{2}\1(?!0000)\d{4}(?!\d|[-.]\d|\1\d{3})|"
    + after(r"SSN|SS#|SSA|soc\.? sec\.?|social security|social security card|social sec\.?|"
            r"taxpayer|taxpayer identification|tax id|tax identification|TIN|ITIN|individual taxpayer", 4)
    + r"(?:\d(?:[ -]?\d){8}|\d{4}[ -]\d{4})(?!\w))", 0.95)
# A ten-digit phone number in its separated North American shape, glued to
# letters before it, where the phone recogniser (which wants a word boundary)
# does not look.
rule("phone", "Phone number glued to a word",
    r"(?<=[A-Za-z])(?:\(\d{3}\) ?|\d{3}[-.])\d{3}[-.]\d{4}(?!\d|[-.]\d)", 0.85)
rule("mrn", "Medical record number after its label", [
    after(r"MRN|MR|MR#|rec\.?|record|records|chart|ID|identifier|EMPI|EHR|EMR|accession|specimen|encounter|visit|case|unit")
    + r"[A-Z0-9]" + IDREST + r"{3,63}\b"], 0.9)
B = r"[AC-HJKMNP-RT-Y]"
rule("beneficiary", "Medicare beneficiary identifier or health plan member number", [
    r"[1-9]" + B + r"[AC-HJKMNP-RT-Y0-9]\d(-?)" + B + r"[AC-HJKMNP-RT-Y0-9]\d\1" + B + r"{2}\d{2}(?!\w|-\w)",
    after(r"member|subscriber|beneficiary|policy|insurance|insured|medicaid|medicare|HICN|HIC|group|plan|health plan|ins\.")
    + r"[A-Z0-9]" + IDREST + r"{3,63}\b",
    # The plan's letters and the number in groups, as a card prints them: "QMH 882 019 447".
    r"(?=[A-Z]{2,4} \d)(?<=[\s:#=])" + labelled(r"member|subscriber|policy|insured")
    + r"[A-Z]{2,4}(?: \d{2,6}){2,5}(?!\w| \d)"], 0.92)
# Card numbers in groups or in one run stand apart from a number before them
# (a digit, a decimal mark, or a digit and a hyphen), not from a word glued to
# them ("Visa4111111111111111"); groups also stand apart from a group of three
# digits or more before them. A group of three digits or more after them makes
# them part of a longer run of numbers (a row of a table); a shorter number
# after them ("2 payments") ends the card number there, as does a hyphen and a
# digit after a run. IBANs come first, whole ("GB29 NWBK 6016 ..." and, in
# lower case, unspaced); then a value after a label, so that it takes in what
# the shapes leave ("05/27" after a card number).
# A one-character look-ahead before the IBAN and the card alternatives (two
# letters and two digits, or a digit) turns most places away before their
# look-behinds are tried.
CARD_START = r"(?<![\d.,]|\d-)"
rule("account", "Card, bank or other account number",
    r"(?=[A-Za-z]{2}\d\d)(?<![\w-])(?:[A-Z]{2}\d{2}(?: ?[A-Z0-9]{4}){2,7}(?: ?[A-Z0-9]{1,3})?"
    r"|[A-Za-z]{2}\d{2}[A-Za-z0-9]{11,30}(?<=\d{4}))(?!\w)|"
    + after(r"account|acct\.?|a/c|routing|ABA|sort code|card|cc|claim|invoice|checking|savings|billing|IBAN", 4, slashes=True)
    + value(63, 7) + "|(?=\\d)" + CARD_START
    + r"(?:(?<!\d{3}[ -])\d{4}([ -])\d{4}\1\d{4}\1\d{1,7}(?!\w|[ -]\d{3})"
    r"|(?<!\d{3}[ -])3[47]\d{2}([ -])\d{6}\2\d{5}(?!\w|[ -]\d{3})"
    r"|\d{12,19}(?!\w|[.,]\d))", 0.9)
rule("license", "Licence or certificate number after its label", [
    after(r"licen[cs]e|driver's license|DL|DLN|lic\.?|permit|passport|certificate|cert\.?|DEA|NPI|registration")
    + r"[A-Z0-9]" + IDREST + r"{3,63}\b"], 0.9)
rule("vehicle", "Vehicle identification or licence plate number", [
    r"[A-HJ-NPR-Z0-9]{17}(?!\w|-\w)(?<=\d[A-HJ-NPR-Z0-9]{0,16})(?<=[A-HJ-NPR-Z][A-HJ-NPR-Z0-9]{0,16})",
    after(r"plate|licen[cs]e plate|tag|vehicle registration", 2)
    + value(10, 2, capitals=3)], 0.9)
# Hardware addresses in either case, as systems print them ("link/ether
# 3c:52:82:1a:4f:0b"), of six octets or more, and in the dotted form of three
# groups of four with a letter among them ("0012.3456.789A"; "2021.0412.1130"
# is a version).
rule("device", "Device identifier or serial number", [
    r"[0-9A-Fa-f]{2}([:-])[0-9A-Fa-f]{2}(?:\1[0-9A-Fa-f]{2}){4,14}(?!\w|[:-]\w)",
    r"(?=[0-9.]{0,13}[A-Fa-f])[0-9A-Fa-f]{4}\.[0-9A-Fa-f]{4}\.[0-9A-Fa-f]{4}(?!\w|\.\w)",
    r"\(01\)\d{14}(?:\((?:10|11|17|21)\)[A-Za-z0-9-]{1,20}){0,6}",
    after(r"serial|S/N|SN|device|IMEI|MEID|UDI|implant|pacemaker|asset tag|asset", 4)
    + r"[A-Z0-9]" + IDREST + r"{3,63}\b"], 0.9)
O = r"(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)"
H = r"[0-9A-Fa-f]{1,4}"
# The first group of an IPv6 address starts with a digit or "f": global
# addresses lie in 2000::/3, unique-local, link-local and multicast ones in
# f000::/4, and the rest of the space is unassigned. Not scanning at every
# other hexadecimal letter (a to e are common in prose) keeps the rule cheap.
H0 = r"[0-9Ff][0-9A-Fa-f]{0,3}"
ipv6 = (r"(?:"
        r"[fF][eE]80:(?::" + H + r"){0,4}%[0-9A-Za-z]+"
        r"|::(?:[fF]{4}(?::0{1,4})?:)?(?:\d{1,3}\.){3}\d{1,3}"
        r"|" + H0 + r":(?:" + H + r":){0,3}:(?:\d{1,3}\.){3}\d{1,3}"
        r"|" + H0 + r":(?:" + H + r":){5}(?:\d{1,3}\.){3}\d{1,3}"
        r"|" + H0 + r":(?:" + H + r":){6}" + H +
        r"|" + H0 + r":(?:" + H + r":){0,5}:" + H +
        r"|" + H0 + r":(?:" + H + r":){0,4}(?::" + H + r"){1,2}" +
        r"|" + H0 + r":(?:" + H + r":){0,3}(?::" + H + r"){1,3}" +
        r"|" + H0 + r":(?:" + H + r":){0,2}(?::" + H + r"){1,4}" +
        r"|" + H0 + r":(?:" + H + r":){0,1}(?::" + H + r"){1,5}" +
        r"|" + H0 + r":(?::" + H + r"){1,6}" +
        r"|:(?::" + H + r"){1,7}" +
        r"|" + H0 + r":(?:" + H + r":){0,6}:(?![0-9A-Fa-f])" +
        r")(?![\w:]|\.\d)")
# An address that starts with "::" may be glued to the word before it
# ("addr::ffff:10.0.0.1", "IPV6::FFFF:192.168.0.1"), when it holds a digit:
# "std::vector" and "Foo::add" are names in code.
rule("ipAddress", "IP address",
     r"(?<![\w.:-])(?:(?:" + O + r"\.){3}" + O + r"(?:/\d{1,2})?(?!\w|\.\d)|" + ipv6 + ")"
     r"|(?<=[A-Za-z0-9])(?=::[0-9A-Fa-f:.]*\d)" + ipv6, 0.9)
rule("fax", "Fax number after its label", [
    r"(?=[+(]?\d)(?=[0-9 ().+-]{7})(?<=[\s:#=-])" + labelled(r"fax|facsimile|telefax")
    + r"[+(0-9][0-9 ().-]{5,22}\d(?:\s?(?:x|ext\.?)\s?\d{1,6})?"], 0.92)
rule("dateOfBirth", "Date of birth after its label", [
    r"(?=\d|" + MONTH + r")(?<=[\s:#=-])" + labelled(r"DOB|D\.O\.B\.?|date of birth|birth date|birthdate|birthday|born|born on")
    + r"(?:\d{1,2}[/.-]\d{1,2}[/.-](?:\d{4}|\d{2})|\d{4}[/.-]\d{1,2}[/.-]\d{1,2}"
    r"|" + MONTH + r"\.?\s{1,2}\d{1,2}(?:st|nd|rd|th)?,?\s{1,2}\d{4}"
    r"|\d{1,2}(?:st|nd|rd|th)?(?:\s{1,2}|-)(?i:" + MONTH + r")\.?(?:\s{1,2}|-|,\s?)\d{2,4})(?!\d)"], 0.95)
STATES = r"(?:AL|AK|AZ|AR|CA|CO|CT|DE|DC|FL|GA|HI|ID|IL|IN|IA|KS|KY|LA|ME|MD|MA|MI|MN|MS|MO|MT|NE|NV|NH|NJ|NM|NY|NC|ND|OH|OK|OR|PA|RI|SC|SD|TN|TX|UT|VT|VA|WA|WV|WI|WY|PR|VI|GU|AS|MP)"
rule("address", "Postal code", [
    # After the state, a blank or a comma, or the separator of a field
    # (";" of a card, "^" of a message, "|" and "*" of others).
    r"\d{5}(?<=\b" + STATES + r"(?:,?\s{1,2}|[;^|*])\d{5})(?:-\d{4})?(?!\w|-\d)",
    r"\d{5}-\d{4}(?!\w|-\d)",
    r"[ABCEGHJ-NPRSTVXY]\d[ABCEGHJ-NPRSTV-Z] ?\d[ABCEGHJ-NPRSTV-Z]\d(?!\w)",
    r"[A-PR-UWYZ][A-HK-Y]?\d[A-Z\d]? ?\d[ABD-HJLNP-UW-Z]{2}(?!\w)",
    after(r"ZIP|ZIP code|ZIP\+4|postal code|postcode|post code|PLZ|CEP", 3)
    + value(9, 1, capitals=2)], 0.9)
# Clinical notes: pager numbers, ages over 89 (identifying on their own, kept
# as `other` labelled "age") and hospitals, clinics and care homes by name.
rule("phone", "Pager or beeper number after its label", [
    after(r"pager|pgr|pg|beeper|bpr|beep|page|paged|paged at|page at|pager number", 4) + r"\d{4,7}(?![\w-])"], 0.9)
AGE = r"(?:9\d|1[01]\d)"
rule("age", "Age over 89", [
    AGE + r"(?=[ -]?(?i:yo|y/o|y\.o\.?|yrs? old|years? old|yr-old|year-old|years-old|years? of age)(?![\w/]))",
    AGE + r"(?=(?:st|nd|rd|th) (?i:birthday|bday))",
    r"(?<=\b(?i:age|aged|age of|age:|ages)\s?)" + AGE + r"(?!\w|[.,]\d|\s?(?:%|mg|kg|lb|cm|mm))"], 0.85)
# Care facilities. Names written in capitals before a facility word
# ("BRIGHTWELL GENERAL HOSPITAL", "CRANBROOK MANOR"; the name tagger finds
# those in mixed case), never starting on a word of the sentence or a
# specialty; a saint's name with its possessive ("St. Agatha's"); a hospital's
# initials after a word of movement ("TRANS TO SMH"); a lower-case name before
# "hosp" or "hospital" after one ("taken to elmstead hosp"). Each rule starts
# on a letter and checks the words around it last, so that it stays cheap.
# Words of movement such as "to" and "at" are so common that the scan for
# initials after one looks only for the blank before them.
STOP = ("THE|A|AN|TO|FROM|AT|IN|ON|OF|FOR|AND|WITH|BY|PT|PTS|PATIENT|TRANSFERRED|TRANSFER|TRANS|SEEN|ADMITTED|"
        "SENT|TAKEN|DISCHARGED|WENT|GO|HOME|OUTSIDE|OSH|OUR|THIS|THAT|SAME|LOCAL|COMMUNITY|AREA|NEARBY|ANOTHER|"
        "OTHER|HIS|HER|THEIR|YOUR|MY|WAS|IS|WILL|CALLED|CALL|PER|VIA|BACK|PRIOR|CARDIOLOGY|CARDIAC|ONCOLOGY|"
        "SURGERY|SURGICAL|WOUND|PAIN|RENAL|UROLOGY|NEUROLOGY|PULMONARY|GI|ORTHO|ORTHOPEDIC|EYE|DENTAL|"
        "ANTICOAGULATION|COUMADIN|DIABETES|HEART|CHF|TRANSPLANT|HIV|ID|DERMATOLOGY|RHEUMATOLOGY|ENDOCRINE|"
        "ENDOCRINOLOGY|GERIATRIC|GERIATRICS|PRIMARY|URGENT|METHADONE|SLEEP|LIPID|VASCULAR|BREAST|FERTILITY|"
        "PSYCHIATRIC|PSYCH|MENTAL|MEMORY|CANCER|INFUSION|GENERAL|ACUTE|STATE|COUNTY|CITY|VETERANS|VA|UNIVERSITY|"
        "BRIEF|DISCHARGE|ADMISSION|ADMITTING|SUMMARY|PREVIOUS|CURRENT|RECENT|LAST|DURING|AFTER|BEFORE|NURSING|"
        "FOLLOW|REHAB|REHABILITATION|HOSPITAL|HOSP|CLINIC|MEDICAL|MED|HEALTH|HEALTHCARE|CARE|ASSISTED|DIALYSIS|"
        "INFIRMARY|HOSPICE|MANOR|FAMILY|SANATORIUM|REST|SKILLED")
CAPS_WORD = r"[A-Z][A-Z'\u2019.-]++(?<!\b(?:" + STOP + r"))"
CAPS_FACILITY = (r"(?:HOSPITAL|HOSP\.?|MEDICAL CENT(?:ER|RE)|MED CTR|HEALTH CENT(?:ER|RE)|HEALTHCARE|CLINIC|"
                 r"REHAB(?:ILITATION)?(?: CENTER| HOSPITAL)?|NURSING HOME|CARE CENTER|ASSISTED LIVING|"
                 r"DIALYSIS(?: CENTER| UNIT)?|INFIRMARY|HOSPICE|MANOR|FAMILY PRACTICE|MEDICAL GROUP|SANATORIUM|"
                 r"REST HOME|SKILLED NURSING(?: FACILITY)?)")
rule("address", "Hospital, clinic or care home by name in capitals", [
    CAPS_WORD + r"(?: (?:" + CAPS_WORD + r"|OF|&|AND|GENERAL|MEMORIAL|COMMUNITY|REGIONAL|COUNTY|UNIVERSITY)){0,4}+ "
    + CAPS_FACILITY + r"(?![\w-])(?! (?:COURSE|STAY|DAY|ADMISSION|FOLLOW|BED|ACQUIRED|DISCHARGE|VISIT|NOTE|STAFF|TEAM)\b)"],
     0.85)
rule("address", "Saint's name with its possessive, a hospital", [
    r"(?i:st|saint)\.? [A-Z][A-Za-z]+['\u2019][sS](?! (?i:wort|disease|syndrome|dance|fire))(?![\w-])"], 0.85)
rule("address", "Hospital by its initials after a word of movement", [
    r"[A-Z]{1,4}(?:H|MC|HC)(?![\w-])(?<=\b(?i:to|at|from|into)\s[A-Z]{1,4}(?:H|MC|HC))"
    r"(?<!\b(?:OSH|HH|NH|MH|BH|PH|OH|AH|DH|LTACH|LTCH|ICH|ECH|SAH))"
    # A word of four letters or more with a vowel that ends in "ch", "th",
    # "sh", "gh" or "ph" is a word of the sentence ("TO TOUCH", "TO BOTH
    # ARMS", "AT EACH TURN"), not initials.
    r"(?<!\b[A-Z]{1,3}[AEIOU][A-Z]{0,2}[CTSGP]H|\b[AEIOU][A-Z]{1,2}[CTSGP]H)"], 0.85, blank_lead=True)
rule("address", "Hospital in lower case after a word of movement", [
    r"[a-z][a-z'\u2019-]{2,20} (?:hosp|hospital)(?![\w-])"
    r"(?<=\b(?i:to|at|from|in|into)\s[a-z][a-z'\u2019-]{2,20} (?:hosp|hospital))"
    r"(?<!\b(?i:" + STOP + r") (?:hosp|hospital))"], 0.85)
# Organisations named by their label ("Provider: Tamarack Valley
# Cardiology", "Client: Lakemont Surgical Center"): capitalised words, never
# a service or a specialty.
ORG_WORD = r"[A-Z][A-Za-z'\u2019&.-]{1,30}"
# Words that open the name of a service or a specialty rather than of an
# organisation ("Pediatric Cardiology", "Internal Medicine").
ORG_GENERIC = (r"PEDIATRIC|PAEDIATRIC|INTERNAL|NUCLEAR|DIAGNOSTIC|INTERVENTIONAL|EMERGENCY|PREVENTIVE|SPORTS|"
               r"PHYSICAL|CRITICAL|ADULT|CHILD|INTEGRATIVE|CLINICAL|SURGICAL|DEPARTMENT|DEPT|DIVISION|SECTION|"
               r"SERVICE|SERVICES|OUTPATIENT|INPATIENT|AMBULATORY|SPECIALTY|SPECIALITY|MAIL|CENTRAL|ACADEMIC|"
               r"NEURO|GENERAL|VASCULAR|THORACIC|PLASTIC|COSMETIC|MATERNAL|FETAL|NEONATAL|ADOLESCENT|GERIATRIC|"
               r"BEHAVIORAL|BEHAVIOURAL|HOSPITAL|MEDICAL|MEDICINE|ONCOLOGY|CARDIOLOGY|NEUROLOGY|RADIOLOGY|UROLOGY|"
               r"DERMATOLOGY|IMAGING|PHARMACY|SEE|CALL|CONSULT|CONSULTED|REFER|REFERRED|PER|NOTE|NOTES|RE")
rule("address", "Organisation after its label", [
    r"(?=[A-Z])(?!(?i:" + STOP + "|" + ORG_GENERIC + r")\b)(?<=(?=[CcEePpIiOoVvBbRr])\b(?i:provider|client|facility|practice|payer|payor|insurer|employer|"
    r"organi[sz]ation|company|vendor|billing provider|rendering provider)[ \t]?:[ \t]{1,3})"
    + ORG_WORD + r"(?: (?:of|and|&|" + ORG_WORD + r")){0,5}(?<=[A-Za-z.])(?![\w-])"], 0.85)
# A card number in other groupings than the four above, as people write
# it: groups of three to eight digits after a first of four, apart by a
# blank or two, or by a hyphen, dash, full stop, slash or underscore with a
# blank on either side or none ("4111 1111-1111 1111", "3056 930902 5904",
# "4111.1111.1111.1111", "4111 - 1111 - 1111 - 1111"), thirteen to nineteen
# digits in all. No card number starts with 0 ("0044 20 7946 0958" is a
# phone number); a group before or after makes it a row of numbers.
CSEP = r"(?:[ ]?[-\u2013\u2014./_][ ]?|[ ]{1,2})"
rule("account", "Card number in other groupings",
    r"(?<![\w.,/\u2013\u2014-])(?=\d{4}[ .\-\u2013\u2014/_])(?<!\d" + CSEP + r")(?=(?:\d" + CSEP + r"?){13,19}(?!\d|" + CSEP + r"\d))"
    r"[1-9]\d{3}(?:" + CSEP + r"\d{3,8}){1,5}(?!\w|" + CSEP + r"\d)", 0.9)
# Labels, places, postal codes and ages of Spanish, French, German, Italian and Portuguese.
from ruleset_languages import language_rules
language_rules(rule)
# Numbers of records and machine text: weakly labelled numbers, bare runs of
# digits, compact dates and ages, and what logs give away.
from ruleset_records import record_rules
record_rules(rule, after, value, IDREST)
# A bare nine-digit number has the shape of an SSN: covered as one.
rule("ssn", "Nine-digit number that may be an SSN", r"(?<![\w.,$-])(?!000|666|9)\d{9}(?!\w|[.,%-]\d)", 0.65)
# Shapes that are often something else: listed for review, not redacted.
rule("address", "Five-digit number that may be a ZIP code", r"(?<![\w.,$-])\d{5}(?!\w|[.,%-]\d)", 0.3, disp="flag")

def continuation_guards(pattern):
    # The negative look-aheads of `pattern` that reject a mark and then a
    # letter or a digit ("(?![ -]\d)", "(?!\1\d)"). Such a guard at the end of
    # a bounded run does not end the match before the mark: it makes the
    # whole match vanish (the run cannot end inside a word either), so an
    # identifier followed by a short number goes through in the clear. Each
    # is listed with its text for review.
    found = []
    for start in (m.start() for m in re.finditer(r"\(\?!", pattern)):
        depth, end = 0, start
        while end < len(pattern):
            c = pattern[end]
            if c == "\\":
                end += 2
                continue
            depth += (c == "(") - (c == ")")
            end += 1
            if depth == 0:
                break
        guard = pattern[start:end]
        try:
            branches = Parser(guard[3:-1]).parse()[1]
        except (Unsupported, ValueError):
            found.append(guard)
            continue
        if any(len(b[1]) >= 2 and mark(b[1][0]) and alphanumeric(b[1][1]) for b in branches):
            found.append(guard)
    return found

def mark(item):
    # Whether a parsed item matches only characters that are no letter or digit.
    if item[0] == "char":
        return not chr(item[1]).isalnum()
    if item[0] == "backref":
        return True
    if item[0] == "class" and not item[1]:
        return all(m[0] == "char" and not chr(m[1]).isalnum() for m in item[2])
    return False

def alphanumeric(item):
    # Whether a parsed item (or the item it repeats) matches a digit or a letter.
    if item[0] == "quant":
        return alphanumeric(item[1])
    if item[0] == "set":
        return item[1] in ("d", "w")
    if item[0] == "class" and not item[1]:
        return any(m[0] in ("range", "set") or chr(m[1]).isalnum() for m in item[2])
    return item[0] == "char" and chr(item[1]).isalnum()

if "--guards" in sys.argv:
    # Lists every rule with a guard against a mark and a letter or digit after
    # its match, for review: such a guard must either end the match earlier
    # (the rule can stop before the mark) or reject only what makes the
    # value another thing (a longer number: "[ -]\d{3}").
    for r in rules:
        for guard in continuation_guards(r["pattern"]):
            print("%-48s %s" % (r["name"][:48], guard))
    sys.exit(0)
out_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "VeilbrookKit", "resources", "ruleset.json")
with open(out_path, "w") as out:
    json.dump({"version": 1, "rules": rules}, out, indent=2, ensure_ascii=False)
    out.write("\n")
