/*
 * Shows a list of finding types with their counts and turns presses into changes on the shared
 * model. Control runs in a circle: a button writes to the model, the model's observer calls
 * refresh(), and refresh() throws the old rows away and builds new ones from the model's groups.
 * Buttons do not alter their own look, so what is shown comes from the model alone. The row
 * buttons carry their prefix, symbol and counts as dynamic properties, which the lookup methods
 * read back.
 */
#include "Inspector/TypeFilterPopover.h"

#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/SystemSymbol.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace veilbrook {

TypeFilterPopover::RowState TypeFilterPopover::rowState(const FindingTypeGroup& group)
{
    // A group without findings fails the first test and ends as all off, instead of 0 of 0
    // counting as wholly on. With five findings, 5 enabled gives all on, 3 some on and 0 all off.
    if (group.total > 0 && group.enabled >= group.total)
        return RowState::allOn;
    if (group.enabled > 0)
        return RowState::someOn;
    return RowState::allOff;
}

QString TypeFilterPopover::symbolName(RowState state)
{
    switch (state) {
    case RowState::allOn:
        return QStringLiteral("checkmark.square.fill");
    case RowState::someOn:
        return QStringLiteral("minus.square.fill");
    case RowState::allOff:
        break;
    }
    return QStringLiteral("square");
}

TypeFilterPopover::TypeFilterPopover(TypeFilterModel& model, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , m_model(model)
{
    setObjectName(QStringLiteral("typeFilterPopover"));
    // Closing destroys the popover, so it has to be created on the heap, and a plain pointer to it
    // must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(popoverWidth);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(12, 12, 12, 8);
    auto* title = new QLabel(QStringLiteral("Redact these types"), this);
    QFont titleFont = DesignFonts::subheadline();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    header->addWidget(title);
    header->addStretch(1);
    m_all = new QPushButton(QStringLiteral("All"), this);
    m_all->setObjectName(QStringLiteral("filterAll"));
    m_none = new QPushButton(QStringLiteral("None"), this);
    m_none->setObjectName(QStringLiteral("filterNone"));
    for (QPushButton* button : { m_all, m_none }) {
        button->setFont(DesignFonts::caption());
        button->setAutoDefault(false);
        header->addWidget(button);
    }
    // Both buttons only tell the model; the rows follow when its observer runs refresh().
    connect(m_all, &QPushButton::clicked, this, [this] { m_model.setAllEnabled(true); });
    connect(m_none, &QPushButton::clicked, this, [this] { m_model.setAllEnabled(false); });
    stack->addLayout(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    stack->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("typeFilterList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumHeight(listMaximumHeight);
    m_rowBox = new QWidget(scroll);
    m_rowLayout = new QVBoxLayout(m_rowBox);
    m_rowLayout->setContentsMargins(8, 8, 8, 8);
    m_rowLayout->setSpacing(2);
    scroll->setWidget(m_rowBox);
    stack->addWidget(scroll);

    m_model.observeTypeGroups(this, [this] { refresh(); });
    // The first filling is done by hand and needs the row box and its layout to exist already.
    refresh();
}

// Searches the layout in order for the first button whose stored prefix matches, and gives null
// when none does. The pointer is good only until the next refresh(), which replaces the rows.
QToolButton* TypeFilterPopover::row(const QString& tokenPrefix) const
{
    for (int i = 0; i < m_rowLayout->count(); ++i)
        if (auto* button = qobject_cast<QToolButton*>(m_rowLayout->itemAt(i)->widget()))
            if (button->property("prefix").toString() == tokenPrefix)
                return button;
    return nullptr;
}

QStringList TypeFilterPopover::rowTexts() const
{
    QStringList texts;
    for (int i = 0; i < m_rowLayout->count(); ++i)
        if (auto* button = qobject_cast<QToolButton*>(m_rowLayout->itemAt(i)->widget()))
            texts << QStringLiteral("%1 %2 %3")
                         .arg(button->property("prefix").toString(), button->property("symbol").toString(),
                             button->property("counts").toString());
    return texts;
}

void TypeFilterPopover::refresh()
{
    // The pressed row may be among these: they go once the press is over.
    while (QLayoutItem* item = m_rowLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, so the old row is hidden now to keep it from
            // showing beside the new ones.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands the layout item to the caller, and deleting it leaves the widget itself
        // alone.
        delete item;
    }
    const int listHeightBefore = m_rowBox->sizeHint().height();
    for (const FindingTypeGroup& group : m_model.typeGroups()) {
        const RowState state = rowState(group);
        auto* button = new QToolButton(m_rowBox);
        button->setObjectName(QStringLiteral("typeFilterRow"));
        button->setAutoRaise(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const QString counts = QStringLiteral("%1/%2").arg(group.enabled).arg(group.total);
        // These property names are the keys that row() and rowTexts() look up, so they have to
        // change together.
        button->setProperty("prefix", group.type.tokenPrefix());
        button->setProperty("symbol", symbolName(state));
        button->setProperty("counts", counts);
        button->setAccessibleName(group.type.tokenPrefix() + QStringLiteral(" ") + counts);
        // The whole row takes the click: its content is laid over the button.
        auto* layout = new QHBoxLayout(button);
        layout->setContentsMargins(6, 3, 6, 3);
        layout->setSpacing(8);
        auto* symbol = new QLabel(button);
        symbol->setPixmap(SystemSymbol::pixmap(
            symbolName(state), 14, state == RowState::allOff ? DesignPalette::secondary() : DesignPalette::accent()));
        // Without this the label would lie between the pointer and the button; the same goes for
        // the two labels below.
        symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(symbol);
        auto* prefix = new QLabel(group.type.tokenPrefix(), button);
        prefix->setFont(DesignFonts::callout());
        prefix->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(prefix);
        layout->addStretch(1);
        auto* count = new QLabel(counts, button);
        QFont digits = DesignFonts::monospacedBody();
        digits.setPointSizeF(DesignFonts::caption().pointSizeF());
        count->setFont(digits);
        DesignPalette::setForeground(count, DesignPalette::secondary());
        count->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(count);
        // A tool button's size hint comes from its own text and icon, not from a layout placed on
        // it, so the row needs its height set from the content.
        button->setMinimumHeight(layout->sizeHint().height());
        // The handler outlives this loop pass, so it captures copies of the type and the
        // direction. A row at 2/5 switches the whole type on, one at 5/5 switches it off; the
        // direction stays right because each refresh() makes new buttons.
        const EntityType type = group.type;
        const bool on = switchesOn(state);
        connect(button, &QToolButton::clicked, this, [this, type, on] { m_model.setEnabled(on, type); });
        m_rowLayout->addWidget(button);
    }
    if (m_rowBox->sizeHint().height() != listHeightBefore)
        adjustSize();
}

} // namespace veilbrook
