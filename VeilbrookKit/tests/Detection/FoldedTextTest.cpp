#include "Detection/FoldedText.h"

#include "Support/DetectorSupport.h"
#include "VeilbrookKit/DetectionEngine.h"
#include "VeilbrookKit/RedactionPipeline.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace veilbrook;
using namespace veilbrook::testing;
using namespace std::literals;

namespace {

QString text(std::u16string_view units)
{
    // Every unit as written: a leading byte-order mark is kept.
    return QString(reinterpret_cast<const QChar*>(units.data()), qsizetype(units.size()));
}

std::string shown(const QString& s)
{
    std::string out;
    for (const QChar c : s) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
            out += char(c.unicode());
        else
            out += "<" + QString::number(c.unicode(), 16).toStdString() + ">";
    }
    return out;
}

} // namespace

TEST(FoldedText, TextWithNothingToFoldIsReadAsItIs)
{
    for (const char16_t* plain : { u"", u"Pt seen 3/4, SSN 219-09-9999.\n", u"Zo\u00eb Brontë, caf\u00e9 \u20ac5",
             u"\u5f20\u4f1f\u3001\u5e73\u5b89", u"\u041c\u0430\u0440\u0438\u044f \U0001F600 \U0001F44D\U0001F3FD",
             u"tab\there\r\nand\u2028line", u"\U0001D400 e\u0301" })
        EXPECT_FALSE(FoldedText::of(text(plain)).has_value()) << shown(text(plain));
}

TEST(FoldedText, ReadsTheTextAsAScreenShowsIt)
{
    struct Case {
        std::u16string_view text;
        std::u16string_view folded;
    };
    const Case cases[] = {
        // Characters that draw nothing are dropped, a run of them at once.
        { u"219\u200B-09-9999", u"219-09-9999" },
        { u"219-0\u00009-9999"sv, u"219-09-9999" },
        { u"2\u2060\u206019-09\u00AD-99\uFEFF99", u"219-09-9999" },
        { u"Mar\u200Cia Del\u200Dgado", u"Maria Delgado" },
        { u"\u202E555\u202C-\u2066123\u2069-\u200E4567\u200F", u"555-123-4567" },
        { u"a\u2061\u2062\u2063\u2064b\u061Cc\u180Ed", u"abcd" },
        { u"Zo\U000E0041\U000E007F\u00eb", u"Zo\u00eb" },
        // Between a lower-case and an upper-case letter they stand for the
        // word break they hide.
        { u"Maria\u200BDelgado", u"Maria Delgado" },
        { u"Maria\u0000\u0000Delgado"sv, u"Maria Delgado" },
        { u"maria\u200b\uff24elgado", u"maria Delgado" },
        { u"DEL\u200BGADO Del\u200Bgado", u"DELGADO Delgado" },
        // Spaces of every width are ASCII spaces.
        { u"(555)\u2009123\u202F4567 \u00A0x\u3000y\u2000\u200Az\u205F.\u1680", u"(555) 123 4567  x y  z . " },
        // Fullwidth forms are ASCII, save the delimiters of fields.
        { u"MRN\uff1a\uff10\uff14\uff11\uff12\uff13\uff14\uff15\uff16", u"MRN:04123456" },
        { u"maria.delgado64\uff20example\uff0ecom", u"maria.delgado64@example.com" },
        { u"\uff02\uff07\uff0c\uff1b\uff5c\uff3c\uff3b\uff3d\uff5b\uff5d\uff01\uff5e",
            u"\uff02\uff07\uff0c\uff1b\uff5c\uff3c\uff3b\uff3d\uff5b\uff5d!~" },
        // Characters outside the plane of most text keep their two units.
        { u"\U0001F600 219\u200B-09 \U0001F468\u200D\U0001F469", u"\U0001F600 219-09 \U0001F468\U0001F469" },
    };
    for (const Case& c : cases) {
        const auto folded = FoldedText::of(text(c.text));
        ASSERT_TRUE(folded.has_value()) << shown(text(c.text));
        EXPECT_EQ(shown(folded->text()), shown(text(c.folded))) << shown(text(c.text));
    }
}

