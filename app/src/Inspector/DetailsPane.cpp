/*
 * Lays out the inspector as a fixed header above a scrolling column of sections, and shows or
 * hides those sections as the content changes. The constructor builds every section once, so later
 * changes alter only visibility. A change of content kind in the model runs refreshParts, which
 * takes its list from partsFor and applies it to the widgets. A change of type groups runs
 * refreshFilterButton, which decides whether the button for the type filter popover is offered and
 * closes an open popover once it is not. The popover sits in a QPointer, which reads null once the
 * widget is destroyed.
 */
#include "Inspector/DetailsPane.h"

#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/PaneHeaderBar.h"
#include "DesignSystem/SystemSymbol.h"
#include "Foundation/ClipboardAccess.h"
#include "Inspector/BackdropControls.h"
#include "Inspector/FindingsList.h"
#include "Inspector/InspectorSection.h"
#include "Inspector/RedactionStyleControls.h"
#include "Inspector/TypeFilterPopover.h"
#include "Inspector/VideoTrackingNote.h"
#include "Workspace/DetailsPaneModel.h"

#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace veilbrook {

namespace {

// Builds the note whole, with fixed text; the caller gets a child of parent, so Qt's ownership
// frees it. It has no visibility logic of its own: refreshParts shows it only for text in
// pseudonymise mode.
QWidget* complianceNote(QWidget* parent)
{
    auto* note = new QWidget(parent);
    note->setObjectName(QStringLiteral("complianceNote"));
    auto* stack = new QVBoxLayout(note);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("Compliance"), note);
    QFont font = DesignFonts::subheadline();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    DesignPalette::setForeground(title, DesignPalette::secondary());
    stack->addWidget(title);
    for (const QString& text :
        { QStringLiteral(
              "Pseudonymise swaps each identifier for a stable keyed token (e.g. NAME_9F3A) — the same value "
              "maps to the same token across documents, for linkage."),
            QStringLiteral(
                "Because the token is derived from the original value, HIPAA may still treat it as "
                "identifying — so this is not certified Safe Harbor de-identification. Not legal advice.") }) {
        auto* label = new QLabel(text, note);
        // The pane's width varies between its bounds and the scroll area has no horizontal bar, so
        // a long line has to wrap to stay readable.
        label->setWordWrap(true);
        label->setFont(DesignFonts::caption());
        DesignPalette::setForeground(label, DesignPalette::secondary());
        stack->addWidget(label);
    }
    return note;
}

} // namespace

// Depends on nothing but its argument, so the rules can be checked without a pane. An unfinalized
// picture without pages gives redactedInformation, redactionStyle, background; with pages it loses
// background; finalized and with pages it keeps redactedInformation alone. Text gives
// redactedInformation, plus complianceNote in pseudonymise mode. A picture never gets the
// compliance note, whatever its mode, because the mode is looked at only when there is no image.
std::vector<DetailsPane::Part> DetailsPane::partsFor(const Content& content)
{
    std::vector<Part> parts { Part::redactedInformation };
    if (content.hasImage) {
        if (!content.isFinalized)
            parts.push_back(Part::redactionStyle);
        if (!content.hasPages)
            parts.push_back(Part::background);
    } else if (content.mode == OutputMode::pseudonymise) {
        parts.push_back(Part::complianceNote);
    }
    return parts;
}

