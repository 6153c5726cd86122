/*
 * Builds the tagger's fixed vocabulary of cue words, once, and hands out the same table ever
 * after. A word may stand in several lists: each call adds its bit to what the word already has,
 * so the order of the calls does not matter and a look-up returns all its roles together. The
 * table only says what a word can hint at; which role counts depends on the words around it and is
 * the caller's to decide. Entries must be lower case, single words, and spelled exactly as the
 * look-up will pass them.
 */
#include "Names/CueTable.h"

namespace veilbrook::nametagging {

const CueTable& cueTable()
{
    // A local static is initialised once even if several threads arrive together. The table is
    // const from then on, so they can share it without a lock, and the reference stays valid until
    // the program ends.
    static const CueTable table = [] {
        // The table has 2048 slots and may hold at most 1024 different words. Only an assertion
        // checks this, so release builds do not; a full table would leave the search for an
        // unknown word without an empty slot to stop at.
        CueTable t;
        // Both bits go to the whole list, so the stop in "Dr. Smith" does not end a sentence.
        // Words are entered without their stop. "sr" is also a suffix and "dr" also a street word:
        // "dr" ends up as 1 + 2048 + 262144 = 264193.
        t.add(title | abbreviation,
            { u"dr", u"mr", u"mrs", u"ms", u"miss", u"mx", u"prof", u"sr", u"sra", u"srta", u"rev", u"sir", u"dame",
                u"madam", u"mme", u"mlle", u"herr", u"frau", u"doctor", u"professor", u"mister", u"dra", u"fr", u"lady",
                u"lord", u"capt", u"sgt", u"col", u"gen", u"lt", u"hon", u"messrs" });
        // Several of these are ordinary words elsewhere: "do" is also a function word, and "st"
        // also an abbreviation and a street word. A particle alone is therefore weak evidence of a
        // name.
        t.add(particle,
            { u"van", u"von", u"de", u"der", u"den", u"del", u"della", u"dei", u"di", u"da", u"das", u"dos", u"do",
                u"du", u"la", u"le", u"ten", u"ter", u"bin", u"ibn", u"binti", u"al", u"el", u"zu", u"af", u"av", u"y",
                u"e", u"st" });
        // A hyphenated entry such as "pa-c" matches only if the caller passes the hyphenated form
        // as one word.
        t.add(nameSuffix,
            { u"jr", u"sr", u"ii", u"iii", u"iv", u"md", u"phd", u"dds", u"dmd", u"dvm", u"rn", u"np", u"esq", u"mbbs",
                u"frcp", u"facs", u"lpn", u"cnp", u"pa-c", u"rrt", u"crna", u"pharmd", u"lcsw", u"licsw", u"msw",
                u"cnm" });
        // Words that name a person's relation or role: the next word is a name whatever its letter case
        // ("son tom called", "WIFE MARGIT", "CHAPLAIN MORROW").
        t.add(relation,
            { u"son", u"daughter", u"wife", u"husband", u"mother", u"father", u"brother", u"sister", u"partner",
                u"friend", u"boyfriend", u"girlfriend", u"fiance", u"fianc\u00e9", u"fianc\u00e9e", u"nephew", u"niece",
                u"aunt", u"uncle", u"grandmother", u"grandfather", u"grandson", u"granddaughter", u"grandchild",
                u"cousin", u"mom", u"mum", u"dad", u"dtr", u"dau", u"spouse", u"stepson", u"stepdaughter",
                u"stepmother", u"stepfather", u"stepbrother", u"stepsister", u"half-brother", u"half-sister",
                u"ex-wife", u"ex-husband", u"ex-partner", u"ex-girlfriend", u"ex-boyfriend", u"son-in-law",
                u"daughter-in-law", u"mother-in-law", u"father-in-law", u"brother-in-law", u"sister-in-law",
                u"neighbor", u"neighbour", u"roommate", u"proxy", u"hcp", u"guardian", u"caregiver", u"chaplain",
                u"rabbi", u"pastor", u"priest", u"imam", u"reverend", u"deacon", u"cardiologist", u"surgeon",
                u"physician", u"oncologist", u"nephrologist", u"neurologist", u"pcp", u"intern", u"resident",
                u"attending", u"fellow", u"nurse", u"midwife", u"therapist", u"pharmacist", u"dietitian",
                u"interpreter", u"translator", u"counselor", u"counsellor" });
        // Adds the bit to words from other lists as well: "jr" has nameSuffix (4) and gets
        // abbreviation (2048), 2052 in all. "no" is here for "No. 5", though it is a function word
        // and a determiner too.
        t.add(abbreviation, { u"jr", u"st", u"mt", u"ft", u"no", u"vs", u"inc", u"ltd", u"co", u"corp", u"dept" });
        // The short company forms "inc", "ltd", "co", "corp" and "dept" are abbreviations too, so
        // a stop after them need not end the sentence. Everyday words such as "team", "office" or
        // "practice" are here as well, so the cue does not prove an organisation.
        t.add(orgWord,
            { u"inc", u"ltd", u"llc", u"llp", u"plc", u"corp", u"corporation", u"company", u"co", u"group", u"bank",
                u"hospital", u"hospitals", u"clinic", u"clinics", u"medical", u"center", u"centre", u"university",
                u"college", u"school", u"academy", u"institute", u"foundation", u"association", u"partners", u"labs",
                u"laboratory", u"laboratories", u"pharmacy", u"pharmaceuticals", u"pharma", u"health", u"healthcare",
                u"systems", u"technologies", u"technology", u"solutions", u"services", u"society", u"trust", u"agency",
                u"department", u"ministry", u"council", u"church", u"hotel", u"gmbh", u"ag", u"bv", u"nv", u"oy",
                u"kft", u"srl", u"sarl", u"holdings", u"industries", u"enterprises", u"associates", u"consulting",
                u"ventures", u"media", u"networks", u"software", u"analytics", u"insurance", u"motors", u"airlines",
                u"publishing", u"studios", u"restaurant", u"hospice", u"surgery", u"practice", u"infirmary",
                u"sanatorium", u"manor", u"rehab", u"dialysis", u"hosp", u"dept", u"office", u"museum", u"library",
                u"club", u"team", u"union", u"committee", u"commission", u"authority", u"board" });
        // These follow the name proper, as in "Orange County"; words that come before it are under
        // `direction`.
        t.add(placeWord,
            { u"county", u"city", u"lake", u"river", u"island", u"islands", u"valley", u"province", u"mountains",
                u"bay", u"heights", u"hills", u"springs", u"falls", u"harbor", u"harbour", u"village", u"town",
                u"township", u"district", u"region", u"state" });
        // The apostrophe is compared as a character, so "i'm" needs both the straight and the
        // curly form, and "im" covers text typed without one. "called" is also in verbAfter, since
        // "a man called Tom" and "Tom called" put the name on opposite sides.
        t.add(strongBefore, { u"named", u"called", u"dear", u"hi", u"hello", u"hey", u"i'm", u"i\u2019m", u"im" });
        // "intern" is a relation word as well, and "employee", "manager" and "owner" are also
        // labels, so these bits must be tested singly and not by comparing the whole value.
        t.add(employment,
            { u"works", u"worked", u"working", u"work", u"employed", u"employee", u"ceo", u"cfo", u"cto", u"coo",
                u"founder", u"owner", u"owns", u"president", u"director", u"manager", u"intern", u"interned",
                u"volunteers", u"volunteered", u"studies", u"studied", u"enrolled", u"retired" });
        // A log-in name is the person's own: "login jsmith", "username kokafor".
        t.add(strongBefore | labelWord, { u"login", u"logon", u"username", u"userid" });
        // Much of this repeats the relation list on purpose: the two bits are tested separately,
        // and a word entered only as a relation, such as "roommate", does not get this one. A new
        // relation word that should have both must be added to both lists.
        t.add(weakBefore,
            { u"with", u"by", u"to", u"told", u"asked", u"tell", u"ask", u"saw", u"met", u"visited", u"thank",
                u"thanks", u"son", u"daughter", u"wife", u"husband", u"mother", u"father", u"brother", u"sister",
                u"partner", u"friend", u"boyfriend", u"girlfriend", u"fiance", u"fianc\u00e9", u"fianc\u00e9e",
                u"nephew", u"niece", u"aunt", u"uncle", u"grandmother", u"grandfather", u"grandson", u"granddaughter",
                u"cousin", u"colleague", u"mom", u"mum", u"dad", u"spouse", u"patient", u"pt", u"son-in-law",
                u"daughter-in-law", u"mother-in-law", u"father-in-law", u"brother-in-law", u"sister-in-law", u"stepson",
                u"stepdaughter", u"stepmother", u"stepfather", u"grandchild", u"client", u"nurse", u"physician",
                u"surgeon", u"therapist", u"pcp", u"contact", u"guardian", u"caregiver", u"for", u"cc", u"attn",
                u"love", u"from", u"starring", u"featuring", u"under" });
        // Labels overlap with the words before a name: "wife" carries relation, weakBefore and
        // labelWord, 2097152 + 64 + 128 = 2097344. Whether it is a label, as in "Wife: Ana", has
        // to be read from the punctuation, which the table does not see.
        t.add(labelWord,
            { u"name", u"patient", u"pt", u"client", u"contact", u"author", u"signed", u"attn", u"attention",
                u"physician", u"provider", u"nurse", u"doctor", u"surgeon", u"resident", u"attending", u"therapist",
                u"guardian", u"parent", u"mother", u"father", u"spouse", u"wife", u"husband", u"son", u"daughter",
                u"brother", u"sister", u"by", u"to", u"from", u"cc", u"witness", u"informant", u"caregiver", u"pcp",
                u"referrer", u"clinician", u"dictated", u"recipient", u"sender", u"beneficiary", u"holder", u"customer",
                u"employee", u"manager", u"owner", u"user", u"member", u"applicant", u"insured", u"subscriber", u"kin",
                u"emergency", u"forename", u"surname", u"firstname", u"lastname" });
        // "from" also sits in weakBefore and labelWord, because "from Ana" and "from Leeds" look
        // alike; the cue alone cannot tell a person from a place.
        t.add(placePreposition,
            { u"in", u"at", u"near", u"into", u"toward", u"towards", u"outside", u"inside", u"around", u"across",
                u"visiting", u"of", u"from" });
        // Auxiliaries such as "is", "was" and "will" are function words too, so one look-up can
        // both end a name and mark an ordinary word.
        t.add(verbAfter,
            { u"said", u"says", u"told", u"asked", u"is", u"was", u"has", u"had", u"lives", u"lived", u"born", u"died",
                u"wrote", u"replied", u"reports", u"reported", u"states", u"stated", u"denies", u"denied", u"presented",
                u"presents", u"complains", u"thinks", u"went", u"came", u"arrived", u"left", u"began", u"called",
                u"shouted", u"agreed", u"explained", u"answered", u"smiled", u"laughed", u"cried", u"works", u"worked",
                u"will", u"would", u"can", u"could", u"did", u"does", u"who", u"were", u"are" });
        // A narrower choice from verbAfter: every word here is in that list too. Left out are
        // those that readily follow other openings, such as "is", "will" and "can". A verb added
        // here normally belongs in both.
        t.add(speechVerb,
            { u"said", u"says", u"told", u"asked", u"lives", u"lived", u"wrote", u"replied", u"reported", u"stated",
                u"denies", u"denied", u"presented", u"presents", u"complains", u"began", u"shouted", u"explained",
                u"answered", u"smiled", u"laughed", u"works", u"worked", u"arrived" });
        // Contractions are entered whole, with "c'mon" in both apostrophe forms. "may" is also a
        // calendar word, and "labs" also an organisation word.
        t.add(functionWord,
            { u"the", u"a", u"an", u"and", u"or", u"but", u"of", u"to", u"in", u"on", u"at", u"for", u"with", u"is",
                u"are", u"was", u"were", u"be", u"been", u"by", u"from", u"as", u"that", u"this", u"it", u"you", u"he",
                u"she", u"we", u"they", u"i", u"me", u"him", u"her", u"us", u"them", u"my", u"your", u"his", u"our",
                u"their", u"its", u"not", u"no", u"so", u"if", u"do", u"does", u"did", u"have", u"has", u"had", u"will",
                u"would", u"can", u"could", u"should", u"shall", u"may", u"might", u"must", u"what", u"when", u"where",
                u"who", u"why", u"how", u"which", u"there", u"here", u"about", u"into", u"over", u"under", u"after",
                u"before", u"than", u"then", u"also", u"just", u"all", u"any", u"some", u"more", u"most", u"very",
                u"both", u"each", u"either", u"neither", u"every", u"these", u"those", u"too", u"up", u"down", u"out",
                u"off", u"c'mon", u"c\u2019mon", u"y'all", u"ma'am", u"o'clock",
                // Clinical shorthand written with a capital at the start of a note's sentences.
                u"pt", u"pts", u"hx", u"dx", u"rx", u"tx", u"sx", u"fx", u"yo", u"prn", u"bid", u"tid", u"qid", u"po",
                u"npo", u"nkda", u"nka", u"wnl", u"sob", u"abd", u"ext", u"meds", u"labs", u"vitals", u"re", u"fyi",
                u"aka", u"etc" });
        // Notes capitalise their shorthand anywhere ("Pt Ana Ruiz, Pt seen in clinic"): in lower case it still
        // shows a cased sentence, capitalised it shows no title case.
        t.add(shorthand,
            { u"pt", u"pts", u"hx", u"dx", u"rx", u"tx", u"sx", u"fx", u"yo", u"prn", u"bid", u"tid", u"qid", u"po",
                u"npo", u"nkda", u"nka", u"wnl", u"sob", u"abd", u"ext", u"meds", u"labs", u"vitals", u"fyi", u"aka" });
        // Each verb form is listed, since nothing here reduces a word to its stem. "tell" and
        // "told" are in weakBefore too, while "tells" is only here.
        t.add(giveVerb,
            { u"give", u"gives", u"gave", u"given", u"giving", u"hand", u"hands", u"handed", u"send", u"sends", u"sent",
                u"show", u"shows", u"showed", u"shown", u"offer", u"offers", u"offered", u"lend", u"lends", u"lent",
                u"owe", u"owes", u"owed", u"bring", u"brings", u"brought", u"pass", u"passed", u"promise", u"promised",
                u"tell", u"tells", u"told", u"teach", u"taught", u"buy", u"bought", u"email", u"emailed", u"text",
                u"texted", u"mail", u"mailed" });
        // The table holds single words, so "goes by" is represented by "by" alone; the caller has
        // to look at the word before it. "by" is also a label, a function word and a weak cue.
        t.add(nickname, { u"aka", u"nicknamed", u"by", u"prefers" });
        // "&" matches only where the caller passes the sign as a word of its own. Like "and", it
        // is also in orgJoin, so a list of people and a firm's name can look the same here.
        t.add(conjunction, { u"and", u"or", u"&", u"und", u"et" });
        // All of these are function words as well; this bit singles out those that announce a
        // common noun.
        t.add(determiner,
            { u"the", u"a", u"an", u"this", u"that", u"these", u"those", u"my", u"your", u"his", u"her", u"our",
                u"their", u"its", u"every", u"each", u"some", u"any", u"no" });
        // The match is on spelling alone, so "march" and "sat" get the bit as verbs too. Both full
        // and short forms are listed, with variants such as "tue" and "tues".
        t.add(calendar,
            { u"january", u"february", u"march", u"april", u"may", u"june", u"july", u"august", u"september",
                u"october", u"november", u"december", u"jan", u"feb", u"mar", u"apr", u"jun", u"jul", u"aug", u"sep",
                u"sept", u"oct", u"nov", u"dec", u"monday", u"tuesday", u"wednesday", u"thursday", u"friday",
                u"saturday", u"sunday", u"mon", u"tue", u"tues", u"wed", u"thu", u"thur", u"thurs", u"fri", u"sat",
                u"sun" });
        // Two-word closings are covered through their parts: "Best regards" and "Yours truly" have
        // both words here. "thanks" and "love" are also weak cues, and "signed" is also a label.
        t.add(closing,
            { u"regards", u"sincerely", u"thanks", u"cheers", u"best", u"yours", u"signed", u"respectfully",
                u"cordially", u"love", u"truly" });
        // All three words are function words too, so a caller that ends a name at function words
        // must test this bit first to keep "Bank of Ireland" whole.
        t.add(orgJoin, { u"of", u"for", u"&", u"and" });
        // A word listed twice, as "european" is, does no harm, since setting the same bit again
        // changes nothing. "english-speaking" is the longest entry of the table, at 16 characters;
        // find() answers 0 for longer words without searching.
        t.add(demonym,
            { u"english", u"british", u"american", u"canadian", u"australian", u"irish", u"scottish", u"scots",
                u"welsh", u"french", u"german", u"dutch", u"spanish", u"italian", u"portuguese", u"polish", u"czech",
                u"slovak", u"hungarian", u"russian", u"ukrainian", u"greek", u"turkish", u"swedish", u"danish",
                u"norwegian", u"finnish", u"icelandic", u"chinese", u"japanese", u"korean", u"vietnamese", u"thai",
                u"indian", u"pakistani", u"african", u"european", u"asian", u"latin", u"hispanic", u"latino", u"latina",
                u"arab", u"arabic", u"jewish", u"muslim", u"christian", u"catholic", u"protestant", u"hindu",
                u"buddhist", u"mexican", u"brazilian", u"filipino", u"nigerian", u"somali", u"caucasian", u"european",
                u"austrian", u"swiss", u"belgian", u"romanian", u"bulgarian", u"serbian", u"croatian", u"albanian",
                u"persian", u"iranian", u"iraqi", u"afghan", u"egyptian", u"israeli", u"haitian", u"jamaican", u"cuban",
                u"colombian", u"peruvian", u"argentinian", u"chilean", u"maori", u"aboriginal", u"english-speaking",
                u"anglo" });
        // Compass words are listed joined and hyphenated because the two spellings are different
        // keys. "new", "old" and "greater" are here for names such as "New Haven".
        t.add(direction,
            { u"north", u"south", u"east", u"west", u"northern", u"southern", u"eastern", u"western", u"central",
                u"upper", u"lower", u"greater", u"new", u"old", u"north-east", u"north-west", u"south-east",
                u"south-west", u"northeast", u"northwest", u"southeast", u"southwest" });
        // Street words of several languages share the list, and some are common English words:
        // "close", "way", "place", "tie". "straße" and "strasse" are both needed, as lower-casing
        // does not turn one into the other.
        t.add(streetWord,
            { u"street", u"st", u"road", u"rd", u"avenue", u"ave", u"lane", u"ln", u"drive", u"dr", u"boulevard",
                u"blvd", u"terrace", u"square", u"highway", u"hwy", u"parkway", u"crescent", u"court", u"ct", u"close",
                u"way", u"place", u"pl", u"gasse", u"strasse", u"straße", u"rue", u"via", u"calle", u"avenida", u"rua",
                u"ul", u"ulica", u"vej", u"gade", u"katu", u"tie", u"straat", u"weg", u"plaza", u"piazza", u"viale",
                u"carrer", u"alley", u"row", u"mews" });
        return t;
    }();
    return table;
}

} // namespace veilbrook::nametagging
