// The library's detector list over names that look like something else: after shorthand a note capitalises
// anywhere, as ordinary words in chats, signatures and mail headers, with the surname in capitals as other
// languages write it, as a month, as a handle or a log-in name, as the employer of a relative. Beside them the
// same words in their ordinary use stay as they are.
#include "VeilbrookKit/RedactionPipeline.h"

#include <gtest/gtest.h>

#include <vector>

using namespace veilbrook;

namespace {

QString redacted(const char* text)
{
    // Built on the first call and then shared by all cases, so the detector list is set up once
    // per test program and not once per text.
    static const RedactionPipeline pipeline = RedactionPipeline::makeDefault({});
    return pipeline.run(QString::fromUtf8(text), OutputMode::redact).redactedText;
}

// Fragments are searched for in the whole output, replacement markers included. A hidden fragment
// must therefore occur nowhere in it, and a kept one may take in the start of a marker, as "Pt ["
// does.
struct Case {
    const char* text;
    std::vector<const char*> hidden; // no fragment left in clear
    std::vector<const char*> kept; // every fragment still there
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Case. With it a failing case is shown by its text instead of by the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.text;
}

class NamesLikeOtherWords : public ::testing::TestWithParam<Case> { };

TEST_P(NamesLikeOtherWords, NamesGoAndOrdinaryWordsStay)
{
    const Case& c = GetParam();
    const QString out = redacted(c.text);
    // An empty list skips its loop, so a case with nothing hidden tests only that ordinary words
    // stay. The checks do not stop at the first failure, and one run reports each fragment left in
    // clear.
    for (const char* fragment : c.hidden)
        EXPECT_FALSE(out.contains(QString::fromUtf8(fragment))) << fragment << " left in: " << out.toStdString();
    for (const char* fragment : c.kept)
        EXPECT_TRUE(out.contains(QString::fromUtf8(fragment))) << fragment << " lost in: " << out.toStdString();
}

// "Pt [" and ", Pt [" require a marker straight after the shorthand at both places, so neither the
// second mention nor the shorthand itself may be swallowed. In the other cases a later "Pt", "Hx"
// or "Dx" must not be drawn into the name before it.
INSTANTIATE_TEST_SUITE_P(RepeatedShorthand, NamesLikeOtherWords,
    ::testing::Values(Case { "Pt Maria Delgado, Pt Maria Delgado", { "Maria", "Delgado" }, { "Pt [", ", Pt [" } },
        Case { "Pt Maria Okafor SSN Pt", { "Maria", "Okafor" }, { "SSN Pt" } },
        Case { "0700 Pt Ilse Brandvold alert, Pt c/o nausea. Hx CHF, Dx pending.", { "Ilse", "Brandvold" },
            { "alert, Pt c/o nausea. Hx CHF, Dx pending." } }));

// The same words appear on both sides: "Grace:" opening a chat line is hidden, "Grace period"
// stays; "Will Price" in a mail header is hidden, "Will call about the price list" stays. The kept
// fragment of the rose garden case stops before "May 2021", so the case leaves open what happens
// to the date.
INSTANTIATE_TEST_SUITE_P(OrdinaryWords, NamesLikeOtherWords,
    ::testing::Values(Case { "Grace: can you cover bed 4?", { "Grace" }, { "can you cover bed 4?" } },
        Case { "Sure, I'll swap with you.\n\u2014Grace", { "Grace" }, { "Sure, I'll swap with you." } },
        Case { "ok see you at 7\n-- Hunter Price", { "Hunter", "Price" }, { "ok see you at 7" } },
        Case { "Thanks,\nHunter", { "Hunter" }, { "Thanks," } }, Case { "SUMMERS, Bill", { "SUMMERS", "Bill" }, {} },
        Case { "Reply-To: Faith Ortiz <f.ortiz@example.org>", { "Faith", "Ortiz" }, { "Reply-To:" } },
        Case { "From: Will Price <w.price@example.org>\nTo: Rose Hunter\nCc: Destiny Marsh",
            { "Will", "Price", "Rose", "Hunter", "Destiny", "Marsh" }, { "From:", "To:", "Cc:" } },
        Case { "Dan May has a bank account.", { "Dan", "May" }, { "has a bank account." } },
        // Ordinary uses stay.
        Case { "Will call about the price list; hope to see the rose garden in May 2021.", {},
            { "Will call about the price list; hope to see the rose garden in" } },
        Case { "Grace period ends today. Mark the chart and bill the insurer.", {},
            { "Grace period ends today. Mark the chart and bill the insurer." } },
        Case { "\u2014 Hope to see you all at the party", {}, { "Hope to see you all at the party" } }));

// The surname comes last in "Camille LEFÈVRE" and first in "ORTEGA, JAVIER", with and without a
// comma, so neither order nor punctuation can be relied on. Ages, the year 2019 and "JR" are in
// neither list, and these cases say nothing about them.
INSTANTIATE_TEST_SUITE_P(Capitals, NamesLikeOtherWords,
    ::testing::Values(Case { "Mme Camille LEFÈVRE est suivie depuis 2019 pour une HTA.", { "Camille", "LEFÈVRE" },
                          { "est suivie depuis", "pour une HTA." } },
        Case { "ORTEGA, JAVIER, 54 años, acude a urgencias por disnea.", { "ORTEGA", "JAVIER" },
            { "acude a urgencias por disnea." } },
        Case { "Doente ANA BEATRIZ RODRIGUES, 40 anos, internada por pneumonia.", { "ANA", "BEATRIZ", "RODRIGUES" },
            { "internada por pneumonia." } },
        Case { "Patientin Weißenberger, Sabine, stationäre Aufnahme wegen Pneumonie.", { "Weißenberger", "Sabine" },
            { "stationäre Aufnahme wegen Pneumonie." } },
        Case { "Paziente COLOMBO CHIARA, ricoverata per scompenso cardiaco.", { "COLOMBO", "CHIARA" },
            { "ricoverata per scompenso cardiaco." } },
        Case { "Pt GRACE BISHOP JR admitted overnight.", { "GRACE", "BISHOP" }, { "admitted overnight." } }));

// A chemical formula is written like a name with capitals inside; cells of a row are names each.
INSTANTIATE_TEST_SUITE_P(FormulasAndCells, NamesLikeOtherWords,
    ::testing::Values(Case { "Transducer: AgAgCl electrode", {}, { "AgAgCl electrode" } },
        Case { "NaCl 0.9% at 75 ml/h, KCl 20 mEq PO, AgCl cup electrodes", {},
            { "NaCl 0.9% at 75 ml/h, KCl 20 mEq PO, AgCl cup electrodes" } },
        Case { "Dr McCoy reviewed the AgAgCl electrode placement.", { "McCoy" }, { "AgAgCl electrode placement." } },
        Case { "Pt NICK BONNER, son BOB at bedside", { "NICK", "BONNER", "BOB" }, { "at bedside" } },
        Case { "Patient: Rosalind Quennell\nRosalind\tFollow up in two weeks.", { "Rosalind", "Quennell" },
            { "Follow up in two weeks." } },
        Case { "Surname\tGiven\tAge\nQuennell\tRosalind\t61", { "Quennell", "Rosalind" }, { "\t61" } }));

// "login" alone must not hide the word after it: "jsmith" goes, but "failed" in the next case
// stays. For the employer, " at " and "as a driver." on either side must survive, so the covered
// span can be no wider than the name.
INSTANTIATE_TEST_SUITE_P(HandlesAndEmployers, NamesLikeOtherWords,
    ::testing::Values(Case { "@mdelgado can you check bed 4", { "mdelgado" }, { "can you check bed 4" } },
        Case { "portal login jsmith failed twice", { "jsmith" }, { "portal login", "failed twice" } },
        Case { "login failed twice, portal reset", {}, { "login failed twice, portal reset" } },
        Case { "His wife works at Brightline Logistics as a driver.", { "Brightline", "Logistics" },
            { " at ", "as a driver." } }));

} // namespace
