#include "Documents/XmlTextSinks.h"

#include <gtest/gtest.h>

using namespace veilbrook;

TEST(XmlTextSinks, SpellsOutValuesWrittenWithoutSpaces)
{
    struct Case {
        const char* value;
        const char* shown;
        bool aligned;
    };
    const Case cases[] = {
        { "marcus-delgado", "Marcus Delgado", true }, { "#marcus_delgado", "#Marcus Delgado", true },
        { "MarcusDelgado", "Marcus Delgado", false },
        { "https://clinic.example/marcus.delgado", "Https://Clinic Example/Marcus Delgado", true },
        { "plain", "plain", true }, // nothing to spell out
        { "Marcus Delgado", "Marcus Delgado", true }, // already words
        { "two words-here", "two words-here", true }, // a value with spaces is read as it is
    };
    for (const Case& c : cases) {
        const auto shown = XmlTextSinks::spelledOut(QString::fromUtf8(c.value));
        EXPECT_EQ(shown.text, QString::fromUtf8(c.shown)) << c.value;
        EXPECT_EQ(shown.aligned, c.aligned) << c.value;
    }
}

// A value is written from whichever of its two readings had something
// redacted; a slug keeps a slug's form.
TEST(XmlTextSinks, WritesAValueFromTheReadingThatWasRedacted)
{
    struct Case {
        const char* value;
        const char* fromTheValue; // the value's own reading after redaction
        const char* fromTheSpelling; // the spelled-out reading after redaction
        const char* written;
    };
    const Case cases[] = {
        { "marcus-delgado", "marcus-delgado", "Marcus Delgado", "marcus-delgado" },
        { "marcus-delgado", "marcus-delgado", "[NAME_1]", "NAME_1" },
        { "visit-of-marcus-delgado", "visit-of-marcus-delgado", "Visit Of [NAME_1]", "visit-of-NAME_1" },
        { "MarcusDelgado", "MarcusDelgado", "[NAME_1]", "NAME_1" },
        { "marcus.delgado@example.com", "[EMAIL_1]", "Marcus Delgado@Example Com", "EMAIL_1" },
    };
    for (const Case& c : cases) {
        XmlTextSinks sinks;
        QString written;
        sinks.value(QString::fromUtf8(c.value), [&](const QString& t) { written = t; });
        // The runs in order: the value, a blank line, the spelled-out form.
        std::vector<StyledRun> runs = sinks.styledText().runs();
        ASSERT_EQ(runs.size(), 3u) << c.value;
        runs[0].text = QString::fromUtf8(c.fromTheValue);
        runs[2].text = QString::fromUtf8(c.fromTheSpelling);
        sinks.writeBack(StyledText(runs));
        EXPECT_EQ(written, QString::fromUtf8(c.written)) << c.value;
    }
}

// What is read for detection has a size: past it the reading ends with its
// reason instead of growing.
TEST(XmlTextSinks, RefusesMoreTextThanCanBeRedactedInOneRun)
{
    XmlTextSinks sinks;
    sinks.text(QString(StyledDocument::maxTextLength - 1, u'a'), [](const QString&) {});
    sinks.separator(QStringLiteral("\n"));
    try {
        sinks.text(QStringLiteral("b"), [](const QString&) {});
        FAIL() << "the text grew past its cap";
    } catch (const StyledDocumentError& e) {
        EXPECT_STREQ(e.what(), "the document holds more text than can be redacted in one run");
    }
}

// A value met in many places is read once and written back to each.
TEST(XmlTextSinks, AValueMetAgainIsReadOnceAndWrittenEverywhere)
{
    XmlTextSinks sinks;
    std::vector<QString> written(3);
    for (QString& place : written)
        sinks.value(QStringLiteral("Marcus Delgado"), [&place](const QString& t) { place = t; });
    std::vector<StyledRun> runs = sinks.styledText().runs();
    ASSERT_EQ(runs.size(), 1u);
    runs[0].text = QStringLiteral("[NAME_1]");
    sinks.writeBack(StyledText(runs));
    for (const QString& place : written)
        EXPECT_EQ(place, QStringLiteral("[NAME_1]"));
}