// A character to fold is found wherever it stands among units that never
// fold: plain ASCII, C1 controls (the last before a no-break space) and
// letters beyond ASCII, on either side of every edge of the blocks the text
// is looked through in.
TEST(FoldedText, FindsWhatFoldsAtEveryPlaceAmongUnitsThatDoNot)
{
    const std::u16string_view filler = u"bc\u00e9\u4e2d\u009f~xyz\u00fcq\u0080!j";
    struct Fold {
        char16_t unit;
        std::u16string_view as;
    };
    const Fold folds[]
        = { { u'\u00A0', u" " }, { u'\uFF11', u"1" }, { u'\u200B', u"" }, { u'\0', u"" }, { u'\u2011', u"-" } };
    std::u16string plain;
    for (int k = 0; k < 3; ++k)
        plain += filler;
    EXPECT_FALSE(FoldedText::of(text(plain)).has_value());
    for (const Fold& fold : folds)
        for (std::size_t at = 0; at < plain.size(); ++at) {
            std::u16string written = plain;
            written[at] = fold.unit;
            std::u16string expected = plain;
            expected.replace(at, 1, fold.as);
            const auto folded = FoldedText::of(text(written));
            ASSERT_TRUE(folded.has_value()) << shown(text(written));
            EXPECT_EQ(shown(folded->text()), shown(text(expected))) << shown(text(written));
        }
}

TEST(FoldedText, RangesGoBackToTheTextWidenedOverInvisibleCharacters)
{
    struct Case {
        std::u16string_view text;
        TextRange folded;
        TextRange original;
    };
    const Case cases[] = {
        // Inside a finding, and against either of its ends.
        { u"SSN 219\u200B-09-9999.", { 4, 15 }, { 4, 16 } },
        { u"SSN 219-09-9999\u200B\u2060.", { 4, 15 }, { 4, 17 } },
        { u"SSN \u00AD\u00AD219-09-9999.", { 4, 15 }, { 4, 17 } },
        { u"SSN 219-09-9999\u0000"sv, { 4, 15 }, { 4, 16 } },
        // Findings away from the dropped characters keep their places, moved
        // by what was dropped before them.
        { u"a\u200Bb SSN 219-09-9999 c\u200Bd", { 7, 18 }, { 8, 19 } },
        { u"a\u200Bb SSN 219-09-9999 c\u200Bd", { 0, 1 }, { 0, 2 } },
        // A space read for a run counts as the run.
        { u"Maria\u200B\u200BDelgado", { 0, 13 }, { 0, 14 } },
        { u"Maria\u200B\u200BDelgado", { 0, 5 }, { 0, 7 } },
        { u"Maria\u200B\u200BDelgado", { 6, 13 }, { 5, 14 } },
        // A dropped character at the very start joins nothing: a byte-order
        // mark before the first word stays outside it.
        { u"\uFEFFMaria Delgado", { 0, 5 }, { 1, 6 } },
        // Offsets after a character of two units, and after a joined emoji
        // sequence whose joiners are dropped.
        { u"\U0001F600 219\u200B-09-9999", { 3, 14 }, { 3, 15 } },
        { u"\U0001F468\u200D\U0001F469\u200D\U0001F467 Maria", { 7, 12 }, { 9, 14 } },
        // Spaces and fullwidth forms are read one for one.
        { u"tel 555\u2009123\u20094567", { 4, 16 }, { 4, 16 } },
        // An empty range stays empty.
        { u"a\u200Bb", { 1, 1 }, { 2, 2 } },
    };
    for (const Case& c : cases) {
        const auto folded = FoldedText::of(text(c.text));
        ASSERT_TRUE(folded.has_value()) << shown(text(c.text));
        EXPECT_EQ(folded->original(c.folded), c.original)
            << shown(text(c.text)) << " [" << c.folded.start << ", " << c.folded.end << ")";
    }
}

