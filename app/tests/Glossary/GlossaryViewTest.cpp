/*
 * Exercises the glossary from the dialog alone up to the requests that open it. The first tests
 * build a GlossaryView at a key and read its labels and rows back by object name. The markdown
 * test covers the conversion of bodies and the fall back to plain text. The remaining tests open
 * the dialog from a button in the workspace window, from the router and from a finding's badge,
 * and check that a request made while it is open moves it to the new term.
 */
#include "Glossary/GlossaryView.h"

#include "DesignSystem/ElidedLabel.h"
#include "DesignSystem/InlineMarkdown.h"
#include "Foundation/AppRouter.h"
#include "Inspector/GlossaryPopover.h"
#include "Inspector/TypeBadgeButton.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainWindow.h"
#include "Output/RedactedPane.h"
#include "Shell/AppDelegate.h"
#include "Shell/AppServices.h"
#include "Support/WorkspaceTestSupport.h"
#include "VeilbrookAppKit/ComplianceGlossary.h"
#include "VeilbrookKit/Resources.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "VeilbrookTestSupport/XdgFoldersSupport.h"
#include "Workspace/WorkspaceModel.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <nlohmann/json.hpp>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// Gives empty text for a label that is missing, hidden or blank. isVisibleTo() asks whether the
// label would show if the view did, so this also works on a dialog that was never shown.
QString text(const GlossaryView& view, const char* name)
{
    const auto* label = view.findChild<QLabel*>(QString::fromLatin1(name));
    return label && label->isVisibleTo(&view) ? label->text() : QString();
}

// Tells a hidden label from a blank one, which text() reports alike.
bool shows(const GlossaryView& view, const char* name)
{
    const auto* label = view.findChild<QLabel*>(QString::fromLatin1(name));
    return label && label->isVisibleTo(&view);
}

// Dereferences without a check, so the list must exist even when the glossary could not be read. A
// const view still yields a list that can be changed, which the tests use to choose a row.
QListWidget& list(const GlossaryView& view)
{
    return *view.findChild<QListWidget*>(QStringLiteral("glossaryTerms"));
}

// The key of the highlighted row; empty when none is.
QString selectedRow(const GlossaryView& view)
{
    // The key is stored in the item's data under Qt::UserRole + 1, and this role must match the
    // one the view writes.
    const auto rows = list(view).selectedItems();
    return rows.size() == 1 ? rows.front()->data(Qt::UserRole + 1).toString() : QString();
}

// The message shown in place of a term, or empty text while a term is displayed.
QString placeholder(const GlossaryView& view)
{
    const auto* label = view.findChild<QLabel*>(QStringLiteral("glossaryPlaceholder"));
    return label->isVisibleTo(&view) ? label->text() : QString();
}

} // namespace

TEST(GlossaryView, OpensAtTheRequestedTermWithItsReferenceLinkAndDisclaimer)
{
    GlossaryView phi(QStringLiteral("phi"));
    EXPECT_EQ(phi.windowTitle(), "Glossary");
    EXPECT_EQ(phi.size(), QSize(720, 560));
    EXPECT_EQ(selectedRow(phi), "phi");
    EXPECT_NE(list(phi).itemWidget(list(phi).selectedItems().front())->findChild<QLabel*>("coreBadge"), nullptr);
    EXPECT_EQ(text(phi, "termTitle"), "PHI — Protected Health Information");
    EXPECT_EQ(text(phi, "termReference"), "45 CFR §160.103 · §164.514");
    EXPECT_TRUE(text(phi, "termLink").contains("Official source"));
    EXPECT_EQ(text(phi, "termDisclaimer"), ComplianceGlossary::disclaimer());

    GlossaryView encryption(QStringLiteral("encryption"));
    EXPECT_EQ(text(encryption, "termTitle"), "What's encrypted, and what isn't");
    // A term without a reference or link hides both labels, while the disclaimer stays.
    EXPECT_FALSE(shows(encryption, "termReference"));
    EXPECT_FALSE(shows(encryption, "termLink"));
    EXPECT_TRUE(shows(encryption, "termDisclaimer"));

    GlossaryView ssn(QStringLiteral("id-ssn"));
    EXPECT_EQ(selectedRow(ssn), "id-ssn");
    EXPECT_EQ(text(ssn, "termTitle"), "Social Security number");
    EXPECT_EQ(text(ssn, "termReference"), "HIPAA Safe Harbor · identifier 7 of 18 (45 CFR §164.514(b)(2))");
}

