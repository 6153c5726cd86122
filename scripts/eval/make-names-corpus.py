#!/usr/bin/env python3
"""Writes the identifier-free evaluation text of the name detectors.

Usage: make-names-corpus.py OUT.txt [KILOBYTES]

Clinical notes in the styles real notes are written in (all capitals, all
lower case, misspelt, shorthand, sign-out lists, eponyms in English, Spanish,
French, German, Italian and Portuguese, relatives without their names,
weekdays alone), composed from hand-written phrases with a fixed seed so the
file is the same on every run. Nothing in it identifies anyone: every finding
a detector makes in it is a false positive (scripts/eval/score-names.py).
Notes are separated by a line holding only "----".
"""
import random, sys

rng = random.Random(73)

NEURO = [
    "alert and oriented x3, moves all extremities to command", "sedated on propofol, rass -1, opens eyes to voice",
    "pupils equal round reactive 3mm brisk", "no focal deficits noted this shift", "gcs 14, confused to date only",
    "follows simple commands intermittently", "grimaces to noxious stimuli, no purposeful movement",
    "neuro checks q1h unchanged", "c/o headache 4/10, tylenol given with relief", "agitated overnight, haldol 2mg iv x1",
    "ciwa scores 6-9, no prn ativan needed", "speech clear, strength 5/5 throughout", "sleeping in naps, easily rousable",
    "left facial droop persists, unchanged from admission", "denies numbness or tingling", "neurovascular checks intact",
    "sensation grossly intact bilat lower extremities", "reoriented frequently, calmer with lights dimmed",
    "delirium screen positive, sitter at bedside", "no seizure activity, keppra continued",
]
CV = [
    "nsr 70s-80s, no ectopy", "afib rate controlled 90s-110s on dilt gtt at 10mg/hr", "sbp 100-130 on levophed 0.05",
    "map >65 off pressors since 0400", "pedal pulses palpable, dopplerable pt bilat", "k 3.4 repleted with 40meq kcl po",
    "mag 1.7, 2g iv given", "trop trending down, ekg unchanged", "hemodynamics stable through the shift",
    "extremities warm, cap refill <3 sec", "1+ pitting edema to ankles bilat", "tele shows occasional pvcs",
    "heparin gtt per protocol, ptt therapeutic at 0200", "a-line dampened, flushed and re-zeroed",
    "cvp 8-10, svo2 68", "lasix 40mg iv with good response", "hr brady to 50s while sleeping, asymptomatic",
    "pericardial rub no longer heard", "swan removed, site clean dry intact", "echo shows ef 35%, moderate mr",
]
RESP = [
    "ls coarse upper, diminished bases", "on 4l nc sats 94-96%", "cpap 5 fio2 40% overnight, tolerating well",
    "suctioned for moderate thick tan sputum", "weaned to 35% fio2, peep 8", "cxr with bibasilar atelectasis",
    "abg 7.36/42/88 on current settings", "is encouraged q1h, pulls 750", "rr teens-20s unlabored",
    "trach care done, inner cannula changed", "extubated at 1000 to 50% face tent", "cough weak, nonproductive",
    "bronchoscopy planned for the morning", "chest tube to sucction, no air leak, serosang drainage",
    "rsbi 62 on sbt, passed", "nebs q4h atrovent and albuterol", "bipap at night, mask fit checked",
    "wheezes expiratory throughout, improved after neb", "vent settings ac 500 x 14 peep 5", "sats drop with turning, recover quickly",
]
GI = [
    "abd soft nontender, hypoactive bs", "tf at goal 60cc/hr via ogt, residuals <50", "npo after midnight for procedure",
    "lg brown stool, guaiac neg", "flexiseal in place, draining liquid stool", "tolerating clear liquids, advance as tol",
    "ngt to lcws with bilious output", "lft trending up, ruq ultrasound ordered", "protonix iv daily",
    "nausea x1, zofran with relief", "peg site clean, dressing changed", "abd distended, firm, kub done",
    "colace and senna held for loose stools", "blood sugars 140s-180s covered per ss", "insulin gtt titrated per protocol",
]
GU = [
    "foley draining clear yellow urine 40-80cc/hr", "uop marginal 20-30cc/hr, md aware", "bun/cr 28/1.6 stable",
    "voiding qs in urinal", "crrt running, net negative 100cc/hr", "urine cloudy, ua and culture sent",
    "bladder scan 350cc, straight cath for 400", "foley dc'd at 0600, due to void by 1400", "hd planned tomorrow via r ij quinton",
]
SKIN = [
    "skin intact, turned q2h", "coccyx reddened, blanchable, barrier cream applied", "stage 2 to sacrum, mepilex changed",
    "r groin site soft, no hematoma", "l antecubital iv infiltrated, removed and warm compress applied",
    "surgical incision approximated, staples intact", "braden 13, on specialty bed", "heels floated on pillows",
    "bruising to bilat forearms from sticks", "jp drain with 30cc serous output",
]
ID = [
    "tmax 38.4, blood cx x2 sent", "afebrile, wbc trending down", "vanc and zosyn continued, vanc trough at 0500",
    "contact precautions for mrsa", "c diff negative, isolation dc'd", "lactate 1.8 from 3.2",
]
SOCIAL = [
    "wife at bedside most of the day, updated on plan", "husband called for update, all questions answered",
    "daughter in to visit, aware of plan of care", "son states he will be in tomorrow", "family meeting held with team",
    "sister called x2, given update per pt request", "hcp is the patient's wife, consent obtained by phone",
    "husband states he is overwhelmed, sw consulted", "daughter given update at bedside", "pt's brother visited, tearful",
    "wife wants to get in touch with the attending", "family aware of dnr status", "niece is the main contact, number on chart",
    "son and daughter at bedside, supportive", "case management following for dispo", "spouse updated by phone this am",
    "pt lives alone, neighbor checks in daily", "grandson at bedside, will stay overnight", "chaplain visited at family request",
    "mother of pt called, very anxious", "father at bedside, asked about discharge timing", "friend visited briefly",
    "husband reports pt was confused at home for 2 days", "daughter reports poor po intake x1 week", "wife aware and agrees",
]
PLAN = [
    "cont to monitor", "wean pressors as tol", "oob to chair in am", "pt/ot to eval", "f/u am labs", "repeat lytes at 1600",
    "possible transfer to floor tomorrow", "keep k >4 and mg >2", "titrate o2 for sats >92%", "cont current abx",
    "am cxr ordered", "consult renal", "advance diet as tol", "dc foley in am", "hold tf at midnight", "recheck abg after vent change",
]
WEEKDAY = [
    "plan for extubation Monday if weaning continues", "ortho to see pt on Tuesday", "pt refused shower, will offer again Wednesday",
    "family meeting set for Thursday afternoon", "last bm Friday", "central line placed Saturday", "pt was eating well until Sunday",
    "DUE FOR PICC DRESSING CHANGE SAT", "WILL RECHECK LFTS MON", "LAST DOSE GIVEN TUES NIGHT", "dressing change due fri",
]
DRUGS = ("levophed vasopressin neo propofol fentanyl versed precedex dilaudid morphine heparin insulin lasix bumex "
         "cefepime zosyn vanco meropenem flagyl cipro levaquin bactrim protonix pepcid zofran reglan haldol seroquel "
         "ativan keppra dilantin amio dilt lopressor coreg lisinopril norvasc hydralazine labetalol nitro drip coumadin "
         "lovenox plavix asa lipitor synthroid solumedrol decadron prednisone albuterol atrovent combivent mucomyst "
         "kayexalate sevelamer calcium gluconate bicarb kcl neutraphos mag sulfate tpn lipids nepro jevity promote").split()
