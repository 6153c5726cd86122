#!/usr/bin/env python3
"""Builds the word lists of the languages other than English that the name
tagger and the language identifier know (VeilbrookKit/resources/languages/).

Usage: languages.py SOURCES OUT
SOURCES holds stopwords-iso/ (npm stopwords-iso), an-array-of-french-words/
(npm an-array-of-french-words), dict/spanish (Debian wspanish) and the
given-names and surname lists already written to OUT. OUT is
VeilbrookKit/resources. See OUT/languages/README.md for what each list is.
"""
import json, os, sys

src, out = sys.argv[1], sys.argv[2]
LANGUAGES = ['en', 'es', 'fr', 'de', 'it', 'pt']

def lines(path):
    with open(path, encoding='utf-8') as f:
        return [w.strip() for w in f if w.strip() and not w.startswith('#')]

given = {n.lower() for names in json.load(open(os.path.join(out, 'given-names.json'), encoding='utf-8')).values()
         for n in names}
surnames = set(lines(os.path.join(out, 'name-tagger', 'surnames.txt')))
places = set(lines(os.path.join(out, 'name-tagger', 'places.txt')))
stopwords = json.load(open(os.path.join(src, 'stopwords-iso', 'stopwords-iso.json'), encoding='utf-8'))

def words_only(ws):
    return {w.lower() for w in ws if any(c.isalpha() for c in w) and ' ' not in w}

# Spelling dictionaries under permissive terms: every lower-case word of the
# language, used only to tell which listed surnames and places are also
# ordinary words there.
dictionaries = {
    'es': {w.lower() for w in lines(os.path.join(src, 'dict', 'spanish'))},
    'fr': {w.lower() for w in json.load(open(os.path.join(src, 'an-array-of-french-words', 'index.json'),
                                              encoding='utf-8'))},
}

# Given names that are ordinary words of the language, hand-kept: written with
# a capital they are names only on further evidence (a title, a label, a
# surname next to them, a capital in the middle of a sentence).
ORDINARY_GIVEN = {
    'es': 'rosa pilar luz paz dolores mercedes soledad consuelo amparo esperanza victoria gloria blanca estrella '
          'aurora alba cruz reyes nieves milagros remedios rocío caridad piedad salud fe gracia socorro concepción '
          'asunción encarnación inmaculada dulce flor perla paloma sol mar cielo luna vida trinidad natividad '
          'ángeles modesto clemente justo fausto severo prudencia clara bella linda angustias montserrat '
          'primitivo feliciano amado bienvenido casimiro salvador ventura fortunato benigno celeste serena '
          'jesús santos ángel rey fidel',
    'fr': 'rose claire pierre blanche aimé aimée désiré désirée constant félicité prudence patience espérance aurore '
          'fleur violette marguerite capucine ambre perle étoile colombe reine victoire olive honoré fidèle ange '
          'céleste constance clément léger france joie grâce lys iris jade pervenche bénédicte',
    'de': 'rosa ernst frank heide klara kai will wolf frieder friede sieglinde',
    'it': 'rosa stella speranza fortunata assunta concetta immacolata pace fiore bianca marina angelo celeste '
          'serena vittoria gioia aurora alba chiara felice benedetto innocente sereno primo franco fedele bruno '
          'vita allegra amata gemma perla viola margherita letizia costante clemente santo salvatore bella '
          'grazia carmela fortunato',
    'pt': 'rosa luz paz graça glória fé esperança vitória aurora alegria amparo socorro conceição assunção dores '
          'branca clara estrela flor pérola céu mar vida soledade constança clemente jesus santos anjo rei '
          'fortunato bento serena celeste felicidade',
}
# Surnames and places that are ordinary words of the language, hand-kept for
# the languages without a spelling dictionary under permissive terms (and a few
# more for the others): body parts, colours, trades, seasons and the like.
ORDINARY_OTHER = {
    'es': 'calle campo casa mesa puerta plaza cabeza mano pie brazo pierna pecho espalda cuello boca ojo '
          'moreno blanco rubio calvo bueno delgado prieto nieto rico pastor guerra iglesias castillo torre '
          'sierra vega valle río lago monte campos ramos flores cano gallego serrano marín herrero vive',
    'fr': 'blanc noir brun roux petit grand legrand lebrun leroy roy marchand boucher boulanger meunier berger '
          'chevalier martin fontaine rivière bois lac mont pont vallée tête main pied bras jambe cou dos cœur '
          'poitrine ventre été hiver printemps automne',
    'de': 'hand herz kopf haus stein berg wald winter sommer frühling herbst lang klein groß gross kurz weiss '
          'weiß schwarz braun roth rot grün wolf fuchs vogel hahn engel koch bauer richter jung alt neu frei '
          'fromm kühn kaiser könig graf herzog bischof mann kind arm bein fuß fuss knie blut brust bauch rücken '
          'hals nase ohr auge mund zahn haut lunge leber niere magen darm blase rippe schulter hüfte becken '
          'hammer schmied fischer jäger hirt förster gärtner maurer zimmermann wagner sattler '
          'morgen abend nacht tag woche monat jahr zeit ende anfang mitte seite grund weg feld see dorf stadt '
          'land insel brunnen bach busch baum rose lilie falke adler bär löwe hase ochs fink meise',
    'it': 'testa costa collo braccio mano gamba piede petto cuore schiena ventre occhio bocca naso orecchio '
          'bianco nero rosso russo romano colombo ricci marino greco gallo conti fontana santoro leone longo '
          'gentile vitale serra villa conte ferro sala gatti mazza grasso farina monti amato carbone guerra '
          'riva neri negri porta piazza martello barba capo campo corso valle basso alto grande forte giusto '
          'santo fabbro sarto pastore medici ospedale inverno estate primavera autunno mare monte fiume lago '
          'toni soccorso pronto tono',
    'pt': 'costa rocha ramos campos cruz pinto fonte serra vieira ferreira ribeiro coelho carvalho dias '
          'nascimento leite moreira neves lobo franco bento barros matos guerra porto valente branco preto '
          'pereira oliveira machado correia cunha reis castro lima santos mata vale monte rio lago cabeça mão '
          'pé braço perna peito costas pescoço boca olho nariz coração inverno verão primavera outono nota alta '
          'baixa vive',
}