TEST(GlossaryView, KeysWithoutARowOfTheirOwn)
{
    // The key asked for, the key of the row that should be highlighted and the title that should
    // show. An empty row or title means that there is none.
    struct Row {
        const char* key;
        const char* row;
        const char* title;
    };
    const Row rows[] = {
        // The date of birth shares the date's term.
        { "id-dob", "id-date", "Date" },
        // Any other type shows the catch-all, which has no row.
        { "id-custom", "", "Other unique identifier" },
        // A key that names nothing at all.
        { "nothing", "", "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        GlossaryView view(QString::fromLatin1(row.key));
        EXPECT_EQ(selectedRow(view), QString::fromLatin1(row.row));
        EXPECT_EQ(text(view, "termTitle"), QString::fromUtf8(row.title));
        // The placeholder depends on the term and not on the row: id-custom highlights nothing but
        // has a title, so no placeholder shows.
        EXPECT_EQ(placeholder(view), *row.title ? QString() : QStringLiteral("Select a term"));
    }
}

TEST(GlossaryView, ListsTwoSectionsAndFollowsTheUsersChoice)
{
    GlossaryView view(QStringLiteral("pii"));
    QStringList sections;
    int terms = 0;
    for (int i = 0; i < list(view).count(); ++i) {
        // Headings have no item flags and so cannot be chosen; that is what tells them from terms
        // here.
        if (list(view).item(i)->flags() == Qt::NoItemFlags)
            sections << list(view).item(i)->text();
        else
            ++terms;
    }
    EXPECT_EQ(sections, QStringList({ "Concepts", "The 18 Safe-Harbor identifiers" }));
    // Eight concepts and 17 identifiers. The second section lists one fewer than its heading says,
    // because the catch-all identifier has no row.
    EXPECT_EQ(terms, 8 + 17);

    QListWidgetItem* email = nullptr;
    for (int i = 0; i < list(view).count(); ++i)
        if (list(view).item(i)->data(Qt::UserRole + 1).toString() == "id-email")
            email = list(view).item(i);
    ASSERT_NE(email, nullptr);
    // Changing the current item stands in for the user's click, and the view must follow it with
    // both its selection and its detail text.
    list(view).setCurrentItem(email);
    EXPECT_EQ(view.selection(), "id-email");
    EXPECT_EQ(text(view, "termTitle"), "Email address");
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QSignalSpy closed(&view, &QDialog::finished);
    view.findChild<QPushButton*>("glossaryDone")->click();
    EXPECT_EQ(closed.count(), 1);
}

TEST(GlossaryView, EveryTitleFitsItsColumnWholeOrEndsInAnEllipsis)
{
    GlossaryView view(QStringLiteral("pii"));
    view.show();
    // Widths and shortened titles can be measured only after the window has been laid out on
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QListWidget& terms = list(view);
    EXPECT_FALSE(terms.horizontalScrollBar()->isVisible());
    for (int i = 0; i < terms.count(); ++i) {
        QWidget* row = terms.itemWidget(terms.item(i));
        // An item without a widget has no title label to measure.
        if (!row)
            continue;
        auto* title = row->findChild<ElidedLabel*>(QStringLiteral("termRowTitle"));
        ASSERT_NE(title, nullptr);
        SCOPED_TRACE(title->text().toStdString());
        // The tooltip holds the full title, so a shortened one can still be read.
        EXPECT_EQ(title->toolTip(), title->text());
        // Within the list's visible width, badge included.
        EXPECT_LE(row->mapTo(terms.viewport(), row->rect().topRight()).x(), terms.viewport()->width());
        for (QWidget* child : row->findChildren<QWidget*>())
            EXPECT_LE(child->geometry().right(), row->width()) << child->objectName().toStdString();
        const QString shown = title->shownText();
        EXPECT_TRUE(shown == title->text() || shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
    }
}

TEST(GlossaryView, AGlossaryThatCannotBeReadIsSaidNotListed)
{
    // Without a glossary the message takes the placeholder's place, even though a known key was
    // asked for.
    GlossaryView view(nullptr, QStringLiteral("The glossary couldn’t be read: the file is missing."), "phi");
    EXPECT_EQ(list(view).count(), 0);
    EXPECT_EQ(placeholder(view), "The glossary couldn’t be read: the file is missing.");
}

TEST(GlossaryView, BodiesAreInlineMarkdownOrPlainTextWhenTheyDoNotParse)
{
    struct Row {
        const char* markdown;
        // Empty where the conversion must refuse the text, as it does for a marker that is never
        // closed.
        std::optional<const char*> plain;
    };
    const Row rows[] = {
        { "**bold** and *italic* and `NAME_1`", "bold and italic and NAME_1" },
        { "first\n\nsecond  spaced", "first\n\nsecond  spaced" },
        { "a < b & \\*c\\*", "a < b & *c*" },
        { "`code with * star`", "code with * star" },
        { "**never closed", std::nullopt },
        { "*open", std::nullopt },
        { "`open", std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.markdown);
        const auto html = inlineMarkdownToHtml(QString::fromUtf8(row.markdown));
        // Both must agree before either is read, so a wrong refusal or a wrong acceptance stops
        // the test here.
        ASSERT_EQ(html.has_value(), row.plain.has_value());
        if (!html)
            continue;
        // Reading the HTML back gives the text a reader would see. Blank lines and double spaces
        // must survive, and the characters < and & must be escaped, or the HTML parser would take
        // them for markup.
        QTextDocument document;
        document.setHtml(*html);
        EXPECT_EQ(document.toPlainText(), QString::fromUtf8(*row.plain));
    }
    EXPECT_TRUE(inlineMarkdownToHtml("**b**")->contains("<b>b</b>"));
    EXPECT_TRUE(inlineMarkdownToHtml("*i*")->contains("<i>i</i>"));

    // A concept whose body does not parse is shown as its plain text.
    QFile file(resourcePath(QStringLiteral("glossary.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Starts from the real resource and spoils a single body, so everything else in it still
    // loads. The second concept must be the one with the key pii, which the view below opens.
    auto json = nlohmann::json::parse(file.readAll().toStdString());
    json["concepts"][1]["body"] = "Broken **emphasis";
    // Declared before the view, which receives its address, so that it is destroyed after it.
    const ComplianceGlossary glossary = ComplianceGlossary::fromJSON(QByteArray::fromStdString(json.dump()));
    GlossaryView view(&glossary, QString(), QStringLiteral("pii"));
    const auto* body = view.findChild<QLabel*>(QStringLiteral("termBody"));
    // With the format fixed to plain text, QLabel does not try to detect markup in a body that was
    // refused.
    EXPECT_EQ(body->textFormat(), Qt::PlainText);
    EXPECT_EQ(body->text(), "Broken **emphasis");
}

namespace {

// Takes its model, history and defaults from WorkspaceTest and only gives the test a group name.
class GlossaryWindowTest : public WorkspaceTest { };

} // namespace

TEST_F(GlossaryWindowTest, WhatIsPHIOpensTheGlossaryAtPHIAndDoneClosesIt)
{
    auto model = makeModel();
    ContentView view(*model, *m_history, *m_defaults);
    view.resize(1180, 720);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* phi = view.redactedPane()->findChild<QPushButton*>(QStringLiteral("whatIsPHI"));
    ASSERT_NE(phi, nullptr);
    EXPECT_FALSE(phi->isHidden());
    phi->click();
    // The dialog is already there when click() returns and the test goes on, so it was opened
    // without a nested event loop.
    ASSERT_NE(view.glossary(), nullptr);
    EXPECT_TRUE(view.state().showGlossary());
    EXPECT_EQ(view.glossary()->selection(), "phi");
    EXPECT_EQ(view.glossary()->windowModality(), Qt::WindowModal);
    // A second request while it shows moves it to the new term.
    view.state().openGlossary(QStringLiteral("id-fax"));
    EXPECT_EQ(view.glossary()->selection(), "id-fax");
    view.glossary()->findChild<QPushButton*>(QStringLiteral("glossaryDone"))->click();
    EXPECT_FALSE(view.state().showGlossary());
    QTest::qWait(0);
    // The state changes as soon as the dialog closes, but the dialog object goes by a deferred
    // delete. Ordinary event processing inside a test body may leave that event queued, so it is
    // delivered here by type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view.glossary(), nullptr);
}

TEST(GlossaryRequests, ARouterRequestOpensTheMainWindowsGlossaryEachTime)
{
    QTemporaryDir dir;
    // Set up before the delegate, so that its services start with the redirected folders, and
    // after the directory, so that it is undone before the directory is removed.
    const test::ScopedXdgFolders xdg(dir);
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    AppDelegate delegate(defaults);
    delegate.showMainWindow();
    ContentView& content = *delegate.mainWindow()->contentView();
    AppRouter& router = delegate.services().router();
    router.setGlossaryRequest(GlossaryRequest { .term = QStringLiteral("id-email") });
    // Checked without pumping events: setting the request opens the dialog before the setter
    // returns.
    ASSERT_NE(content.glossary(), nullptr);
    EXPECT_EQ(content.glossary()->selection(), "id-email");
    // No events run between this close and the next request, so reopening must not depend on the
    // closed dialog having been deleted.
    content.glossary()->done(QDialog::Accepted);
    EXPECT_FALSE(content.state().showGlossary());
    // The same term again is a new request and opens it again.
    router.setGlossaryRequest(GlossaryRequest { .term = QStringLiteral("id-email") });
    EXPECT_TRUE(content.state().showGlossary());
    // A pane's request goes through the router.
    emit content.glossaryRequested(QStringLiteral("id-ssn"));
    // Within the emit the term reaches the router, and the router's change then moves the open
    // dialog to it.
    ASSERT_TRUE(router.glossaryRequest());
    EXPECT_EQ(router.glossaryRequest()->term, "id-ssn");
    EXPECT_EQ(content.glossary()->selection(), "id-ssn");
}

TEST(GlossaryRequests, OpenInGlossaryFromAFindingsBadgeOpensTheWindowAtItsEntry)
{
    QTemporaryDir dir;
    const test::ScopedXdgFolders xdg(dir);
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    AppDelegate delegate(defaults);
    delegate.showMainWindow();
    ContentView& content = *delegate.mainWindow()->contentView();
    // The badge appears only after the text has been analysed in the background, so the test polls
    // for it below.
    delegate.services().workspace().setInputText(QStringLiteral("Write to alice@example.org today."));
    TypeBadgeButton* badge = nullptr;
    ASSERT_TRUE(pumpUntil(
        [&] {
            // Looked up anew on each round, because the first rounds may find no badge. findChild
            // returns one badge only, so the text is kept to a single finding, the email address.
            badge = content.findChild<TypeBadgeButton*>();
            return badge && badge->type() == EntityType(EntityType::Kind::email);
        },
        20000));
    badge->click();
    ASSERT_NE(badge->popover(), nullptr);
    badge->popover()->findChild<QPushButton*>(QStringLiteral("openInGlossary"))->click();
    ASSERT_NE(content.glossary(), nullptr);
    // The badge's entity type, email, leads to the glossary key id-email.
    EXPECT_EQ(content.glossary()->selection(), "id-email");
    EXPECT_EQ(content.glossary()->findChild<QLabel*>(QStringLiteral("termTitle"))->text(), "Email address");
}