DEVICES = ("foley ogt ngt peg picc quinton swan a-line cvl rij lij trach ett flexiseal jp hemovac pleurx "
           "pacer icd lvad iabp impella ecmo bipap cpap hfnc venti scd teds kinair").split()
EPONYMS = [
    "hx of crohn's disease on humira", "Graves disease, on methimazole", "h/o Hodgkin lymphoma in remission",
    "Tinel sign positive at the wrist", "Phalen test negative", "Murphy's sign equivocal", "Homans sign negative bilat",
    "Kerley B lines on cxr", "Gleason 4+3 prostate ca, s/p prostatectomy", "Apgar 8 and 9", "GCS 15, NIHSS 0",
    "Colles fracture of the left wrist, splinted", "Barrett esophagus on surveillance", "Bell palsy resolving",
    "ligament of Treitz", "bleed distal to the ligament of Treitz", "Parkinson disease, on sinemet",
    "Alzheimer dementia, baseline oriented to self", "Cushing syndrome workup pending", "Addison disease on hydrocortisone",
    "Guillain-Barre syndrome, ivig day 3", "Raynaud phenomenon", "Wernicke encephalopathy ruled out, thiamine given",
    "Child-Pugh class B", "Killip class II", "Mallampati 3", "Breslow depth 1.2mm", "Hinchey II diverticulitis",
    "Salter-Harris II fracture", "Weber B ankle fracture", "Virchow node not palpable", "Trousseau sign negative",
    "Chvostek sign positive, calcium repleted", "Kussmaul respirations noted", "Cheyne-Stokes pattern while asleep",
    "Hashimoto thyroiditis on levothyroxine", "Sjogren syndrome", "Kawasaki disease as a child", "Wilms tumor in childhood",
    "Paget disease of bone", "Dupuytren contracture right hand", "Baker cyst on ultrasound", "Charcot foot, in cam boot",
    "Morbus Crohn, Erstdiagnose vor Jahren", "Morbus Bechterew bekannt", "Cushing-Syndrom ausgeschlossen",
    "Verdacht auf Morbus Parkinson", "Zustand nach Weber-B-Fraktur", "maladie de Horton sous corticoides",
    "syndrome de Cushing a eliminer", "signe de Babinski negatif", "maladie de Crohn connue",
    "síndrome de Cushing en estudio", "enfermedad de Parkinson avanzada", "signo de Murphy negativo",
    "enfermedad de Addison en tratamiento", "malattia di Crohn in remissione", "sindrome di Cushing esclusa",
    "segno di Lasègue positivo a destra", "morbo di Parkinson", "doença de Crohn em remissão", "síndrome de Cushing descartada",
    "sinal de Murphy negativo", "doença de Parkinson em seguimento", "escala de Glasgow 15", "classificação de Killip I",
]
FOREIGN = [
    "Paciente consciente y orientado, afebril. Tolera dieta oral. Se mantiene tratamiento antibiótico.",
    "Patient conscient, orienté, apyrétique. Bonne tolérance alimentaire. Poursuite de l'antibiothérapie.",
    "Patient wach und orientiert, fieberfrei. Kostaufbau gut vertragen. Antibiose wird fortgeführt.",
    "Paziente vigile e orientato, apiretico. Alimentazione ben tollerata. Prosegue terapia antibiotica.",
    "Doente consciente e orientado, apirético. Tolera dieta oral. Mantém antibioterapia.",
    "Control analítico mañana. Valorar retirada de sonda vesical.", "Kontrolle der Laborwerte morgen früh.",
    "Surveillance de la diurèse, bilan demain matin.", "Controllo ematochimico domani mattina.", "Reavaliar amanhã com análises.",
]
LATERALITY = ["L>R", "R>L", "L knee pain", "R hip", "L arm swelling", "R foot cool", "L ij", "R fem line", "L chest tube",
              "R wrist splint", "L eye ptosis", "R sided weakness", "L lower lobe", "R upper lobe"]
