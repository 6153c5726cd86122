"""Rules for clinical and administrative text in Spanish, French, German,
Italian and Portuguese: identifiers after the labels those languages write,
postal codes by their label, ages, and places and addresses after a label.
Imported by generate-ruleset.py, which appends these rules to its own."""
import re

# "Nº", "N.º", "N°", "Núm.", "Número", "Nr.", "Numéro", "Numero" and a "de"
# before the label itself: "Nº de historia", "N° de sécurité sociale".
NUM = r"(?:n[º°o]\.?|n\.[º°o]|núm\.?|número|numéro|numero|nr\.?|num\.?|nummer)\s?(?:(?:de|du|des|di|do|da|del)\s)?"
# Between a label and its value: blanks (two in French typography), a colon,
# a number sign or an equals sign, a full stop closing an abbreviation.
SEP = r"\.?\s{0,2}[:#=]{0,2}\s{0,2}(?:n[º°o]\.?\s?)?"
# A value: a letter or a digit, then letters, digits, and single full stops,
# slashes or hyphens between them, and blanks before a digit ("28 1234567 89").
VALUE = r"[A-Z0-9](?:[A-Za-z0-9]|[./-](?=[A-Za-z0-9])|[ \t](?=\d)){3,30}(?!\w)"

def initials(*labels):
    firsts = {"n", "N"}
    for label in labels:
        depth, current, alternatives = 0, "", []
        for ch in label:
            depth += ch == "("
            depth -= ch == ")"
            if ch == "|" and depth == 0:
                alternatives.append(current)
                current = ""
            else:
                current += ch
        alternatives.append(current)
        for alternative in alternatives:
            c = alternative[0]
            if c.isalpha():
                firsts.update({c.lower(), c.upper()})
    return "[" + "".join(sorted(firsts)) + "]"

# After a label word a colon (or a number word before it) is needed; after an
# acronym written in capitals a blank will do ("NHC 4410273").
SEP_NEEDED = r"\.?\s{0,2}(?:[:#=]{1,2}\s{0,2}(?:n[º°o]\.?\s?)?|(?:n[º°o.]|n\.[º°o]|nr\.|no\.)\s?)"

def labelled(acronyms, words):
    # The value starts where a label and its separator end. Cheap checks of the
    # value come first, the look-behind that finds the label last.
    return (r"(?=[A-Z-]{0,8}\d)(?<=[\s:#=.])"
            r"(?<=(?=" + initials(acronyms, words) + r")\b(?:"
            r"(?i:" + NUM + r")?(?:" + acronyms + r")" + SEP +
            r"|(?i:" + NUM + r"(?:" + words + r"))" + SEP +
            r"|(?i:" + words + r")" + SEP_NEEDED + r"))")

RECORD_ACRONYMS = r"NHC|N\.H\.C\.?|HC|H\.C\.|IPP|NIP|NUHSA|CIP|SIP|TIS|CIPA|SDO|PID"
RECORD = (r"historia(?: cl[ií]nica)?|historial|episodio|dossier|dossier m[ée]dical|s[ée]jour|Fallnummer|"
          r"Fall-?Nr\.?|Fall|Patienten-?ID|Patienten-?Nr\.?|Patientennummer|Aufnahme-?Nr\.?|Aufnahmenummer|"
          r"cartella(?: clinica)?|nosologico|numero nosologico|processo(?: cl[ií]nico)?|prontu[áa]rio|"
          r"registo|registro|epis[óo]dio|identifiant|identificador|ID paciente|ID")
INSURANCE_ACRONYMS = r"NASS|N\.A\.S\.S\.?|TSI|NIR|NSS|KVNR|NISS|CNS"
INSURANCE = (r"SNS|SS|afiliaci[óo]n|seguridad social|tarjeta sanitaria|s[ée]curit[ée] sociale|carte vitale|"
             r"Versichertennummer|Versicherten-?Nr\.?|Krankenversicherungsnummer|Versicherungsnummer|"
             r"Versicherungs-?Nr\.?|tessera sanitaria|tessera|utente|n[úu]mero de utente|"
             r"seguran[çc]a social|cart[ãa]o SUS|benefici[áa]rio|mutuelle|Krankenkasse|p[óo]liza|mutua")
NATIONAL_ACRONYMS = r"DNI|NIE|NIF|CIF|CPF"
NATIONAL = (r"RG|BI|CC|CF|C\.F\.|pasaporte|passeport|Reisepass|Personalausweis|Ausweis-?Nr\.?|Steuer-?ID|"
            r"Steueridentifikationsnummer|codice fiscale|carta d'identit[àa]|passaporto|"
            r"cart[ãa]o de cidad[ãa]o|identidade|documento de identidad")
LICENCE_ACRONYMS = r"Col\.?|RPPS|ADELI|LANR|BSNR|CRM|COREN"
LICENCE = (r"OM|O\.M\.|colegiado|colegiada|n[úu]m\.? colegiado|Arztnummer|iscrizione(?: albo)?|albo|"
           r"c[ée]dula(?: profesional| profissional)?|ordem dos m[ée]dicos|matr[íi]cula|licencia")
POSTAL = r"CP|C\.P\.?|c[óo]digo postal|code postal|CAP|C\.A\.P\.?|CEP|Postleitzahl|PLZ"
PHONE = (r"tfno|tlfno|tfn|tlf|telf|tel[ée]fono|tel[ée]f\.?|tel\.?|t[ée]l[ée]phone|t[ée]l\.?|telefon|"
         r"telefono|telefone|tel[ée]m[óo]vel|m[óo]vil|movil|fijo|portable|mobile|handy|mobil|mobiltelefon|"
         r"cellulare|cell|celular|contacto telef[óo]nico|recapito|fax|t[ée]l[ée]copie")