// Ranges carried back one after another, each from where the last stood, go where each goes alone: in the order
// of the text, against it, and leaping about, over a text with dropped runs of every kind close together and apart.
TEST(FoldedText, RangesCarriedBackInTurnGoWhereEachGoesAlone)
{
    QString written = text(u"\uFEFFpt OKAFOR, Ngozi\u200B\u200B(dob 03/1\u00AD4/1961) &#52;12-77-0356 seen by "
                           u"dr Lindqvist\u2060 \U0001F468\u200D\U0001F469 MRN         61830257\n");
    for (int k = 0; k < 40; ++k)
        written += text(u"call back 555\u200B0143 x") + QString::number(k) + text(u"\u00AD\u200D ok\n");
    const auto folded = FoldedText::of(written);
    ASSERT_TRUE(folded.has_value());
    const qsizetype n = folded->text().size();
    std::vector<TextRange> ranges;
    for (qsizetype start = 0; start <= n; ++start)
        for (const qsizetype length : { 0, 1, 2, 5, 13 })
            if (start + length <= n)
                ranges.push_back({ start, start + length });
    ranges.push_back({ -1, 3 }); // told as they are
    ranges.push_back({ 5, 2 });
    std::vector<TextRange> backwards(ranges.rbegin(), ranges.rend());
    std::vector<TextRange> leaping;
    for (std::size_t k = 0; k < ranges.size(); ++k)
        leaping.push_back(ranges[(k * 7919) % ranges.size()]);
    for (const auto* order : { &ranges, &backwards, &leaping }) {
        FoldedText::Hint hint;
        for (const TextRange& r : *order)
            ASSERT_EQ(folded->original(r, hint), folded->original(r)) << "[" << r.start << ", " << r.end << ")";
    }
}

// The engine hands every detector the folded text and carries its findings
// back to the text as written; a finding keeps the value read.
TEST(FoldedText, TheEngineReadsTheFoldedTextAndReportsTheWrittenOne)
{
    const auto ssn = std::make_shared<ScriptedDetector>([](const DetectionInput& input, std::stop_token) {
        std::vector<DetectedEntity> out;
        const QString& read = *input.textValue();
        static const QRegularExpression pattern(QStringLiteral("\\d{3}-\\d{2}-\\d{4}"));
        for (auto it = pattern.globalMatch(read); it.hasNext();) {
            const auto m = it.next();
            out.push_back(finding(read, m.capturedStart(), m.capturedEnd(), 0.9, EntityType::Kind::ssn));
        }
        return out;
    });
    const QString written = text(u"\U0001F468\u200D\U0001F469 SSN 219\u200B-09-99\u00AD99 and 219-09-9999, "
                                 u"\u200Bok");
    const DetectionEngine engine({ ssn });
    const auto found = engine.detect(DetectionInput::text(written));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].locus.range(), (TextRange { 10, 23 }));
    EXPECT_EQ(found[0].value, QStringLiteral("219-09-9999"));
    EXPECT_EQ(found[1].locus.range(), (TextRange { 28, 39 }));
    EXPECT_EQ(found[1].value, QStringLiteral("219-09-9999"));

    // Positions that leave the engine count the clusters of the written
    // text: the joined family is one.
    const HeldFindings held = engine.detectHeld(written);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].range(), (TextRange { 10, 23 }));
    const auto offsets = held.index().offsets(held[0].range());
    ASSERT_TRUE(offsets.has_value());
    EXPECT_EQ(offsets->start, 6);
    EXPECT_EQ(offsets->length, 13);
}

