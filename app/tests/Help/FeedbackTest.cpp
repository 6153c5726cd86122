/*
 * Checks how the feedback page and mail addresses are built and in which order they are tried. The
 * version text goes into both as an optional, so each address is tested with and without it.
 * Opening hands URLs to a callback whose return value says whether the URL could be opened; the
 * tests pass one that records what it was asked for. The terms and privacy addresses are checked
 * by scheme and path only.
 */
#include "Help/Feedback.h"

#include "Help/Legal.h"

#include <gtest/gtest.h>

using namespace veilbrook;

TEST(Feedback, TheVersionNeedsBothParts)
{
    EXPECT_EQ(Feedback::version(QStringLiteral("2.1"), QStringLiteral("57")), QStringLiteral("2.1 (57)"));
    EXPECT_FALSE(Feedback::version(QStringLiteral("2.1"), QString()));
    EXPECT_FALSE(Feedback::version(QString(), QStringLiteral("57")));
}

TEST(Feedback, PageAndMailCarryTheVersion)
{
    const QString page = QStringLiteral("https://example.com/feedback");
    // The version is percent-encoded as a query value: the space becomes %20, while the brackets
    // stay as they are.
    EXPECT_EQ(Feedback::pageUrl(page, QStringLiteral("2.1 (57)")).toEncoded(),
        QByteArray("https://example.com/feedback?v=2.1%20(57)"));
    EXPECT_EQ(Feedback::pageUrl(page, std::nullopt).toEncoded(), QByteArray("https://example.com/feedback"));
    // A query already in the address is dropped, even when no version takes its place.
    EXPECT_EQ(Feedback::pageUrl(QStringLiteral("https://example.com/feedback?x=1"), std::nullopt).toEncoded(),
        QByteArray("https://example.com/feedback"));
    // An empty address, or one with a scheme other than https, gives an empty URL.
    for (const char* bad : { "", "http://example.com/feedback", "javascript:alert(1)", "file:///etc/passwd" })
        EXPECT_TRUE(Feedback::pageUrl(QString::fromLatin1(bad), std::nullopt).isEmpty()) << bad;

    EXPECT_EQ(Feedback::mailUrl(QStringLiteral("support@example.com"), QStringLiteral("2.1 (57)")).toEncoded(),
        QByteArray("mailto:support@example.com?subject=VeilBrook%20Feedback%20(2.1%20(57))"));
    EXPECT_EQ(Feedback::mailUrl(QStringLiteral("support@example.com"), std::nullopt).toEncoded(),
        QByteArray("mailto:support@example.com?subject=VeilBrook%20Feedback"));
}

TEST(Feedback, TheMailOpensOnlyWhenThePageCannot)
{
    QList<QUrl> asked;
    Feedback::open([&asked](const QUrl& url) {
        asked << url;
        return true;
    });
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], Feedback::pageUrl());
    EXPECT_EQ(asked[0].path(), QStringLiteral("/feedback"));

    asked.clear();
    Feedback::open([&asked](const QUrl& url) {
        asked << url;
        // The false sends open on to its second choice, so the page comes first and the mail
        // address after it.
        return false; // no browser
    });
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1], Feedback::mailUrl());
    EXPECT_EQ(asked[1].scheme(), QStringLiteral("mailto"));
}

TEST(Legal, TermsAndPrivacyAreSecurePagesOfTheBuild)
{
    EXPECT_EQ(Legal::termsUrl().scheme(), QStringLiteral("https"));
    EXPECT_EQ(Legal::termsUrl().path(), QStringLiteral("/terms"));
    EXPECT_EQ(Legal::privacyUrl().scheme(), QStringLiteral("https"));
    EXPECT_EQ(Legal::privacyUrl().path(), QStringLiteral("/privacy"));
}