PLACE_LABELS = (r"localidad|provincia|municipio|ciudad|pa[íi]s|poblaci[óo]n|lugar de nacimiento|"
                r"lugar de residencia|comunidad aut[óo]noma|ville|pays|commune|"
                r"lieu de naissance|localit[ée]|d[ée]partement|Wohnort|Ort|Stadt|Geburtsort|"
                r"Gemeinde|Bundesland|Kreis|citt[àa]|comune|paese|luogo di nascita|localit[àa]|"
                r"cidade|localidade|concelho|munic[íi]pio|naturalidade|distrito|"
                r"freguesia|bairro")
ADDRESS_LABELS = (r"domicilio|direcci[óo]n|direcci[óo]n postal|adresse|domicile|Anschrift|Wohnadresse|"
                  r"Stra[ßs]e|indirizzo|residenza|morada|endere[çc]o|resid[êe]ncia")

# A name of a place: capitalised words, with the small words of place names
# between them ("Alcalá de Henares", "Santa Cruz de Tenerife").
PLACE_WORD = r"\p{Lu}[\p{L}\p{M}'’-]*"
PLACE_VALUE = (PLACE_WORD + r"(?:[ \t](?:(?:de|del|la|las|los|el|y|i|di|da|do|dos|das|du|des|le|les|am|an|"
               r"der|im|bei|sur|en|sul|sulla|al)[ \t]){0,2}" + PLACE_WORD + r"){0,4}"
               r"(?:[ \t]?[(,/][ \t]?" + PLACE_WORD + r"\)?)?")

# Ages: "70 años", "71 ans", "72 Jahre", "75 anni", "73 anos", "72-jährige",
# "45 Jahre alt" — not durations ("desde hace 5 años", "depuis 5 ans",
# "seit 3 Jahren", "da 5 anni", "há 3 anos").
AGE_WORDS = r"a[ñn]os?|ans?|Jahre|J\.|anni|anno|anos?"
DURATION = (r"hace|durante|desde|tras|cada|por|depuis|pendant|apr[èe]s|il y a|seit|vor|f[üu]r|nach|alle|"
            r"da|per|dopo|ogni|h[áa]|durante|ap[óo]s|cerca de|unos|unas|environ|etwa|circa|quasi|mais de|m[áa]s de|"
            r"plus de|[üu]ber|oltre|los [úu]ltimos|les derniers|den letzten|gli ultimi|os [úu]ltimos")

def not_after(words, gap):
    # Not just after one of `words` and `gap`, checked one word length at a
    # time: the matcher then tries a single starting place for each length
    # instead of every word at every place up to the longest.
    lengths = {}
    for word in words.split("|"):
        lengths.setdefault(len(re.sub(r"\[[^]]*\]", "_", word)), []).append(word)
    return "".join(r"(?<!(?i:" + "|".join(group) + ")" + gap + ")" for _, group in sorted(lengths.items()))

def language_rules(rule):
    rule("mrn", "Record or episode number after its label (es, fr, de, it, pt)",
         labelled(RECORD_ACRONYMS, RECORD) + VALUE, 0.9)
    rule("beneficiary", "Insurance or social-security number after its label (es, fr, de, it, pt)",
         labelled(INSURANCE_ACRONYMS, INSURANCE) + VALUE, 0.92)
    rule("ssn", "National identity number after its label (es, fr, de, it, pt)",
         labelled(NATIONAL_ACRONYMS, NATIONAL) + VALUE, 0.92)
    rule("license", "Licence or professional registration number after its label (es, fr, de, it, pt)",
         labelled(LICENCE_ACRONYMS, LICENCE) + VALUE, 0.9)
    rule("address", "Postal code after its label (es, fr, de, it, pt)",
         r"(?=\d)(?<=[\s:#=.])(?<=(?=[CcPp])\b(?i:" + POSTAL + r")\s{0,2}[:#=]{0,2}\s{0,2})"
         r"(?:\d{5}|\d{4}-\d{3}|\d{5}-\d{3}|\d{2}[ .]?\d{3})(?!\w|-\d)", 0.9)
    rule("phone", "Phone number after its label (es, fr, de, it, pt)",
         r"(?=[+(]?\d)(?=[0-9 ().+/-]{7})(?<=[\s:#=.])(?<=(?=[CcFfHhMmPpRrTt])\b(?i:(?:" + PHONE + r"))"
         r"\.?\s{0,2}[:#=]{0,2}\s{0,2}(?:\+|00)?)"
         r"[+(0-9][0-9 ().\/-]{5,22}\d(?!\w)", 0.9)
    rule("age", "Age in years (es, fr, de, it, pt)",
         r"(?<![\w.,/-])" + not_after(DURATION, r"\s") + not_after(DURATION, r"\s\s") +
         r"(?:1[01]\d|[1-9]?\d)(?:[ \t]|-)?(?:(?:" + AGE_WORDS + r")(?!\w)|j[äa]hrige[rnms]?\b)", 0.85)
    rule("address", "Place after its label (es, fr, de, it, pt)",
         r"(?=\p{Lu})(?<=[\s:])(?<=(?=[A-Za-zÀ-ÿ])\b(?i:" + PLACE_LABELS + r")\s{0,2}:\s{0,2})" + PLACE_VALUE,
         0.85)
    rule("address", "Address after its label (es, fr, de, it, pt)",
         r"(?=[\p{Lu}\d])(?<=[\s:])(?<=(?=[A-Za-zÀ-ÿ])\b(?i:" + ADDRESS_LABELS + r")\s{0,2}:\s{0,2})"
         r"[^\r\n:]{2,100}?(?=\.?[ \t]*(?:[\r\n]|$)|\.[ \t]|[ \t]{2}|[ \t]+\p{L}+[ \t]?:)", 0.85)