// Over a folded text, every finding is carried back to the written text in
// place, whatever it carries: its own value (kept as the detector gave it),
// a value that is just the text it read (in the written text or not), a
// token label, a flag (off unless switched on) and a switched-off state.
TEST(FoldedText, FindingsKeepWhatTheyCarryWhenCarriedBackToTheWrittenText)
{
    const QString written = text(u"Ann\u200B Lee met Bo Kay at 219-09-9999 \uff10\uff11\uff12 end");
    const auto scripted = std::make_shared<ScriptedDetector>([](const DetectionInput& input, std::stop_token) {
        const QString& read = *input.textValue(); // "Ann Lee met Bo Kay at 219-09-9999 012 end"
        const auto at = [&](const char* what) { return read.indexOf(QLatin1String(what)); };
        std::vector<DetectedEntity> out;
        out.push_back(finding(read, at("Ann"), at("Ann") + 7)); // the text read, not as written
        out.push_back(DetectedEntity(QUuid::createUuid(), EntityType::Kind::name, QStringLiteral("Mr Bo Kay"), 0.8,
            DetectionSource::regex, Locus::text({ at("Bo"), at("Bo") + 6 }), QStringLiteral("GUEST"),
            Disposition::redact, false));
        out.push_back(finding(read, at("219"), at("219") + 11, 0.9, EntityType::Kind::ssn, Disposition::flag));
        out.push_back(finding(read, at("012"), at("012") + 3, 0.7, EntityType::Kind::mrn));
        out.push_back(finding(read, at("met"), at("met") + 3, 0.6)); // the text read, as written
        return out;
    });
    const DetectionEngine engine({ scripted });
    const auto found = engine.detect(DetectionInput::text(written));
    ASSERT_EQ(found.size(), 5u);
    const struct {
        TextRange range;
        QString value;
        std::optional<QString> label;
        bool enabled;
        Disposition disposition;
    } expected[] = {
        { { 0, 8 }, QStringLiteral("Ann Lee"), std::nullopt, true, Disposition::redact },
        { { 9, 12 }, QStringLiteral("met"), std::nullopt, true, Disposition::redact },
        { { 13, 19 }, QStringLiteral("Mr Bo Kay"), QStringLiteral("GUEST"), false, Disposition::redact },
        { { 23, 34 }, QStringLiteral("219-09-9999"), std::nullopt, false, Disposition::flag },
        { { 35, 38 }, QStringLiteral("012"), std::nullopt, true, Disposition::redact },
    };
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(found[i].locus.range(), expected[i].range);
        EXPECT_EQ(found[i].value, expected[i].value);
        EXPECT_EQ(found[i].tokenLabel, expected[i].label);
        EXPECT_EQ(found[i].isEnabled, expected[i].enabled);
        EXPECT_EQ(found[i].disposition, expected[i].disposition);
    }
}

// Through the library's detectors: an identifier with invisible characters
// in it, or written in other widths, is covered whole, and the characters
// around it are kept as written.
TEST(FoldedText, HiddenIdentifiersAreRedactedWhole)
{
    static const RedactionPipeline pipeline = RedactionPipeline::makeDefault({});
    struct Case {
        std::u16string_view text;
        std::u16string_view redacted;
    };
    const Case cases[] = {
        { u"SSN 219\u200B-09-9999\n", u"SSN [SSN_1]\n" },
        { u"SSN 219-09\u0000-9999\n"sv, u"SSN [SSN_1]\n" },
        { u"SSN 2\u206019-09-99\uFEFF99, ssn 219-0\u00AD9-9999\n", u"SSN [SSN_1], ssn [SSN_1]\n" },
        { u"Call 617\u2009555\u20090142 or (617)\u202F555-0142 or 617\u00A0555\u00A00142.",
            u"Call [PHONE_1] or [PHONE_2] or [PHONE_1]." },
        { u"MRN: \uff10\uff10\uff14\uff11\uff12\uff13\uff14\uff15", u"MRN: [MRN_1]" },
        { u"mail maria.delgado64\uff20example.com today", u"mail [EMAIL_1] today" },
        // Kept as written: invisible and other characters away from findings.
        { u"no\u200Bthing here\u00A0at all \U0001F468\u200D\U0001F469\uFE0F \uff08\u7b2c\u4e00\uff09",
            u"no\u200Bthing here\u00A0at all \U0001F468\u200D\U0001F469\uFE0F \uff08\u7b2c\u4e00\uff09" },
    };
    for (const Case& c : cases) {
        const QString out = pipeline.run(text(c.text), OutputMode::redact).redactedText;
        EXPECT_EQ(shown(out), shown(text(c.redacted))) << shown(text(c.text));
    }
}

