/*
 * Checks the model of a document's pages: which page is shown, where one can go from it, and which
 * page an edit lands on. A document gets its list through setPages, then a page is picked with
 * setCurrentIndex or none with showNoPage, and the queries are read back. setCurrentIndex and
 * setGroupID return whether they changed anything, so a repeated call must give false.
 */
#include "Workspace/DocumentPages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace veilbrook;

namespace {

std::vector<DocumentPage> pages(std::vector<bool> finals)
{
    std::vector<DocumentPage> made;
    for (std::size_t i = 0; i < finals.size(); ++i) {
        DocumentPage page;
        page.name = QStringLiteral("p%1").arg(i + 1);
        page.isFinal = finals[i];
        made.push_back(std::move(page));
    }
    return made;
}

} // namespace

TEST(DocumentPages, TellsWhichPagesCanBeShownAndWhetherTheOneShownIsFinal)
{
    struct Case {
        std::string name;
        std::vector<bool> finals;
        int shown;
        int target;
        bool canGoTo;
        bool shownIsFinal;
    };
    // A target must lie in the list and differ from the page shown. With two pages and index 0
    // shown, 1 is accepted and 2 refused. With none shown, currentIsFinal stays false even though
    // both pages are final.
    const std::vector<Case> cases {
        { "no document", {}, 0, 0, false, false },
        { "another page", { false, true }, 0, 1, true, false },
        { "the page shown", { false, true }, 1, 1, false, true },
        { "past the last page", { false, true }, 0, 2, false, false },
        { "before the first page", { true }, 0, -1, false, true },
        { "no page shown yet", { true, true }, -1, 0, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentPages document;
        document.setPages(pages(c.finals));
        // The empty list still goes through setCurrentIndex(0), which must leave currentPage null.
        if (c.shown < 0)
            document.showNoPage();
        else
            document.setCurrentIndex(c.shown);
        EXPECT_EQ(document.isOpen(), !c.finals.empty());
        EXPECT_EQ(document.canGoTo(c.target), c.canGoTo);
        EXPECT_EQ(document.currentIsFinal(), c.shownIsFinal);
        EXPECT_EQ(document.currentPage() != nullptr, c.shown >= 0 && !c.finals.empty());
    }
}

TEST(DocumentPages, KeepsTheEditsOfThePageShownOnlyAndTellsWhatChanged)
{
    DocumentPages document;
    Annotation mark;
    EXPECT_FALSE(document.keep({}, { mark })) << "no document, nothing kept";

    document.setPages(pages({ false, false }));
    EXPECT_TRUE(document.setCurrentIndex(1));
    EXPECT_FALSE(document.setCurrentIndex(1));
    EXPECT_TRUE(document.keep({}, { mark, mark }));
    EXPECT_TRUE(document.pages()[0].annotations.empty());
    EXPECT_EQ(document.pages()[1].annotations.size(), 2u);

    // Had the empty lists reached the page shown last, its two marks would be gone, so the count
    // is read again.
    document.showNoPage();
    EXPECT_FALSE(document.keep({}, {}));
    EXPECT_EQ(document.pages()[1].annotations.size(), 2u);

    const QUuid id = QUuid::createUuid();
    EXPECT_TRUE(document.setGroupID(id));
    EXPECT_FALSE(document.setGroupID(id));
    EXPECT_EQ(document.groupID(), id);
}
