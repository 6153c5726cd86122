/*
 * Builds a pop-up that explains one entity type under a chosen compliance scheme. The constructor
 * lays out the labels, the picker and the link button once; refresh() then fills the texts from
 * the glossary entry for the current type and scheme, so changing the scheme keeps the widgets. A
 * null glossary pointer selects the failure state: the failure text takes the place of the
 * rationale, there is no picker, and the link button is disabled.
 */
#include "Inspector/GlossaryPopover.h"

#include "DesignSystem/Controls.h"
#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace veilbrook {

namespace {

// Turns a GlossaryError into a null return with its text in `failure`, which is left untouched on
// success. The caller does not own the returned object.
const ComplianceGlossary* bundledGlossary(QString& failure)
{
    try {
        return &ComplianceGlossary::bundled();
    } catch (const GlossaryError& error) {
        failure = QString::fromUtf8(error.what());
        return nullptr;
    }
}

// Plain text keeps markup characters in a glossary or failure text literal; refresh() switches
// only the reference label to rich text, for a link.
QLabel* wrapped(const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Decides whether refresh() may make the reference clickable: a file or mailto address, or one
// without a host, fails here and leaves the reference as plain text.
bool isWebAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QStringLiteral("https") || url.scheme() == QStringLiteral("http"))
        && !url.host().isEmpty();
}

} // namespace

GlossaryPopover::GlossaryPopover(const EntityType& type, QWidget* parent)
    : GlossaryPopover(
        type, nullptr, QString(), { allComplianceSchemes().begin(), allComplianceSchemes().end() }, parent)
{
}

GlossaryPopover::GlossaryPopover(const EntityType& type, const ComplianceGlossary* glossary, const QString& failure,
    std::vector<ComplianceScheme> schemes, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , m_type(type)
    , m_glossary(glossary)
    , m_failure(failure)
    , m_schemes(std::move(schemes))
{
    // Only a null glossary with no failure text loads the bundled one, which is how the short
    // constructor asks for it. A caller that passes a failure text keeps the failure state.
    if (!m_glossary && m_failure.isEmpty())
        m_glossary = bundledGlossary(m_failure);
    setObjectName(QStringLiteral("glossaryPopover"));
    // The pop-up deletes itself when closed, so a plain pointer to it dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(8);
    // Ties the window to the layout's size hint, so its height follows when another scheme brings
    // longer or shorter texts.
    stack->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = new QHBoxLayout();
    m_title = wrapped(DesignFonts::headline(), this);
    m_title->setObjectName(QStringLiteral("popoverTitle"));
    header->addWidget(m_title, 1);
    if (m_schemes.size() >= 2 && m_glossary) {
        m_picker = new QComboBox(this);
        m_picker->setObjectName(QStringLiteral("schemePicker"));
        m_picker->setAccessibleName(QString());
        m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        for (const ComplianceScheme scheme : m_schemes)
            m_picker->addItem(m_glossary->displayName(scheme), static_cast<int>(scheme));
        // activated fires for the user's choice only, so the setCurrentIndex() in setScheme() does
        // not come back here. Items were added in the order of m_schemes, so one index serves
        // both.
        connect(m_picker, &QComboBox::activated, this,
            [this](int index) { setScheme(m_schemes.at(static_cast<std::size_t>(index))); });
        header->addWidget(m_picker, 0, Qt::AlignVCenter);
    }
    stack->addLayout(header);

    m_rationale = wrapped(DesignFonts::callout(), this);
    m_rationale->setObjectName(QStringLiteral("popoverRationale"));
    stack->addWidget(m_rationale);
    m_reference = wrapped(DesignFonts::caption(), this);
    m_reference->setObjectName(QStringLiteral("popoverReference"));
    stack->addWidget(m_reference);

    QPushButton* open = linkButton(QStringLiteral("Open in glossary"), this);
    open->setObjectName(QStringLiteral("openInGlossary"));
    open->setFont(DesignFonts::caption());
    open->setEnabled(m_glossary != nullptr);
    connect(open, &QPushButton::clicked, this, [this] { emit glossaryRequested(ComplianceGlossary::termKey(m_type)); });
    stack->addWidget(open, 0, Qt::AlignLeft);

    QLabel* disclaimer = wrapped(DesignFonts::caption2(), this);
    disclaimer->setObjectName(QStringLiteral("popoverDisclaimer"));
    disclaimer->setText(ComplianceGlossary::disclaimer());
    DesignPalette::setForeground(disclaimer, DesignPalette::secondary());
    stack->addWidget(disclaimer);
    // A fixed width, the height of the wrapped texts.
    const int room = popoverWidth - 2 * 14 - 2 * frameWidth();
    // With a frame 1 pixel wide, room is 340 - 28 - 2 = 310; beside a picker 100 wide the title
    // gets 310 - 106 = 204.
    for (QLabel* label : { m_title, m_rationale, m_reference, disclaimer })
        label->setFixedWidth(room - (label == m_title && m_picker ? m_picker->sizeHint().width() + 6 : 0));

    refresh();
}

void GlossaryPopover::setScheme(ComplianceScheme scheme)
{
    m_scheme = scheme;
    if (m_picker)
        m_picker->setCurrentIndex(
            static_cast<int>(std::distance(m_schemes.begin(), std::find(m_schemes.begin(), m_schemes.end(), scheme))));
    refresh();
}

void GlossaryPopover::refresh()
{
    // The glossary is not replaced after construction, so the reference hidden here never has to
    // be shown again.
    if (!m_glossary) {
        m_title->setText(m_type.tokenPrefix());
        m_rationale->setText(m_failure);
        m_reference->clear();
        m_reference->hide();
        return;
    }
    const GlossaryEntry& entry = m_glossary->entry(m_type, m_scheme);
    m_title->setText(entry.title);
    m_rationale->setText(entry.rationale);
    // The label is reused for each scheme, so both branches set the same five properties; one left
    // out would linger from the previous entry.
    if (isWebAddress(entry.referenceURL)) {
        m_reference->setTextFormat(Qt::RichText);
        // Both strings are escaped because they land in HTML. Passing them to one arg() call
        // replaces both in a single pass, so a %20 in the encoded address is not taken for a
        // placeholder.
        m_reference->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                                 .arg(QUrl(entry.referenceURL).toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                     entry.reference.toHtmlEscaped()));
        m_reference->setOpenExternalLinks(true);
        m_reference->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        DesignPalette::setForeground(m_reference, DesignPalette::primary());
    } else {
        m_reference->setTextFormat(Qt::PlainText);
        m_reference->setText(entry.reference);
        m_reference->setOpenExternalLinks(false);
        m_reference->setTextInteractionFlags(Qt::NoTextInteraction);
        DesignPalette::setForeground(m_reference, DesignPalette::secondary());
    }
}

} // namespace veilbrook
