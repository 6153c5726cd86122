// The tagger on clinical notes: shorthand, drugs and devices are no names,
// names written in capitals or in lower case count only on evidence, and name
// runs neither reach into the sentence nor stop inside the name.
#include "Support/NameLexiconSupport.h"
#include "VeilbrookPlatform/LexiconNameTagger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veilbrook {
namespace {

std::vector<std::string> people(const char* text)
{
    static const LexiconNameTagger tagger(testing::shippedNameLexicon());
    const QString s = QString::fromUtf8(text);
    std::vector<std::string> out;
    for (const NameToken& token : tagger.tokens(s))
        if (token.tag == NameTag::personalName)
            out.push_back(s.mid(token.start, token.length).toStdString());
    return out;
}

struct Case {
    const char* text;
    std::vector<std::string> expected;
};

class ClinicalNames : public ::testing::TestWithParam<Case> { };

TEST_P(ClinicalNames, FindsExactlyThePeople)
{
    EXPECT_EQ(people(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(ShorthandIsNoName, ClinicalNames,
    ::testing::Values(Case { "NEURO: A+OX3, MAE, PERL. FOLLOWS COMMANDS.", {} },
        Case { "GU: FOLEY DRAINING CLEAR YELLOW URINE. ENDO: RISS.", {} },
        Case { "PULM: ABG 7.38/44/92 ON AC. MICU TEAM AWARE. ROS NEG.", {} },
        Case { "HYPOACTIVE BS. INTUBATED ON PROPOFOL. COMFORT CARE DISCUSSED.", {} },
        Case { "Neo gtt at 1.2, Levo weaned off. Lasix 40 mg iv given, Ativan prn.", {} },
        Case { "Hemodynamically stable. Conts on insulin gtt. Sats 97%. Trach care done.", {} },
        Case { "Started Vanco and Zosyn, Cipro dc'd. Carevue flowsheet reviewed.", {} },
        Case { "Blood cultures with E. coli. S. AUREUS IN SPUTUM.", {} },
        Case { "Patient: John Smith, DOB 03/14/1962", { "John Smith" } },
        Case { "son will call tomorrow, wife may visit", {} },
        // Sign-out shorthand, units, drugs, devices and products, in lower case, capitalised and in capitals.
        Case { "reg rhythm, occ PVCs, rad pulse 2+, bil BS coarse, lis clear, mic given", {} },
        Case { "MAINT ADEQ UOP. AFEB. PERLA. SPONT RESP, SUCT FOR LG AMTS.", {} },
        Case { "Con't to monitor overnoc. Refer to CareView flowsheet.", {} },
        Case { "new quinton cath placed. Nepro at 40cc/hr. Ceftaz started, Natrecor off.", {} },
        Case { "Holter 24 h: sinus rhythm, PVC burden 3%. CHA score 3; Holter showed AF.", {} },
        Case { "Meds: meclizine, tiotropium, nitrofurantoin, Jardiance, Ozempic, atenolol---lipitor", {} },
        Case { "Na 138 mmol/L, K 4.1 mmol/L. Troponin I peaked at 2.3", {} },
        // Procedures, feeds and charting words opening a sentence.
        Case { "Paracentesis done at bedside. Orthostatics neg. Refeeding labs ok. Heliox off, Peptamen at goal.", {} },
        // A title ending a line of findings ("functional MR.") names nothing on the next line.
        Case { "mild functional MR.\nTRICUSPID VALVE: mild TR", {} },
        // A single letter and a full stop before an ordinary word: a unit or a grade of assistance.
        Case { "Diuresed 1 L. Potassium repleted. Sup to sit mod A. Sitting balance fair.", {} }));

INSTANTIATE_TEST_SUITE_P(NamesOnEvidence, ClinicalNames,
    ::testing::Values(Case { "SOCIAL: WIFE MARGIT CALLED X2, UPDATED BY DR HALLORAN.", { "MARGIT", "HALLORAN" } },
        Case { "R. OKAFOR AWARE OF PLAN", { "R. OKAFOR" } },
        Case { "CHAPLAIN MORROW PAGED. SON PAVEL DROZDOV IS HCP.", { "MORROW", "PAVEL DROZDOV" } },
        Case { "son teodor called, updated on pt condition", { "teodor" } },
        Case { "daughter Ines in to visit", { "Ines" } },
        Case { "plan d/w dr. oduya, rev. whitlock in to see pt", { "oduya", "whitlock" } },
        Case { "resp care note: vent settings unchanged. k. lindqvist rrt", { "k. lindqvist" } },
        Case { "DR FOLEY AWARE. Kevin Foley called back.", { "FOLEY", "Kevin Foley" } },
        Case { "JOHN SMITH attended", { "JOHN SMITH" } }, Case { "john smith called", { "john smith" } },
        // Shorthand that is also a name stays a name on a cue: a title, a relation word, a listed surname after it.
        Case { "SON REG CALLED. DAUGHTER PERLA AT BEDSIDE.", { "REG", "PERLA" } },
        Case { "Reg Okafor called back about his mother.", { "Reg Okafor" } },
        Case { "Seen by Dr Quinton. Quinton Harris visited.", { "Quinton", "Quinton Harris" } },
        Case { "Seen by Dr Holter about the monitor.", { "Holter" } },
        Case { "spoke with Dr. Lis re: plan; wife Perla at bedside", { "Lis", "Perla" } },
        Case { "R. OKAFOR AWARE. J. Whitcombe paged.", { "R. OKAFOR", "J. Whitcombe" } },
        // A month or a two-letter word right after a relation word names the relative.
        Case { "WIFE MAY AT BEDSIDE. DTR JUNE UPDATED BY PHONE.", { "MAY", "JUNE" } },
        Case { "Daughter Jo in to visit; dau April to call back.", { "Jo", "April" } },
        Case { "son in to visit, wife at bedside, dtr may call in AM", {} },
        // A possessive eponym before a sign, test, manoeuvre or law names no one; a title or a given name does.
        Case { "Abd soft, Murphy's sign neg. Tinel's sign and Phalen's test pos on R.", {} },
        Case { "Seen by Dr Murphy. Kevin Murphy's test results back.", { "Murphy", "Kevin Murphy" } },
        // A greeting before an ordinary word greets no one by name; before a name it does.
        Case { "hello world", {} }, Case { "hey everyone, meds due at 2200", {} },
        Case { "hey there, hello tessa", { "tessa" } }));

INSTANTIATE_TEST_SUITE_P(SpansOfNames, ClinicalNames,
    ::testing::Values(Case { "Call Tessa Varnell at home.", { "Tessa Varnell" } },
        Case { "Grace Hopper said grace.", { "Grace Hopper" } },
        Case { "Seen with Dr. Pieter van der Berg today.", { "Pieter van der Berg" } },
        Case { "Mrs May Fletcher came in.", { "May Fletcher" } },
        Case { "Social: aware of plan. Son Pavel Drozdov can be reached.", { "Pavel Drozdov" } }));

} // namespace
} // namespace veilbrook