// The order in which sections are added to the layout is the order on screen, and it has to match
// the order partsFor pushes its parts, since parts() is read as top to bottom.
DetailsPane::DetailsPane(DetailsPaneModel& model, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("detailsPane"));
    setMinimumWidth(minimumPaneWidth);
    setMaximumWidth(maximumPaneWidth);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(new PaneHeaderBar(QStringLiteral("Details"), this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("detailsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The list follows the width of the viewport instead of keeping its own, which is what lets
    // the horizontal bar stay off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("detailsList"));
    auto* sections = new QVBoxLayout(list);
    sections->setContentsMargins(12, 12, 12, 12);
    sections->setSpacing(12);
    // Without this, sections shorter than the viewport would be spread over its height instead of
    // staying together at the top.
    sections->setAlignment(Qt::AlignTop);
    scroll->setWidget(list);
    stack->addWidget(scroll, 1);

    m_info = new InspectorSection(QStringLiteral("Redacted Information"), list);
    m_info->setObjectName(QStringLiteral("redactedInformation"));
    m_findings = new FindingsList(m_model, defaults, m_info->content());
    connect(m_findings, &FindingsList::glossaryRequested, this, &DetailsPane::glossaryRequested);
    m_info->contentLayout()->addWidget(m_findings);
    m_videoNote = new VideoTrackingNote(m_model.clip(), ClipboardAccess::system(), m_info->content());
    m_info->contentLayout()->addWidget(m_videoNote);
    m_filterButton = new QToolButton(m_info);
    m_filterButton->setObjectName(QStringLiteral("typeFilterButton"));
    m_filterButton->setAutoRaise(true);
    m_filterButton->setIcon(
        SystemSymbol::icon(QStringLiteral("line.3.horizontal.decrease.circle"), DesignPalette::secondary()));
    m_filterButton->setToolTip(QStringLiteral("Show or hide whole types at once"));
    m_filterButton->setAccessibleName(QStringLiteral("Filter by type"));
    // One button both opens and closes: a popover that is still alive is closed, otherwise a new
    // one is made.
    connect(m_filterButton, &QToolButton::clicked, this, [this] {
        if (m_filter)
            m_filter->close();
        else
            showTypeFilter();
    });
    m_info->accessoryLayout()->addWidget(m_filterButton);
    sections->addWidget(m_info);

    m_styleSection = new InspectorSection(QStringLiteral("Redaction Style"), list);
    m_styleSection->setObjectName(QStringLiteral("redactionStyle"));
    m_style = new RedactionStyleControls(m_model.look(), m_styleSection->content());
    m_styleSection->contentLayout()->addWidget(m_style);
    sections->addWidget(m_styleSection);

    m_backgroundSection = new InspectorSection(QStringLiteral("Background"), list);
    m_backgroundSection->setObjectName(QStringLiteral("background"));
    m_backdrop = new BackdropControls(m_model.look(), m_backgroundSection->content());
    m_backgroundSection->contentLayout()->addWidget(m_backdrop);
    sections->addWidget(m_backgroundSection);

    m_complianceNote = complianceNote(list);
    sections->addWidget(m_complianceNote);

    // Both callbacks use the widgets made above, so they are registered last. The two direct calls
    // then bring a new pane in line with the model without waiting for a change.
    m_model.observeContentKind(this, [this] { refreshParts(); });
    m_model.observeTypeGroups(this, [this] { refreshFilterButton(); });
    refreshParts();
    refreshFilterButton();
}

// Only the width is fixed here, at a value between the minimum and maximum set in the constructor;
// the height is still the one the layout asks for.
QSize DetailsPane::sizeHint() const
{
    return { idealPaneWidth, QWidget::sizeHint().height() };
}

// Returns the section even while it is hidden, so a non-null result does not mean the part is
// shown; parts() tells that. The compliance note is a plain widget without a section, hence null.
InspectorSection* DetailsPane::section(Part part) const
{
    switch (part) {
    case Part::redactedInformation:
        return m_info;
    case Part::redactionStyle:
        return m_styleSection;
    case Part::background:
        return m_backgroundSection;
    case Part::complianceNote:
        break;
    }
    return nullptr;
}

// Stores the new list before touching the widgets, because the lambda below looks parts up in
// m_parts. The findings section is in every list and is therefore never hidden.
void DetailsPane::refreshParts()
{
    m_parts = partsFor({ .hasImage = m_model.inputImage().has_value(),
        .isFinalized = m_model.isFinalized(),
        .hasPages = m_model.hasPages(),
        .mode = m_model.mode() });
    const auto shown = [this](Part part) { return std::find(m_parts.begin(), m_parts.end(), part) != m_parts.end(); };
    // A section that goes keeps its open flag for when it comes back.
    m_styleSection->setVisible(shown(Part::redactionStyle));
    m_backgroundSection->setVisible(shown(Part::background));
    m_complianceNote->setVisible(shown(Part::complianceNote));
}

// With a single type the filter would do no more than the switch for all findings, so it takes two
// groups to offer it. If the groups drop from 2 to 1 while the popover is open, the popover is
// closed along with its button.
void DetailsPane::refreshFilterButton()
{
    const bool offered = m_model.typeGroups().size() >= 2;
    m_filterButton->setVisible(offered);
    if (!offered && m_filter)
        m_filter->close();
}

TypeFilterPopover* DetailsPane::typeFilter() const
{
    return m_filter;
}

// Does nothing while a popover exists or the button is not on screen. isVisible is also false when
// a parent is hidden, so a call before the pane is shown has no effect.
void DetailsPane::showTypeFilter()
{
    if (m_filter || !m_filterButton->isVisible())
        return;
    m_filter = new TypeFilterPopover(m_model, this);
    // The width is needed for the placement below, so the popover takes its size before it is
    // moved. With the button's lower right corner at (900, 200) and a popover 240 wide, it lands
    // at (660, 202).
    m_filter->adjustSize();
    // Below the button, its right edge under the button's.
    const QPoint corner = m_filterButton->mapToGlobal(QPoint(m_filterButton->width(), m_filterButton->height()));
    m_filter->move(corner.x() - m_filter->width(), corner.y() + 2);
    m_filter->show();
}

} // namespace veilbrook
