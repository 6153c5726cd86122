/*
 * Checks a one-line label that cuts its text to the width it has: text() keeps the full text,
 * shownText() gives the cut one, and the painted pixels must match the latter. A second test
 * checks that the text has no influence on the size the label asks of its layout.
 */
#include "DesignSystem/ElidedLabel.h"

#include <QHBoxLayout>
#include <QPainter>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

QImage rendered(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // DrawChildren alone leaves out the widget's own window background, so the white fill stays
    // behind the text in both pictures compared.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

TEST(ElidedLabel, ALongTextIsCutWithAnEllipsisAndPaintedAsShown)
{
    const QString full = QStringLiteral("Screenshot 2026-12-17 at 09.41.07 of the patient portal summary page");
    struct Case {
        Qt::TextElideMode mode;
        bool keepsStart, keepsEnd;
    };
    for (const Case& c : { Case { Qt::ElideRight, true, false }, Case { Qt::ElideMiddle, true, true } }) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        ElidedLabel label(full, c.mode);
        label.resize(160, 24);
        EXPECT_EQ(label.text(), full);
        EXPECT_TRUE(label.isElided());
        const QString shown = label.shownText();
        EXPECT_TRUE(shown.contains(QStringLiteral("…")));
        EXPECT_LE(label.fontMetrics().horizontalAdvance(shown), 160);
        EXPECT_EQ(shown.startsWith(full.left(4)), c.keepsStart);
        // Cut at the right, the closing "page" is lost; cut in the middle, both "Scre" and "page"
        // remain.
        EXPECT_EQ(shown.endsWith(full.right(4)), c.keepsEnd);

        // What is painted is the cut text, not the whole one clipped.
        QLabel reference(shown);
        reference.setFont(label.font());
        reference.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        reference.resize(label.size());
        EXPECT_EQ(rendered(label), rendered(reference));

        // Wide enough, it shows everything.
        label.resize(label.fontMetrics().horizontalAdvance(full) + 8, 24);
        EXPECT_FALSE(label.isElided());
    }
}

TEST(ElidedLabel, ALongTextNeverWidensWhatHoldsIt)
{
    const auto rowWidth = [](const QString& text) {
        QWidget row;
        auto* layout = new QHBoxLayout(&row);
        layout->addWidget(new ElidedLabel(text, Qt::ElideRight, &row), 1);
        return std::pair { row.sizeHint().width(), row.minimumSizeHint().width() };
    };
    // Hint and minimum must both be equal for 5 and for 400 characters; a larger minimum alone
    // would already push the row wider.
    EXPECT_EQ(rowWidth(QStringLiteral("Short")), rowWidth(QString(400, QLatin1Char('W'))));
    // One line, also for a text with line breaks.
    ElidedLabel label(QStringLiteral("First line\nSecond line"), Qt::ElideRight);
    // 1000 pixels leave room for both lines, so the break turns into a space and no ellipsis
    // appears.
    label.resize(1000, 24);
    EXPECT_EQ(label.shownText(), QStringLiteral("First line Second line"));
}
