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

def labelled(acronyms, words, lead=r"(?=[A-Z-]{0,8}\d)"):
    # The value starts where a label and its separator end. Cheap checks of the
    # value come first, the look-behind that finds the label last.
    return (lead + r"(?<=[\s:#=.])"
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
DOCUMENTS = (r"pasaporte|passeport|passaporto|passaporte|Reisepass|Personalausweis|Ausweis|permis de conduire|"
             r"permis|patente|carta de condu[çc][ãa]o|carnet de conducir|permiso de conducir|F[üu]hrerschein")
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

# Words after a count that are no town: "15000 Unidades", "20000 UI".
UNIT_WORDS = r"unidades|units|ui|iu|ue|u|mg|ml|ud|uds|euros|eur|pts|pacientes|casos|personas|habitantes|c[ée]lulas|copias|cells|copies"

# Addresses written out in Spanish, Portuguese, Catalan and Italian records:
# a street type ("Avda.", "C/", "Urbanización", "Ctra.", "Rua", "Via"), a name
# with a capital, then what follows it in a correspondence block: the number
# ("s/n", "Km 12,500"), floor and door ("3º B", "2.º Esq.", "10 A", "188 A - 6",
# "3° Frente esquerdo") and a postal code with its town ("46017 Valencia",
# "E-28006 Madrid", "4450-117 Matosinhos"). Only a capitalised type starts one:
# "la calle", "una plaza" in prose are no address.
STREET_TYPE = (r"C/|c/|Calle|Avda\.?|Avd\.|Av\.|Avenida|Avinguda|Avgda\.|Urbanizaci[óo]n|Urb\.|Ctra\.|Carretera|"
               r"Paraje|Traves[íi]a|Trav\.|Plaza|Pza\.|Pla[çc]a|Paseo|P[º°]|P\.[º°]|Passeig|Pg\.|Camino|Cno\.|"
               r"Carrer|Ronda|Rambla|Glorieta|V[íi]a|Rua|R[úu]a|Pra[çc]a|Largo|Travessa|Estrada|Alameda|Pol[íi]gono|"
               r"Barrio|B[º°]|Pasaje|Callej[óo]n|Prolongaci[óo]n|Viale|Corso|Piazza|Piazzale|Vicolo|Contrada")
NAME_PARTICLE = r"(?:de|del|la|las|los|el|les|dels|da|do|dos|das|di|della|e|i|y|d'|l')"
# A capitalised word, or an abbreviation with its full stop ("Dr.", "Sta."):
# a full stop after any other word ends the sentence. "Km" starts the
# kilometre of a road, no word of its name.
ABBREVIATION = r"(?:Dr|Dra|Sta|Sto|Sr|Sra|Gral|Pdte|Ntra|Nra|Sgto|Tte|Cmdte|Prof|Univ|Hosp|Fr|Pe|S|St)\."
NAME_WORD = r"(?:" + ABBREVIATION + r"|(?!Km(?![\p{L}\p{M}]))\p{Lu}[\p{L}\p{M}'’·-]{0,30}+)"
STREET_NAME = (r"(?:" + NAME_PARTICLE + r"[ \t]){0,3}(?:" + NAME_WORD + r"|\d{1,2}[ \t]de[ \t]\p{Lu}\p{Ll}{1,30})"
               r"(?:[ \t](?:" + NAME_PARTICLE + r"[ \t]){0,3}" + NAME_WORD + r"){0,5}")
# Floor, door, block and stair after the number: "3º", "2.º", "4C", "B", "izda.".
FLOOR_WORD = (r"(?:\d{1,2}(?!\d)(?:\.?[º°ªoa])?(?:[ \t]?[A-Za-z](?![\p{L}\d]))?|[A-Z](?![\p{L}\d])(?![ \t]{1,3}\p{Ll})|"
              r"(?:izda|izq|dcha|Izda|Izq|Dcha|Dto|Esq|Pta|Esc|Bl|Apto|Piso|Puerta|Portal|Bloque|Escalera|Planta|Bajo|"
              r"Frente|Esquerdo|Direito|Andar|Casa|Lote|Scala|Int||dcho|dto|esq|drcha|pta|esc|bl|blq|apto|ap|piso|puerta|portal|bloque|escalera|"
              r"planta|bajo|entlo|entresuelo|[áa]tico|letra|frente|esquerdo|direito|dta|dir|andar|casa|lote|"
              r"interno|int|scala|sc)\.?(?![\p{L}\d]))")
HOUSE = (r"(?:[ \t]{0,3},?[ \t]{0,3}(?:(?:[nN][º°o]\.?|[nN]\.[º°o]|[nN][úu]m\.?|[nN][úu]mero)[ \t]?)?"
         r"(?:\d{1,4}(?:[ \t]?[A-Za-z](?![\p{L}\d]))?|[sS]/[nN])"
         r"(?:(?:[ \t]{0,3}[,.ºª-]?[ \t]{0,3}|[ \t]{1,3}-[ \t]{1,3})" + FLOOR_WORD + r"){0,4}"
         r"|[ \t]{0,3},?[ \t]{0,3}(?:[kK][mM]\.?|[kK]il[óo]metro|PK|pk)[ \t]?\d{1,3}(?:[.,]\d{1,3})?)")
# A town after its postal code: capitalised words with the small words of
# place names between them.
TOWN = (r"\p{Lu}[\p{L}\p{M}'’-]{0,30}(?:[ \t](?:(?:de|del|la|las|los|el|da|do|dos|das|di|i|y|e|sur|am|an|der)[ \t]){0,2}"
        r"\p{Lu}[\p{L}\p{M}'’-]{0,30}){0,3}")
# Provinces, regions and countries that close a postal line after a full
# stop or a comma ("03570 Villajoyosa. Alicante."): a word after a full
# stop is otherwise the next sentence.
PROVINCE = (r"(?:Espa[ñn]a|Spain|Portugal|Brasil|Brazil|Italia|Italy|Deutschland|Germany|Andorra|"
            r"[ÁA]lava|Araba|Albacete|Alicante|Alacant|Almer[íi]a|Asturias|[ÁA]vila|Badajoz|Barcelona|Burgos|"
            r"C[áa]ceres|C[áa]diz|Cantabria|Castell[óo]n|Castell[óo]|Ciudad Real|C[óo]rdoba|Cuenca|Girona|Gerona|"
            r"Granada|Guadalajara|Gipuzkoa|Guip[úu]zcoa|Huelva|Huesca|Illes Balears|Baleares|Ja[ée]n|La Coru[ñn]a|"
            r"A Coru[ñn]a|La Rioja|Las Palmas|Le[óo]n|Lleida|L[ée]rida|Lugo|Madrid|M[áa]laga|Murcia|Navarra|"
            r"Ourense|Orense|Palencia|Pontevedra|Salamanca|Santa Cruz de Tenerife|Tenerife|Segovia|Sevilla|Soria|"
            r"Tarragona|Teruel|Toledo|Valencia|Val[èe]ncia|Valladolid|Bizkaia|Vizcaya|Zamora|Zaragoza|Ceuta|Melilla|"
            r"Galicia|Catalu[ñn]a|Catalunya|Andaluc[íi]a|Arag[óo]n|Extremadura|Lisboa|Porto|Braga|Coimbra|Aveiro|"
            r"Faro|Set[úu]bal|Viseu|Leiria|Santar[ée]m|[ÉE]vora|Beja|Guarda|Bragan[çc]a|Castelo Branco|Portalegre|"
            r"Viana do Castelo|Vila Real|Madeira|A[çc]ores)(?![\p{L}\d])")
POSTAL_TOWN = (r"(?:[EPI]-|[DE]-(?=\d{5}))?(?:\d{5}(?:-\d{3})?|\d{4}-\d{3})(?![\d-])[ \t]{1,3}(?!(?i:" + UNIT_WORDS + r")\b)" + TOWN +
               r"(?:[ \t]{0,3}\([ \t]?" + TOWN + r"[ \t]?\)|[ \t]{0,3}[.,-][ \t]{0,3}" + PROVINCE + r")?")

# Hospitals and other institutions by name in Spanish, Portuguese, Catalan,
# Italian, German and French: the institution's word ("Hospital", "Complejo
# Hospitalario", "Centro Hospitalar", "Fundació", "Universidad", "Ospedale",
# "Klinikum") and its name: capitalised words, the small words of names and
# abbreviations ("Hospital Univ. La Fe", "Hospital Dr. Peset"), with the
# initials in brackets after it ("(HULP)"). English words after "Hospital"
# make a heading or a scale, no name ("Hospital Course", "Hospital Anxiety").
INSTITUTION = (r"Hospital(?:es)?|Complejo (?:Hospitalario|Asistencial|Universitario)|Complexo Hospitalario|"
               r"Centro (?:Hospitalar|Hospitalario|M[ée]dico|de Salud|de Sa[úu]de|Sanitario|de Especialidades)|"
               r"Corporaci[óo] Sanit[àa]ria|Consorci(?:o)? (?:Hospitalari|Hospitalario|Sanitari)|Parc de Salut|"
               r"Unidade Local de Sa[úu]de|Santa Casa|Cl[íi]nica|Cl[íi]nic|Fundaci[óo]n?|Funda[çc][ãa]o|"
               r"Instituto|Institut|Instituci[óo]|Universidad|Universitat|Universidade|Universit[àa]|Sanatorio|"
               r"Policl[íi]nica|Ospedale|Azienda Ospedaliera|Policlinico|Istituto|Klinikum|Universit[äa]tsklinikum|"
               r"Krankenhaus|Klinik|Centre Hospitalier|H[ôo]pital")
ENGLISH_AFTER_HOSPITAL = (r"Anxiety|Course|Courses|Day|Days|Stay|Admission|Admissions|Discharge|Medicine|Number|No|"
                          r"Record|Records|Acquired|Based|Corporation|Authority|Trust|Board|Episode|Episodes|"
                          r"Readmission|Association|Consumer|Compare|Inpatient|Outpatient|Pharmacy|Ward|Unit|Bed|"
                          r"Beds|Staff|Policy|Name|Information|Address|Phone|Contact|Follow|Visit|Visits|Note|"
                          r"Notes|Summary|Report|Center|Centre|District|Foundation|Services|Service|System|Group|"
                          r"Network|Road|Street|Lane|Drive|Avenue|Hill|Way|Frailty|Elder|Life|Care|Quality|Safety|"
                          r"Survey|Outcome|Outcomes|Mortality|Length|Costs|Cost|Charges|Bill|Billing|Insurance|"
                          r"Indemnity|Doctor|Doctors|Physician|Physicians|Nurse|Nurses|Volunteers|Chaplain|Gown|Food|"
                          r"The|A|An|And|Of|In|On|At|For|To|With|From|By|Is|Was|Has|Had|Will|Stays|Length|Level|"
                          r"Week|Month|Year|Visitors?|Security|Police|Transport|Transfer|Bag|Bracelet|ID|MRN|Acq")
INSTITUTION_NAME = (r"(?:(?:" + NAME_PARTICLE + r"|d[ea]ls?|dos|das|do|da|degli|della|dell'|am|an|der|des|du)[ \t]){0,3}" +
                    NAME_WORD)

def language_rules(rule):
    rule("mrn", "Record or episode number after its label (es, fr, de, it, pt)",
         labelled(RECORD_ACRONYMS, RECORD) + VALUE, 0.9)
    rule("beneficiary", "Insurance or social-security number after its label (es, fr, de, it, pt)",
         labelled(INSURANCE_ACRONYMS, INSURANCE) + VALUE, 0.92)
    rule("ssn", "National identity number after its label (es, fr, de, it, pt)",
         labelled(NATIONAL_ACRONYMS, NATIONAL) + VALUE, 0.92)
    rule("license", "Licence or professional registration number after its label (es, fr, de, it, pt)",
         labelled(LICENCE_ACRONYMS, LICENCE) + VALUE, 0.9)
    # Passports, identity cards and driving licences, whose number a blank
    # alone may follow: "Pasaporte PAA447120", "Patente n. U1P447120X",
    # "Personalausweis-Nr.: L01X00T47".
    rule("license", "Passport, identity card or driving licence number after its word (es, fr, de, it, pt)",
         r"(?=[A-Z-]{0,8}\d)(?<=[\s:#=.])(?<=(?=[CcFfPpRr])\b(?i:" + DOCUMENTS + r")"
         r"(?:-?Nr\.?|[ \t]?n[º°o.]\.?|[ \t]?n\.[º°o])?\.?[ \t]{0,2}[:#=]?[ \t]{0,2})"
         r"[A-Z0-9](?:[A-Za-z0-9]|-(?=[A-Za-z0-9])){4,20}(?!\w)", 0.9)
    # An age over 89 after the word for age or years: "anni 92", "Alter: 94".
    rule("age", "Age over 89 after its word (es, fr, de, it, pt)",
         r"(?<=(?=[AaEeIiÂâ])\b(?i:anni|a[ñn]os|anos|et[àa]|edad|idade|[âa]ge|Alter)[ \t]?:?[ \t]{1,2})"
         r"(?:9\d|1[01]\d)(?!\w|[.,]\d)", 0.85)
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
         r"[^\r\n:]{2,100}?(?=\.?[ \t]{0,3}(?:[\r\n]|$)|\.[ \t]|[ \t]{2}|[ \t]+\p{L}+[ \t]?:)", 0.85)

    rule("address", "Postal code and town (es, pt, ca, it, de, fr)",
         r"(?<![\w.,/$€£+-])" + POSTAL_TOWN, 0.85)
    rule("address", "Hospital or institution by name (es, pt, ca, it, de, fr)",
         r"(?<![\w-])(?:" + INSTITUTION + r")(?![\w-])[ \t](?!(?:" + ENGLISH_AFTER_HOSPITAL + r")(?![\p{L}\d]))"
         r"(?!de[ \t](?:D[íi]a|Semana|Noche)(?![\p{L}\d]))"
         r"(?=(?:" + NAME_PARTICLE + r"|dos|das|do|da|degli|della|dell'|am|an|der|des|du|[\p{Lu}]))" +
         INSTITUTION_NAME + r"(?:[ \t]" + INSTITUTION_NAME + r"){0,7}(?![ \t]?:)"
         r"(?:[ \t]?\([A-Z]{2,8}\)|,[ \t]?[A-Z]{2,8}(?=\)))?(?:[.,][ \t]?" + PROVINCE + r")?", 0.85)
    rule("address", "Hospital by its initials (es, pt, ca)",
         r"(?<![\w-])(?:HU|HG|CH|CHU|HCU|HGU)[A-Z]{2,4}(?![\w-])"
         r"(?<=\b(?:del|al|el|en|en el|no|do|da|ao|pelo|Hospital)[ \t](?:HU|HG|CH|CHU|HCU|HGU)[A-Z]{2,4})", 0.85)
    rule("mrn", "Record number written with its prefix after its label (es, pt)",
         labelled(RECORD_ACRONYMS, r"historia(?: cl[ií]nica)?|episodio|epis[óo]dio|processo", r"(?=[a-z]{2,6}[-/ ]?\d)") +
         r"[a-z]{2,6}[-/ ]?\d{4,15}(?!\w)", 0.9)
    rule("mrn", "Case or admission number after its German label without a colon",
         r"(?=[A-Z0-9])(?<=[ \t])(?<=\b(?:Fallnummer|Fall-Nr\.|Fall-Nr|Fallnr\.|Aufnahmenummer|Aufnahme-Nr\.|"
         r"Aufnahmenr\.|Patientennummer)[ \t]{1,2})"
         r"(?=[A-Z-]{0,4}\d)[A-Z0-9](?:[A-Z0-9]|[/-](?=[A-Z0-9])){3,20}(?!\w)", 0.9)
    rule("beneficiary", "Spanish social-security affiliation number",
         r"(?<![\w/-])(?:0[1-9]|[1-4]\d|5[0-3]|66)/\d{7,8}/\d{2}(?![\w/-])", 0.92)
    rule("beneficiary", "Spanish social-security number after its label without a colon",
         r"(?=\d)(?<=[ \t])(?<=\b(?i:afiliaci[óo]n|seguridad social|NASS|NUSS|N\.A\.S\.S\.)[ \t]{1,2})"
         r"\d{2}[ /]?\d{7,8}[ /]?\d{2}(?!\w)", 0.92)
    rule("beneficiary", "Portuguese health-service user number after its label",
         r"(?=\d)(?<=[ \t:])(?<=\b(?:SNS|(?i:utente|n[º°]\.? de utente|n\.[º°] de utente))[ \t:]{1,3})"
         r"\d{3}[ ]?\d{3}[ ]?\d{3}(?![\w-])", 0.92)
    rule("license", "Brazilian medical council number with its state",
         r"(?=\d)(?<=[ \t:])(?<=\bCRM[-/ ]?[A-Z]{2}[ \t:]{1,3}|\bCRM[-/ ]?[A-Z]{2}[ \t:]{1,3}n[º°o]\.?[ \t]?)"
         r"\d(?:\d|[.-](?=\d)){3,12}(?!\w)", 0.9)
    rule("ssn", "Italian tax code",
         r"(?<![\w-])[A-Z]{6}\d{2}[ABCDEHLMPRST](?:[04][1-9]|[1256]\d|[37][01])[A-Z]\d{3}[A-Z](?![\w-])", 0.92)
