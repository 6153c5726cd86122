"""Rules for the numbers, names and dates of records and machine text: weakly
labelled numbers (prescriptions, orders, parcels, tickets, claims, study
ids), bare runs of digits, compact dates and ages, and what server and
application logs give away (user and host names, session tokens, URL-encoded
e-mail, record numbers in request paths).
Imported by generate-ruleset.py, which appends these rules to its own."""

MONTH = r"(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)"
# Units that make a number a measurement rather than a record number.
# Labels written before a number with a hyphen ("MRN-12345678"): the
# number is found after its label, the label stays.
LABEL_WORDS = r"(?:MRN|MR|SSN|ID|NPI|DEA|DOB|ACCT|PT|PAT|PID|REF|NO|NR|TEL|FAX|PH)"
# An empty group: the value after a label guards the place before it itself.
LABELLED = ""
UNITS = (r"mg|mcg|g|kg|lb|lbs|ml|mL|l|L|cm|mm|m|km|ft|in|s|sec|min|h|hr|hrs|ms|bpm|mmHg|IU|U|units|cells|copies|"
         r"ng|pg|mmol|umol|µmol|mEq|kcal|cal|steps|%|px|kB|KB|MB|GB|TB|bytes|B|Hz|kHz|MHz|GHz|V|mV|W|kW|dB")
# Words of time and amount after a number that make it no age ("90 minutes
# late", "95 percent").
SPANS = (r"\s(?i:seconds?|minutes?|mins|hours?|days?|weeks?|months?|percent|per cent|pounds?|points?|beats?|"
         r"degrees?|times|doses?|tablets?|pills?)\b")
# The characters the units start with: the matcher tries the units one by one
# only where one of them stands.
UNIT_START = r"(?=[" + "".join(sorted({unit[0] for unit in UNITS.split("|")})) + r"])"