# The words of clinical and administrative forms, hand-kept: labels and
# headings that a short note may hold and nothing else ("Edad: 51 años.").
# They tell the language apart where function words are few, and are never
# names. Words that are English too are left out (see below).
FORM_WORDS = {
    'es': 'nombre apellidos apellido edad sexo varón mujer domicilio dirección localidad provincia población '
          'municipio país fecha nacimiento ingreso alta episodio médico médica paciente teléfono tfno tlf móvil '
          'nhc nass nºcol cp dni nie nif cip sip historia clínica informe servicio antecedentes exploración '
          'física juicio tratamiento diagnóstico motivo consulta evolución remitido remitida firmado correo '
          'electrónico años año meses días urgencias planta cama habitación datos asistenciales colegiado '
          'enfermera enfermero doña señor señora hija hijo esposa esposo ingresó acude refiere presenta contacto '
          'ciudad correspondencia',
    'fr': 'nom prénom née adresse ville tél téléphone portable médecin traitant dossier sécurité sociale naissance '
          'sexe âge entrée sortie antécédents examen clinique traitement courriel postal ans mois jours urgences '
          'chambre hospitalisation hospitalisé hospitalisée madame monsieur mme épouse fils fille docteur '
          'infirmière compte rendu consultation ipp rpps adressé adressée',
    'de': 'vorname nachname geburtsdatum geb anschrift wohnort telefon handy fallnummer versichertennummer '
          'patientin aufnahme entlassung diagnose anamnese befund befunde therapie station arzt ärztin hausarzt '
          'hausärztin plz straße alter geschlecht jahre jahren monate tage notaufnahme zimmer herr herrn frau '
          'ehefrau ehemann sohn tochter arztbrief oberarzt oberärztin krankenkasse versicherung geboren kontakt',
    'it': 'nome cognome nato nata nascita indirizzo residenza città comune telefono cellulare codice fiscale '
          'tessera sanitaria cartella clinica paziente ricovero ricoverato ricoverata dimissione dimesso dimessa '
          'diagnosi anamnesi esame obiettivo terapia medico curante età sesso cap anni mesi giorni pronto '
          'soccorso reparto letto signor signora sig dott dottoressa moglie marito figlio figlia lettera contatto',
    'pt': 'nome apelido apelidos nascimento morada endereço localidade telefone telemóvel celular utente processo '
          'doente paciente internamento internado internada alta diagnóstico antecedentes exame objetivo '
          'terapêutica médico médica idade sexo cep cpf anos meses dias urgência enfermaria cama senhor senhora '
          'sr sra esposa marido filho filha nota consulta contacto contato cidade bairro município concelho '
          'freguesia distrito correspondência',
}

# Abbreviations that forms write before a name ("Pat.: Müller", "Sig.ra
# Rossi", "CEP: 01310-100"): English words too, but in these languages labels
# and titles only, never names, so they stay although English has them.
FORM_ABBREVIATIONS = {'es': '', 'fr': '', 'de': 'pat', 'it': 'sig', 'pt': 'cep'}

os.makedirs(os.path.join(out, 'languages'), exist_ok=True)

def write(path, words, header):
    with open(path, 'w', encoding='utf-8') as f:
        f.write(header + '\n'.join(sorted(words)) + '\n')

english_words = set(lines(os.path.join(out, 'name-tagger', 'common-words.txt')))
# Abbreviations and units that the English stop-word list carries and notes in
# any language write ("mg", "st", "ml"): no sign of English.
NOT_ENGLISH = set('mg ml dl kg st nd rd th de la le el en un una des du di da per con sin'.split())

for lang in LANGUAGES:
    folder = os.path.join(out, 'languages', lang)
    os.makedirs(folder, exist_ok=True)
    stops = {w for w in words_only(stopwords[lang]) if len(w) >= 2}
    if lang == 'en':
        stops = (stops & english_words) - NOT_ENGLISH
    write(os.path.join(folder, 'stopwords.txt'), stops, '# Function words (stopwords-iso, MIT licence)\n')
    if lang == 'en':
        continue  # English words live in name-tagger/ already
    form = (set(FORM_WORDS[lang].split()) - english_words - stops) | set(FORM_ABBREVIATIONS[lang].split())
    write(os.path.join(folder, 'form-words.txt'), form,
          '# Words of clinical and administrative forms (hand-kept)\n')
    hand_given = {w.rstrip('?') for w in ORDINARY_GIVEN[lang].split()}
    hand_other = {w.rstrip('?') for w in ORDINARY_OTHER[lang].split() if not w.endswith('?')}
    ordinary = hand_given | hand_other | (stops & (given | surnames | places))
    if lang in dictionaries:
        # A surname or place that the dictionary lists as a word; given names
        # only from the hand-kept list, since dictionaries list many of them.
        ordinary |= (dictionaries[lang] & (surnames | places)) - (given - hand_given)
    write(os.path.join(folder, 'ordinary-names.txt'), ordinary,
          '# Listed names and places that are also ordinary words of the language\n')