TEST(FoldedText, ReadsHostileSpellingsOfNumbersAndAddresses)
{
    struct Case {
        std::u16string_view text;
        std::u16string_view folded;
    };
    const Case cases[] = {
        // Dashes a word processor puts, the minus sign, the non-breaking hyphen.
        { u"412\u201377\u20140356 and 412\u221277\u20110356", u"412-77-0356 and 412-77-0356" },
        // Digits in their compatibility forms and other scripts, and marks on digits.
        { u"MRN \u2076\u00b9\u2078\u00b3\u2080\u2082\u2085\u2087", u"MRN 61830257" },
        { u"\u2460\u2461\u2462 \U0001D7D1\U0001D7D2 \u0664\u0661\u0662", u"123 34 412" },
        { u"4\u03031\u03322\u20dd-77", u"412-77" },
        // Character references of a page's source.
        { u"&#52;12-77-0356 &#x34;12 &ndash; a&amp;b &#60;x&#62; &quot;",
            u"412-77-0356 412 - a&amp;b &#60;x&#62; &quot;" },
        // A number broken at a line end after a hyphen.
        { u"ss 412-77-\n0356 and (202) 555- \r\n  0147", u"ss 412-77-0356 and (202) 555-0147" },
        { u"list -\n1 item", u"list -\n1 item" },
        // A run of spaces between a label and its value is read as one.
        { u"MRN         61830257 and Name:    Ada", u"MRN 61830257 and Name:    Ada" },
        { u"Member ID      XQJ904417722", u"Member ID XQJ904417722" },
        // An "@" encoded in a URL.
        { u"?email=mq47%40example.com&x=%40", u"?email=mq47@example.com&x=%40" },
        { u"a\t\tb  c", u"a\t\tb  c" },
        // A labelled number spelled out digit by digit.
        { u"SSN: 4 1 2 7 7 0 3 5 6.", u"SSN: 412770356." },
        { u"scores 1 2 3 4 5 6", u"scores 1 2 3 4 5 6" },
        // Its groups joined by a hyphen between blanks; a hyphen alone in a list stays.
        { u"ssn 5 0 9 - 4 4 - 1 8 2 7 ok", u"ssn 509-44-1827 ok" },
        { u"scores 1 - 2 - 3", u"scores 1 - 2 - 3" },
        // E-mail written out.
        { u"mail jane dot roe at example dot org now", u"mail jane.roe@example.org now" },
        { u"jane.roe [at] example [dot] org", u"jane.roe@example.org" },
        { u"j_roe(at)mail.example.com.", u"j_roe@mail.example.com." },
        { u"seen at home dot today", u"seen at home dot today" },
        // The words in any case; a letter beyond ASCII in their place makes another word.
        { u"T.OKORO At POST (Dot) EXAMPLE dOT NET", u"T.OKORO@POST.EXAMPLE.NET" },
        { u"mail jane dot roe ât example dot org", u"mail jane dot roe ât example dot org" },
        { u"mail jane dot roe aT example dot org", u"mail jane.roe@example.org" },
        // Only a single space after the word is read with it.
        { u"jane.roe at\texample.org, jane.roe at  example.org",
            u"jane.roe at\texample.org, jane.roe at  example.org" },
        // The signs themselves set apart by blanks.
        { u"mail t.okoro . lab @ post . example . net now", u"mail t.okoro.lab@post.example.net now" },
        { u"5 @ 3 . the end", u"5 @ 3 . the end" },
        { u"arrived at home. Stable", u"arrived at home. Stable" },
    };
    for (const Case& c : cases) {
        const auto folded = FoldedText::of(text(c.text));
        const QString read = folded ? folded->text() : text(c.text);
        EXPECT_EQ(shown(read), shown(text(c.folded))) << shown(text(c.text));
    }
}