def record_rules(add, after, value, IDREST):
    def rule(type_, name, alternatives, conf):
        # Each alternative guards the place before it itself.
        add(type_, name, "|".join(alternatives), conf)

    # Numbers after the words that name them in pharmacies, shops, help
    # desks, laboratories and insurers: "Rx# 6628143", "Order no. 113-...",
    # "Tracking 1Z999...", "Ticket INC0012345", "Claim # 88...", and with
    # groups a slash joins, "Claim ref CR/2025/11842", "Case 2025/11842" (never
    # a date or a fraction). (A run of blanks between a label and its value,
    # as forms and text read off a picture give it, is read as one: see the
    # folded text.)
    rule("account", "Prescription, order, parcel, ticket or claim number after its label", [
        LABELLED + after(r"Rx|Rx#|RX no|prescription|refill|order|order#|tracking|shipment|parcel|ticket|incident|"
              r"INC|request|reference|ref|confirmation|transaction|txn|authorization|auth|purchase order|"
              r"receipt|voucher|booking|reservation|conf|policy|case|claim|accession|acc no|acc#|acc|lab order|"
              r"requisition|req|ord|specimen ID|EFT|check/EFT|RMA|return authorization|kit|rand|customer|cust|"
              r"return code|access code|payment code|emp|employee|badge|state file", 4,
              slashes=True)
        + value(63, 7)], 0.9)
    # Hospital and insurance numbers as German, French and English forms
    # abbreviate them: "Hosp No", "KH-Nr.", "Vers.-Nr." (a health insurance
    # number: a letter and nine digits), "n° de série".
    rule("mrn", "Hospital number after its abbreviated label", [
        r"(?=[A-Z-]{0,8}\d)(?<=[\s:#=.])(?<=(?=[HhKkFfPpSs])\b(?i:Hosp\.? No\.?|Hosp\.? #|Hosp Num|hospital no\.?|"
        r"hospital number|KH-Nr\.?|Krankenhaus-Nr\.?|Fall-Nr\.?|Pat\.?-Nr\.?|Patienten-Nr\.?|study ID|study no\.?|"
        r"subject ID|subject no\.?|screening ID|screening no\.?|participant ID|trial ID|randomi[sz]ation ID|"
        r"record ID|Pt ID|Pat ID)(?:[ \t]?[:#=-]{0,2}[ \t]?))"
        r"[A-Z0-9]" + IDREST + r"{2,63}\b"], 0.9)
    rule("beneficiary", "German health insurance number after its label", [
        r"(?=[A-Z])(?<=[\s:#=.])(?<=(?=[VvKk])\b(?i:Vers\.?-?Nr\.?|Versicherten-?Nr\.?|Versichertennummer|KVNR|KV-Nr\.?)"
        r"(?:[ \t]?[:#=-]{0,2}[ \t]?))[A-Z] ?\d{4} ?\d{4} ?\d(?!\w)"], 0.92)
    rule("device", "Serial number after its French label", [
        r"(?=[A-Z-]{0,8}\d)(?<=[\s:#=.])(?<=(?=[Nn])\b(?i:n[°º]\.? de s[ée]rie|num[ée]ro de s[ée]rie)"
        r"(?:[ \t]?[:#=-]{0,2}[ \t]?))[A-Z0-9]" + IDREST + r"{3,63}\b"], 0.9)
    rule("license", "Licence number after a label of more words", [
        LABELLED + after(r"CDL|commercial driver's license|commercial driver license|driver license|drivers license|"
              r"driving licence|driver's licence|DL#|passport no|passport number|routing|routing no|ABA|"
              r"EIN|NPI#|UPIN|state license|medical license|board certification", 4)
        + r"[A-Z0-9]" + IDREST + r"{3,63}\b"], 0.9)
    # Study, trial and order ids written as a word in capitals and numbers
    # joined by hyphens: "TRIAL-042-0113", "LAB-2024-55102", "SCR-00917".
    # The capitals are read as a run of any length (bounded by a look-ahead),
    # so that the scan looks for them, the hyphen and the digits together.
    rule("mrn", "Study, screening or laboratory id", [
        r"(?<![\w-])(?!" + LABEL_WORDS + r"-)(?=[A-Z]{2,10}(?:-[A-Z]{1,6})?-\d)[A-Z]+(?:-[A-Z]{1,6})?-\d{2,6}-\d{3,8}"
        r"(?!\w|-\w)",
        r"(?<![\w-])(?!" + LABEL_WORDS + r"-)(?=[A-Z]{2,10}-\d)[A-Z]+-\d{5,10}(?!\w|-\w)"], 0.85)
    # A bare run of seven or more digits in prose is a record number of some
    # kind: not a date, a measurement with its unit, a decimal, or a run of
    # separated groups (those are phone, card and social security numbers,
    # with rules of their own).
    # So is a run glued to the end of a word or after a full stop that ends
    # no number, as record numbers with their prefix and names of tables and
    # files give them ("PCN7731904", "Delgado4821397", "tbl_4821397",
    # "Delgado.4821397.tbl"); a word of hexadecimal letters only
    # ("a3f2c94821397") is a hash or an id of a machine.
    rule("mrn", "Bare number of seven or more digits", [
        r"(?<![\w.,-])\d{7,30}(?!\w|[.,]\d|\s?" + UNIT_START + r"(?:" + UNITS + r")(?!\w))",
        r"(?<=[G-Zg-z_][A-Za-z]{0,30}|[A-Za-z]\.)\d{7,30}(?![\w-]|[.,]\d)",
        # And after a prefix in capitals and a hyphen ("PT-7700412",
        # "PID-4471902"): the prefix stays, as a label would.
        r"(?<=\b[A-Z]{1,5}-)\d{7,30}(?![\w-]|[.,]\d)"], 0.6)
    # A number asked for on one line and read out at the start of the next,
    # as chats and call transcripts give it ("Agent: can you read me the
    # serial?" then "Customer: 4QX7-88KD-2291"), after the speaker's name and
    # a word of assent. A line that gives the number itself asks for none.
    # A chat may stamp each line with its time ("[10:04] Jo: ...") and the
    # answer may come a line later ("ok it says" first).
    def read_out(labels):
        stamp = r"(?:\[\d{1,2}:\d{2}(?::\d{2})?\][ \t]?)?"
        speaker = r"(?:[A-Za-z][\w .'()-]{0,30}:[ \t]{0,4})?"
        return (r"(?=[A-Z0-9-]{0,20}\d)(?<=[\n:\t ])(?<=(?i:" + labels + r")\b[^\n\d]{0,120}\n"
                r"(?:" + stamp + speaker + r"[^\n\d]{0,40}\n)?[ \t]{0,8}" + stamp + speaker +
                r"(?:(?i:sure|yes|yeah|ok|okay|it's|it is|that's|that is|"
                r"here|here it is|it reads|go ahead)[,.!:]?[ \t]{1,4}){0,3})(?=[A-Za-z0-9-]{4})" + value(63, 7))
    rule("device", "Serial number read out on the next line", [
        read_out(r"serial|S/N|serial number|IMEI|MEID|device ID|asset tag|UDI")], 0.9)
    rule("account", "Number read out on the next line", [
        read_out(r"member ID|member number|policy number|account number|acct number|order number|"
                 r"confirmation number|tracking number|case number|claim number|reference number|"
                 r"ticket number|card number|MRN|medical record number|record number|patient ID|Rx number|"
                 r"prescription number|licen[cs]e number")], 0.9)
    # Dates written without separators ("20231107", "202311071430"), and
    # day and month without the year in German notes ("Entlassung 03.04.").
    rule("date", "Compact date", [
        r"(?:19|20)\d\d(?:0[1-9]|1[0-2])(?:0[1-9]|[12]\d|3[01])(?:T(?=\d\d))?(?:[01]\d|2[0-3])?(?:[0-5]\d){0,2}"
        r"(?:\.\d{1,4})?(?:[+-]\d{4}|Z)?(?!\w)"], 0.92)
    # Day, month in letters and year run together, as laboratory and
    # pharmacy systems print them: "04SEP2025", "12Mar25".
    rule("date", "Compact date with the month in letters", [
        r"(?<![\w/-])(?:0[1-9]|[12]\d|3[01])(?i:JAN|FEB|MAR|APR|MAY|JUN|JUL|AUG|SEP|OCT|NOV|DEC)"
        r"(?:(?:19|20)\d\d|\d\d)(?![\w/-])"], 0.9)
    rule("date", "Day and month with their full stops", [
        r"(?<=[\s(:])(?:0[1-9]|[12]\d|3[01])\.(?:0[1-9]|1[0-2])\.(?!\d|\.\d|\w)"], 0.75)
    # Web server logs: "[14/Mar/2024:17:02:41 +0100]".
    rule("date", "Date and time of a web server log", [
        r"\d{2}/" + MONTH + r"/\d{4}:\d{2}:\d{2}:\d{2}(?: [+-]\d{4})?"], 0.9)
    # The place of a calendar event that starts with its house number, glued
    # to its property: "LOCATION:41 Orchard Hill Rd, Keene NH".
    rule("address", "Street of a calendar event's place", [
        r"(?<=\nLOCATION:)\d{1,6}[ \t]?[A-Za-z][^\r\n,;\\]{2,80}"], 0.85)
    # The clock of a commit or a C library, the year after the time:
    # "Tue Nov 18 16:42:07 2025 -0700".
    rule("date", "Date and time with the year after the time", [
        r"(?<![\w])(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun) " + MONTH + r" {1,2}\d{1,2} \d{2}:\d{2}:\d{2} (?:19|20)\d\d"
        r"(?: [+-]\d{4})?(?![\w:])"], 0.9)
    # A Windows event names the computer, the workstation and the account:
    # "Computer:      BVMC-RDS-04.bvmc.local", "Account Name:\t\tohaverkamp".
    rule("device", "Computer or workstation of a Windows event", [
        r"(?<=\b(?:Computer|Workstation Name):[ \t]{1,16})(?!N/A(?!\w)|-(?!\w))[A-Za-z0-9][\w.$-]{0,63}(?![\w$])"],
         0.85)
    rule("name", "Account of a Windows event", [
        r"(?<=\bAccount Name:[ \t]{1,16})(?!N/A(?!\w)|-(?!\w))[A-Za-z0-9][\w.@$-]{0,63}(?![\w@$])"], 0.85)
    # A licence number whose letters a full stop ends: "State lic. MD.044812",
    # "License DR.0077412".
    rule("license", "Licence number with letters and a full stop", [
        r"(?<=\b(?:lic\.|Lic\.|LIC\.|license|License|LICENSE|licence|Licence|LICENCE)[ \t]{1,3})"
        r"[A-Z]{2,4}\.\d{5,10}(?![\w.])"], 0.85)
    # Ages over 89 written short: "93Y", "95F", "91M", "AGE: 97Y", "(92 yrs)",
    # "94-year-old": the number, the word of years stays (a temperature in
    # Fahrenheit has its own word before it). Letters glued to the number go
    # with it: "96yoF", "93YF", "90y", "93yo", "91y/o".
    rule("age", "Age over 89 written short", [
        r"(?<![\w.,/-])(?:9\d|1[01]\d)(?:(?:[yY](?:[oO]|/[oO])?[FM]?|[FM])(?!\w|[-/]\d|\.\d)"
        r"|(?=[ -]?(?:y|yo|yrs?|years?)\b))"
        r"(?<!(?:\b(?i:to|of|at|temp|tmp|tmax|t|fever|febrile)|°)\s?:?\s?(?:9\d|1[01]\d)[YFM]?)",
        # "Pt is 96;", "mother is now 102": what a person is, a bare number
        # of years (a reading has a unit, a decimal or a per cent sign).
        r"(?<=(?i:\b(?:pt|patient|she|he|mother|mom|father|dad|husband|wife) is (?:now )?))(?:9\d|1[01]\d)"
        r"(?![\w%°/]|[.,]\d|\s?" + UNIT_START + r"(?:" + UNITS + r")(?!\w)|" + SPANS + r")",
        # "her neighbour (91)": the number beside the person.
        r"(?<=(?i:\b(?:pt|patient|husband|wife|son|daughter|brother|sister|mother|father|neighbou?r|friend|"
        r"partner|spouse) \())(?:9\d|1[01]\d)(?=\))",
        # A quantity of years in JSON (FHIR's "valueQuantity" of an age
        # observation, "valueAge", "onsetAge"): its unit says what it is.
        r"(?<=\"value\"\s?:\s?)(?:9\d|1[01]\d)(?=\s?,\s?\"unit\"\s?:\s?\"(?:a|yr|yrs|years?)\")",
        r"(?<=Age\"\s?:\s?\{\s?\"value\"\s?:\s?)(?:9\d|1[01]\d)(?![\w.])",
        # Age and sex written together, as a census or a list writes them:
        # "94/M", "M/91".
        r"(?<![\w.,/-])(?:9\d|1[01]\d)(?=/[MF](?![\w/]))",
        r"(?<=(?<![\w.,/-])[MF]/)(?:9\d|1[01]\d)(?![\w/]|[.,]\d)"], 0.85)
    # A person written surname first after the label of a form or a report:
    # "PATIENT: LINDQVIST, ASTRID M", "Pt: Albrecht, Ysolde", "ATTENDING:
    # PELLEGRINO, NICO MD" (the degree stays). The comma is part of the name.
    word = r"[A-Z](?:['\u2019][A-Z])?[A-Za-z]{1,30}(?:-[A-Z][A-Za-z]{1,30})?"
    # Degrees and the labels that follow a name on a form are no given name.
    degree = (r"(?:MD|DO|NP|PA|RN|DDS|DMD|PhD|PHD|MBBS|FNP|APRN|CNM|CRNA|(?i:DOB|D\.O\.B|MRN|SSN|age|sex|DOS|acct|"
              r"ID|MR|room|rm|bed|unit|ward|ext|tel|phone|fax|NPI|DEA))\b")
    rule("name", "Surname, given name after the label of a form", [
        r"(?=[A-Z][A-Za-z'\u2019-]{1,40}(?: [A-Z][A-Za-z'\u2019-]{1,40})?, ?[A-Z])"
        r"(?<=(?=[AaGgIiMmNnOoPpRrSs])\b(?i:patient|pt|name|patient name|member|subscriber|insured|guarantor|"
        r"attending|ordering|referring|resident|physician|provider|PCP|surgeon|pathologist|radiologist|"
        r"reading physician|read by|signed by)[ \t]?:[ \t]{1,3})"
        r"(?!(?i:alert|awake|stable|oriented|calm|comfortable|sleeping|resting|afebrile|ambulating|confused|"
        r"lethargic|agitated|denies|reports|states|tolerating|sedated|intubated|pleasant|cooperative|anxious|"
        r"unchanged|improved|improving|weak|tired|found|seen|lying|sitting|up|out|in|ok|doing|eating|"
        r"voiding|febrile|tachy\w*|brady\w*|hypo\w*|hyper\w*)\b)"
        + word + r"(?: " + word + r")?, ?(?:(?!" + degree + r")" + word + r"(?: (?!" + degree + r")" + word + r")?"
        r"(?: [A-Z]\.?(?![\w'-]))?|[A-Z]\.)(?![\w'-]|[ \t]?[:#])"], 0.85)
    # A clinician's initials before the credential that signs a note or an
    # entry: "A.H., RN", "j.f./RN", "signed m.b. rn", "K.L. RN aware". Two or
    # three letters each with its dot; the dotted shorthand of doses and times
    # ("p.r.n.", "a.m.", "b.i.d.") is none.
    shorthand = (r"a\.m|p\.m|p\.o|p\.r\.n|b\.i\.d|t\.i\.d|q\.i\.d|q\.d|q\.h\.s|h\.s|i\.v|i\.m|s\.c|s\.q|"
                 r"u\.s|u\.k|e\.g|i\.e|n\.p\.o|o\.d|o\.s|o\.u|a\.c|p\.c|d\.c|s\.p|c\.o|u\.a|p\.r|n\.b|w\.c|v\.s")
    rule("name", "Initials before a credential", [
        r"(?<![\w.])(?!(?i:" + shorthand + r")\.(?![A-Za-z]\.))(?:[A-Za-z]\.){2,3}"
        r"(?=,?[ \t]?/?[ \t]?(?:RN|rn|Rn|LPN|lpn|RRT|rrt|CNA|cna|MD|NP|np)(?![\w/]))"], 0.8)
    # The one word after the words that sign an entry, at the line's end or
    # before a comma, "for" or a credential, is its author: "DOCUMENTED BY
    # AHART", "entered by halep for Dr. Hale". Roles, teams and the ways an
    # entry is made are no one ("entered by mistake", "signed by MD").
    roles = (r"me|myself|mistake|error|accident|exception|hand|phone|telephone|verbal|patient|pt|family|wife|"
             r"husband|son|daughter|mother|father|parent|parents|nursing|nurse|nurses|rn|md|np|pa|rrt|lpn|"
             r"resident|residents|intern|interns|fellow|attending|hospitalist|pharmacy|pharmacist|staff|team|"
             r"provider|physician|doctor|dr|system|interface|protocol|order|scribe|student|writer|author|someone|"
             r"other|others|another|same|both|all|each|us|them|him|her|himself|herself|themselves|night|day|evening|previous|prior|primary|"
             r"covering|oncoming|outgoing|charge|unit|floor|admitting|radiology|lab|laboratory|surgery|medicine|"
             r"anesthesia|cardiology|icu|micu|sicu|ccu|ed|er|ot|rt|slp|sw|cm|nutrition|dietitian|chaplain|"
             r"consult|consultant|service|above|below|the|a|an|this|that|default|computer|device|machine")
    rule("name", "Author after the words that sign an entry", [
        r"(?<=(?=[CcDdEeNnRrSsTtWw])\b(?i:documented|entered|charted|signed|written|completed|recorded|"
        r"transcribed|noted|reviewed|typed|dictated)[ \t](?i:by)[ \t]{1,2})"
        r"(?!(?i:" + roles + r")(?![A-Za-z]))"
        r"[A-Za-z][A-Za-z'\u2019-]{2,30}"
        r"(?=[ \t]*(?:[\r\n]|\z|[,;/]|\.[ \t]*(?:[\r\n]|\z)| (?i:for)\b| (?:RN|rn|MD|NP|np|PA|RRT|rrt|LPN|lpn)\b))"],
         0.8)
    # Server and application logs. User names: "Invalid user ops from",
    # "Failed password for jdoe from", "user=jdoe", "login: jdoe". The
    # superuser's number ("uid=0") and words the log writes for no one
    # ("invalid", "root") name no person.
    # The look-behind tries its labels from every place one may start at: a
    # look-ahead for their first letters, in either case, settles most places
    # at once (no character whose case folding is several letters folds to
    # the start of any of them, so the letters' case-insensitive class holds
    # every character a label may start with).
    labels = (r"invalid user |Failed password for |Accepted password for |Accepted publickey for |"
              r"session opened for user |session closed for user |authentication failure for |user=|user:|"
              r"username=|uid=|login=|login: |logname=|ruser=|account=|user=\"|username=\"|user_id=|userid=|"
              r"user_name=|Account Name: |authenticating user |operator=|"
              r"Disconnected from user |Connection closed by user |closed for user | of user ")
    firsts = "".join(sorted({label[0].lower() for label in labels.split("|")}))
    rule("name", "User name in a log line", [
        r"(?<=(?=(?i:[" + firsts + r"]))(?i:" + labels + r"))"
        r"(?!(?i:invalid|root)\b|0(?![\w.@-])|(?<=(?i:uid)=)\d{1,10}(?![\w.@-]))[A-Za-z0-9][\w.@-]{0,63}(?![\w@])"
        r"(?<!\.)"], 0.85)
    # The user a switch of user came from ("su[7790]: (to postgres) jdoe on
    # pts/3"), and the remote user of a web server's access log
    # ("192.0.2.10 - jdoe [04/Sep/2025:10:33:01 -0700]").
    rule("name", "User name of a switch of user or an access log line", [
        r"(?<=\(to [\w.-]{1,32}\) )[A-Za-z0-9][\w.@-]{0,63}(?= on )",
        r"(?<=(?i:\buser) )[A-Za-z0-9][\w.@-]{0,63}(?=: (?i:authentication|password|user not found|not found|denied))",
        r"(?<=\d - )(?!-\s)[A-Za-z0-9][\w.@%-]{0,63}(?= \[\d{2}/" + MONTH + r"/\d{4}:)"], 0.85)
    # Host names a network hands out: "LAPTOP-7Q2K9MZ", "DESKTOP-...",
    # "Marisols-iPad", "Jons-MacBook-Pro".
    rule("device", "Host name of a personal computer or phone", [
        r"(?<![\w-])(?:LAPTOP|DESKTOP|WIN|PC)-[A-Z0-9]{5,15}(?![\w-])",
        r"(?<![\w-])[A-Z][a-z]+-(?:iPad|iPhone|iMac|MacBook|Mac-mini|Galaxy|Pixel|Android|PC|Laptop|Desktop|"
        r"Surface|ThinkPad|Chromebook)(?:-Pro|-Air|-\d{1,3})?(?![\w-])"], 0.85)
    # The remote host a user came from, as an authentication log names it
    # ("rhost=ws-icu-14.example.local", "reverse mapping checking getaddrinfo
    # for ws-icu-14.example.local").
    rule("device", "Remote host of a log line", [
        r"(?<=(?i:rhost=|getaddrinfo for ))(?=[\w.-]{0,253}[A-Za-z])[A-Za-z0-9][\w.-]{0,253}(?<![.-])"], 0.85)
    # A host a cloud names after its private address
    # ("ip-10-31-4-77.ec2.internal"): the address is in its name.
    rule("device", "Host named after its address", [
        r"(?<![\w.-])ip-\d{1,3}-\d{1,3}-\d{1,3}-\d{1,3}(?![\w-])(?:\.[a-z0-9.-]{0,250}[a-z0-9])?(?![\w-])"], 0.85)
    # The patient an instrument's log names by key: "pid=BV00918342
    # pname=\"HALDORSEN^INGEBORG\"". A process's number after "pid=" holds
    # no letter.
    rule("mrn", "Patient number in an instrument's log", [
        r"(?<=(?i:\bpid)=)(?=[A-Za-z0-9-]{0,40}[A-Za-z])(?=[A-Za-z-]{0,40}\d)[A-Za-z0-9][A-Za-z0-9-]{3,40}(?![\w-])"],
         0.85)
    rule("name", "Patient name in an instrument's log", [
        r"(?<=(?i:\bpname|\bpatname|\bpt_name|\bpatient_name)=\"?)[A-Za-z][A-Za-z'^ ,.-]{1,60}(?<![ ,.^])"
        r"(?=\"|[ \t]|$)"], 0.85)
    # The numbers of a help desk's tickets, requests and changes, which carry
    # their own label: "INC0771902", "RITM0044187".
    rule("account", "Ticket number of a help desk", [
        r"(?<![\w-])(?:INC|RITM|REQ|SCTASK|CHG|PRB|TASK)\d{7,10}(?![\w-])"], 0.85)
    # A number of the drug agency's register without its label: two capitals
    # and seven digits ("AK7720194").
    rule("license", "Registration number of a prescriber", [
        r"(?<![\w-])[ABCDEFGHJKLMPRSTUX][A-Z9]\d{7}(?![\w-])"], 0.8)
    # Session tokens and bearer credentials in logs and pasted requests.
    rule("account", "Session token or bearer credential", [
        r"(?<=(?i:jsessionid|phpsessid|sessionid|session_id|session|sid|token|access_token|refresh_token|"
        r"id_token|api_key|apikey)[=:])[A-Za-z0-9._~+/%-]{8,512}=*",
        r"(?<=(?i:Bearer) )[A-Za-z0-9._~+/-]{16,4096}=*",
        r"(?<![\w-])eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{0,}"], 0.9)
    # Under the keys that name a session or a credential, in any case and
    # spelling ("sessionToken", "refresh_token", "X-Api-Key").
    rule("account", "Session value in JSON", [
        r"(?<=\"(?i:session|sessionId|session_id|sid|jti|token|jsessionid|session_?token|access_?token|refresh_?token|"
        r"id_?token|auth_?token|csrf_?token|xsrf_?token|api_?key|x-api-key|bearer)\"\s?:\s?\")[A-Za-z0-9_.~+/=-]{8,512}"],
         0.9)
    # Record numbers in request paths: "/patients/81726354/labs".
    rule("mrn", "Record number in a request path", [
        r"(?<=/(?i:patients?|persons?|people|members?|users?|accounts?|records?|customers?|subjects?|"
        r"participants?|encounters?|visits?|claims?|orders?|cases?|mrn|charts?)/)"
        r"(?=[A-Za-z-]{0,63}\d)[A-Za-z0-9-]{3,64}(?![\w-])"], 0.85)
    # A parcel number of the best-known carrier, in groups or not
    # ("1Z 999 AA1 01 2345 6784").
    rule("account", "Parcel tracking number", [
        r"1Z(?=(?: ?[0-9A-Z]){16}(?![0-9A-Za-z]))(?: ?[0-9A-Z]){16}",
        # The postal service's 22 digits in groups of four: "9400 1118 9922 3344 5566 77".
        r"(?<![\w-])9[2-5]\d\d(?: \d{4}){4} \d\d(?![\w-]| \d)"], 0.9)
    # A plate after a sentence that names it: "Vehicle plate noted in
    # intake form: 5KQ-T82".
    rule("vehicle", "Licence plate after a sentence naming it", [
        r"(?<=:[ \t]?)(?=[A-Z0-9-]{5,9}(?![\w-]))(?=[A-Z-]{0,4}\d)(?=[A-Z0-9-]{0,8}[A-Z])"
        r"[A-Z0-9]{1,4}-?[A-Z0-9]{1,4}(?![\w-])"
        r"(?<=(?i:plate|vehicle|tag)\b[^\n:]{0,40}:[ \t]?[A-Z0-9-]{5,9})"], 0.9)
