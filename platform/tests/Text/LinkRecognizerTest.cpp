#include "Text/LinkRecognizer.h"

#include "Support/RecognizerTestSupport.h"

#include <gtest/gtest.h>

namespace veilbrook {
namespace {

using testing::kShiftingPrefix;

// An empty expected list means that the text must give no link at all.
struct LinkCase {
    const char* text;
    std::vector<std::pair<std::string, std::string>> expected; // matched text, URL
};

class LinkRecognizerCases : public ::testing::TestWithParam<LinkCase> { };

// The whole list is compared, so extra links and a wrong order fail too. A match without a URL
// turns into an empty string here, which fails because each expected URL has text.
TEST_P(LinkRecognizerCases, FindsLinksWithTheirUrls)
{
    const LinkCase& c = GetParam();
    const QString text = kShiftingPrefix + QString::fromUtf8(c.text);
    std::vector<std::pair<std::string, std::string>> found;
    for (const DataDetectorMatch& m : detect::LinkRecognizer().find(text)) {
        EXPECT_EQ(m.kind, DataDetectorMatch::Kind::link);
        found.emplace_back(text.mid(m.start, m.length).toStdString(), m.url.value_or(QString()).toStdString());
    }
    EXPECT_EQ(found, c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Positives, LinkRecognizerCases,
    ::testing::Values(LinkCase { "see https://www.LiveAnchor.com.cy/ today",
                          { { "https://www.LiveAnchor.com.cy/", "https://www.LiveAnchor.com.cy/" } } },
        LinkCase { "(docs at http://example.org/a_(b)?q=1#x).",
            { { "http://example.org/a_(b)?q=1#x", "http://example.org/a_(b)?q=1#x" } } },
        LinkCase { "mail JaninaTokareva@superrito.com, thanks",
            { { "JaninaTokareva@superrito.com", "mailto:JaninaTokareva@superrito.com" } } },
        LinkCase { "write to MAILTO:ann.lee+x@mail.example.co.uk.",
            { { "MAILTO:ann.lee+x@mail.example.co.uk", "MAILTO:ann.lee+x@mail.example.co.uk" } } },
        LinkCase { "visit www.clinic.com/book now", { { "www.clinic.com/book", "http://www.clinic.com/book" } } },
        LinkCase { "visit www.clinic.de.", { { "www.clinic.de", "http://www.clinic.de" } } },
        LinkCase { "portal example.health/records/12 and shop.co.uk/a",
            { { "example.health/records/12", "http://example.health/records/12" },
                { "shop.co.uk/a", "http://shop.co.uk/a" } } },
        LinkCase {
            "ftp://files.example.net/x.txt", { { "ftp://files.example.net/x.txt", "ftp://files.example.net/x.txt" } } },
        LinkCase { "WWW.CLINIC.COM/Book", { { "WWW.CLINIC.COM/Book", "http://WWW.CLINIC.COM/Book" } } },
        LinkCase { "at Www.clinic.de", { { "Www.clinic.de", "http://Www.clinic.de" } } },
        LinkCase { "So it ends... then example.com/x.", { { "example.com/x", "http://example.com/x" } } }));

INSTANTIATE_TEST_SUITE_P(NearMisses, LinkRecognizerCases,
    ::testing::Values(LinkCase { "an @mention and user@localhost", {} }, LinkCase { "values 3.14/2 and e.g. this", {} },
        LinkCase { "file report.pdf/ and v1.2/3", {} }, LinkCase { "the word www and www. alone", {} },
        LinkCase { "ann@@example.com", {} }, LinkCase { "wwwx.clinic.com and w.clinic.com", {} },
        LinkCase { "It ends.Then a..clinic.com/x and www..clinic.com", {} }));

// "www." is looked for from its dot: what comes before the "w" decides.
INSTANTIATE_TEST_SUITE_P(WwwBeforeItsDot, LinkRecognizerCases,
    ::testing::Values(LinkCase { "www.clinic.de", { { "www.clinic.de", "http://www.clinic.de" } } },
        LinkCase { "wWw.clinic.de", { { "wWw.clinic.de", "http://wWw.clinic.de" } } },
        LinkCase { "(www.clinic.de)", { { "www.clinic.de", "http://www.clinic.de" } } },
        LinkCase { "x:www.clinic.de", { { "www.clinic.de", "http://www.clinic.de" } } },
        LinkCase { "ann@www.clinic.de", { { "ann@www.clinic.de", "mailto:ann@www.clinic.de" } } },
        LinkCase { "Awww.clinic.com/x", { { "Awww.clinic.com/x", "http://Awww.clinic.com/x" } } },
        LinkCase { "aaa.www.clinic.de/x", { { "aaa.www.clinic.de/x", "http://aaa.www.clinic.de/x" } } },
        LinkCase { "a.com/www.clinic.de", { { "a.com/www.clinic.de", "http://a.com/www.clinic.de" } } },
        LinkCase { "-www.clinic.de", {} }, LinkCase { "_www.clinic.de", {} }, LinkCase { "wwww.clinic.de", {} }));

// The case tables put a prefix in front of their texts; here nothing comes before the first "w".
// The dot is at index 3, so looking back from it reaches exactly the start of the text and must
// not go further.
TEST(LinkRecognizer, FindsWwwAtTheStartOfTheText)
{
    const QString text = QStringLiteral("www.clinic.de");
    const auto found = detect::LinkRecognizer().find(text);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].start, 0);
    EXPECT_EQ(found[0].length, text.size());
}

// Each form of link is found from its first telling character wherever that
// falls in the text, after plain ASCII or letters beyond it.
TEST(LinkRecognizer, FindsEachFormWhereverItStarts)
{
    const std::pair<const char*, const char*> links[] = { { "https://a.example.com/x", "https://a.example.com/x" },
        { "ann@example.com", "mailto:ann@example.com" }, { "www.clinic.de", "http://www.clinic.de" },
        { "WWW.CLINIC.DE", "http://WWW.CLINIC.DE" }, { "example.health/r", "http://example.health/r" },
        { "mailto:ann@example.org", "mailto:ann@example.org" } };
    for (const auto& [link, url] : links) {
        // Both fillers take one UTF-16 unit, so the link lands at the same index for either and
        // only the kind of letter before it changes.
        for (const char16_t* filler : { u"x", u"\u00E9" }) {
            // With the space, the link starts at index pad + 1, so it moves through indexes 1 to
            // 10.
            for (int pad = 0; pad < 10; ++pad) {
                QString text;
                for (int k = 0; k < pad; ++k)
                    text += QString::fromUtf16(filler);
                text += QStringLiteral(" ") + QString::fromUtf8(link) + QStringLiteral(" end");
                const auto found = detect::LinkRecognizer().find(text);
                ASSERT_EQ(found.size(), 1u) << link << " " << pad;
                EXPECT_EQ(text.mid(found[0].start, found[0].length).toStdString(), link) << pad;
                EXPECT_EQ(found[0].url.value_or(QString()).toStdString(), url) << pad;
            }
        }
    }
}

} // namespace
} // namespace veilbrook
