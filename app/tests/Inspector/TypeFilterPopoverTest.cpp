#include "Inspector/TypeFilterPopover.h"

#include "Support/FakePaneModelSupport.h"

#include <QApplication>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace veilbrook;
using namespace veilbrook::test;

// The filter sees only its narrow view: it lists what the view groups, asks
// the view to switch, and follows the view's changes while open.
TEST(TypeFilterPopoverOverAFake, ListsTheGroupsAsksTheViewToSwitchAndFollowsItsChanges)
{
    FakeFindingsModel model;
    model.groups
        = { { EntityType::Kind::name, 3, 2 }, { EntityType::Kind::phone, 1, 1 }, { EntityType::Kind::email, 2, 0 } };
    TypeFilterPopover filter(model);
    EXPECT_EQ(filter.rowTexts(),
        QStringList({ "NAME minus.square.fill 2/3", "PHONE checkmark.square.fill 1/1", "EMAIL square 0/2" }));

    // A row switches its type on unless it was wholly on.
    filter.row(QStringLiteral("NAME"))->click();
    filter.row(QStringLiteral("PHONE"))->click();
    filter.row(QStringLiteral("EMAIL"))->click();
    filter.allButton()->click();
    filter.noneButton()->click();
    EXPECT_EQ(model.requests, QStringList({ "NAME on", "PHONE off", "EMAIL on", "all on", "all off" }));

    model.groups = { { EntityType::Kind::phone, 1, 0 } };
    emit model.changed();
    EXPECT_EQ(filter.rowTexts(), QStringList({ "PHONE square 0/1" }));
}