HEADERS = ["NPN 7P-7A", "NURSING PROGRESS NOTE", "MICU NPN", "CCU NURSING NOTE 0700-1900", "SICU NPN 7A-7P",
           "Nursing progress note", "Resp care note", "ICU transfer note", "Event note", "Sign-out", "PACU note",
           "npn 1900-0700", "neuro icu nursing", "Addendum", "CSRU nursing note"]
SYSTEMS = [("NEURO", NEURO), ("CV", CV), ("RESP", RESP), ("GI", GI), ("GU", GU), ("SKIN", SKIN), ("ID", ID),
           ("SOCIAL", SOCIAL), ("PLAN", PLAN)]


def typo(word):
    if len(word) < 6 or not word.isalpha():
        return word
    i = rng.randrange(1, len(word) - 2)
    kind = rng.randrange(4)
    if kind == 0:
        return word[:i] + word[i + 1] + word[i] + word[i + 2:]
    if kind == 1:
        return word[:i] + word[i + 1:]
    if kind == 2:
        return word[:i] + word[i] + word[i:]
    vowels = "aeiou"
    c = word[i]
    if c in vowels:
        return word[:i] + rng.choice([v for v in vowels if v != c]) + word[i + 1:]
    return word[:i] + word[i + 1] + word[i] + word[i + 2:]