// Letters are passed over in blocks: what is read otherwise is found right
// after a run of letters of any length, so at every place of a block, and
// where the text ends before a block would.
TEST(FoldedText, FindsWhatIsReadOtherwiseAfterRunsOfLettersOfEveryLength)
{
    const std::u16string_view letters = u"QwErTyUiOpAsDfGhJkLzXcVbNm";
    struct Case {
        std::u16string_view after; // what follows the letters
        std::u16string_view folded;
    };
    const Case cases[] = {
        { u"%40examplemail.org", u"@examplemail.org" },
        { u"&#52;12-77-0356", u"412-77-0356" },
        { u"&#x34;", u"4" },
        { u"\u200B", u"" },
        { u"\u00e9\u200Bx", u"\u00e9x" },
        { u"  \n 0356", u"  \n 0356" },
    };
    for (const Case& c : cases)
        for (std::size_t length = 1; length <= letters.size(); ++length) {
            const std::u16string written = std::u16string(letters.substr(0, length)) + std::u16string(c.after);
            const std::u16string expected = std::u16string(letters.substr(0, length)) + std::u16string(c.folded);
            const auto folded = FoldedText::of(text(written));
            const QString read = folded ? folded->text() : text(written);
            EXPECT_EQ(shown(read), shown(text(expected))) << shown(text(written));
        }
}

TEST(FoldedText, HostileSpellingsAreRedactedWholeAndKeptAsWritten)
{
    static const RedactionPipeline pipeline = RedactionPipeline::makeDefault({});
    struct Case {
        std::u16string_view text;
        std::u16string_view redacted;
    };
    const Case cases[] = {
        { u"SSN 412\u201377\u20130356 on file", u"SSN [SSN_1] on file" },
        { u"SSN &#52;12-77-0356 on file", u"SSN [SSN_1] on file" },
        { u"SSN 412-77-\n0356 on file", u"SSN [SSN_1] on file" },
        { u"SSN: 4 1 2 7 7 0 3 5 6 on file", u"SSN: [SSN_1] on file" },
        { u"write to jane.roe [at] example [dot] org today", u"write to [EMAIL_1] today" },
        { u"MRN         61830257 seen", u"MRN         [MRN_1] seen" },
        { u"sent to mq47%40example.com by", u"sent to [EMAIL_1] by" },
        // A reference read as a blank before the value stays whole beside it.
        { u"SSN&nbsp;509&#x2011;44&#x2011;1827 on file", u"SSN&nbsp;[SSN_1] on file" },
        { u"Phone: 6\u00a02\u00a08 5 5 5 0 1 4 9 today", u"Phone: [PHONE_1] today" },
        { u"Social Security: 5 0 9 - 4 4 - 1 8 2 7", u"Social Security: [SSN_1]" },
        { u"mrn 7 7 1 0 4 4 2 9, card 4 5 3 9 1 4 8 8 0 3 4 3 6 4 6 7", u"mrn [MRN_1], card [ACCOUNT_1]" },
        { u"cell (303) 555\u2013\n0162 after 5", u"cell [PHONE_1] after 5" },
        { u"tel &#51;03&minus;555&#x2D;0162 today", u"tel [PHONE_1] today" },
        { u"MRN \u2467\u2465\u2462\u2460\u2464\u2466\u2461\u2460 seen", u"MRN [MRN_1] seen" },
        { u"email t.okoro . lab @ post . example . net now", u"email [EMAIL_1] now" },
        { u"T.OKORO AT POST DOT EXAMPLE DOT NET", u"[EMAIL_1]" },
    };
    for (const Case& c : cases) {
        const QString out = pipeline.run(text(c.text), OutputMode::redact).redactedText;
        EXPECT_EQ(shown(out), shown(text(c.redacted))) << shown(text(c.text));
    }
}