def misspell(line, rate):
    return " ".join(typo(w) if rng.random() < rate else w for w in line.split(" "))


def extra():
    pick = rng.randrange(5)
    if pick == 0:
        verb = rng.choice(["continued", "held", "started", "dc'd", "increased", "weaned"])
        return rng.choice(DRUGS) + " " + verb
    if pick == 1:
        return f"{rng.choice(DEVICES)} {rng.choice(['in place', 'intact', 'removed', 'replaced', 'checked'])}"
    if pick == 2:
        return rng.choice(EPONYMS)
    if pick == 3:
        return rng.choice(LATERALITY) + " " + rng.choice(["noted", "unchanged", "improving", "per report", "on exam"])
    return rng.choice(WEEKDAY)


def note():
    style = rng.choice(["caps", "caps", "lower", "lower", "mixed", "signout", "foreign"])
    lines = [rng.choice(HEADERS)]
    if style == "signout":
        for k in range(rng.randrange(4, 9)):
            bed = f"bed {rng.randrange(1, 24)}"
            items = "; ".join(rng.choice(pool) for _, pool in rng.sample(SYSTEMS, 3))
            lines.append(f"{bed}: {items}; {extra()}")
    elif style == "foreign":
        for k in range(rng.randrange(3, 6)):
            lines.append(rng.choice(FOREIGN) + " " + rng.choice(EPONYMS[44:]) + ".")
    else:
        for name, pool in SYSTEMS:
            items = rng.sample(pool, min(len(pool), rng.randrange(2, 4)))
            if rng.random() < 0.5:
                items.append(extra())
            lines.append(f"{name}: " + ". ".join(items) + ".")
    text = "\n".join(lines)
    text = misspell(text, rng.choice([0.0, 0.02, 0.05, 0.08]))
    if style == "caps":
        text = text.upper()
    elif style == "lower":
        text = text.lower()
    elif style == "mixed":
        text = "\n".join(l[:1].upper() + l[1:] for l in text.split("\n"))
    return text


out, target = sys.argv[1], int(sys.argv[2]) * 1024 if len(sys.argv) > 2 else 320 * 1024
notes, size = [], 0
while size < target:
    n = note()
    notes.append(n)
    size += len(n.encode()) + 6
with open(out, "w", encoding="utf-8") as f:
    f.write("# Identifier-free clinical text written for the name detectors' evaluation; made by\n"
            "# scripts/eval/make-names-corpus.py. Notes are separated by a line holding only \"----\".\n")
    f.write("\n----\n".join(notes) + "\n")
print(len(notes), "notes,", size, "bytes")
