/*
 * Builds a dialog with a list of terms on the left and the chosen term's text on the right. The
 * first constructor delegates to the second, which loads the bundled glossary when it is given
 * neither a glossary nor a failure text. A click in the list and a call of setSelection both store
 * a key in m_selection and end in showDetail, which rebuilds the term page or shows a placeholder.
 * m_syncing keeps the list's own signal from interfering while setSelection moves the current row.
 */
#include "Glossary/GlossaryView.h"

#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/ElidedLabel.h"
#include "DesignSystem/InlineMarkdown.h"
#include "VeilbrookAppKit/ComplianceGlossary.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace veilbrook {

namespace {

// Item data role that holds a row's term id; section headers carry no value under it.
constexpr int kKeyRole = Qt::UserRole + 1;

const ComplianceGlossary* bundledGlossary(QString& failure)
{
    // Turns the exception into a null result and a text, so that the dialog can still open and
    // show why it is empty. On success `failure` is left untouched.
    try {
        return &ComplianceGlossary::bundled();
    } catch (const GlossaryError& error) {
        failure = QString::fromUtf8(error.what());
        return nullptr;
    }
}

QLabel* wrappedLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    // Plain text keeps QLabel from guessing at markup in glossary text; showDetail switches the
    // body to rich text itself.
    label->setTextFormat(Qt::PlainText);
    // An invalid colour, such as a default QColor(), leaves the label's normal text colour.
    if (colour.isValid())
        DesignPalette::setForeground(label, colour);
    return label;
}

// A list row: the title on one line and, for a highlighted term, "core".
QWidget* termRow(const GlossaryTerm& term, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(6);
    // A title longer than the column ends in an ellipsis; its tip shows it whole.
    auto* title = new ElidedLabel(term.title, Qt::ElideRight, row);
    title->setObjectName(QStringLiteral("termRowTitle"));
    title->setToolTip(term.title);
    // As wide as its text where there is room, so the badge follows it.
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    layout->addWidget(title, 0, Qt::AlignVCenter);
    if (term.highlighted) {
        auto* badge = new QLabel(QStringLiteral("core"), row);
        badge->setObjectName(QStringLiteral("coreBadge"));
        QFont font = DesignFonts::caption2();
        font.setWeight(QFont::DemiBold);
        badge->setFont(font);
        const QColor accent = DesignPalette::accent();
        QColor fill = accent;
        fill.setAlphaF(0.18F);
        // HexArgb puts the alpha first: 0.18 of 255 is about 46, so the fill's name starts with
        // #2e, followed by the accent's own six digits.
        badge->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: %2; border-radius: 7px; padding: 1px 5px; }")
                .arg(accent.name(), fill.name(QColor::HexArgb)));
        layout->addWidget(badge, 0, Qt::AlignVCenter);
    }
    // Takes up the spare width, so the badge stays beside the title instead of drifting to the
    // right edge.
    layout->addStretch(1);
    return row;
}

} // namespace

GlossaryView::GlossaryView(const QString& initialTerm, QWidget* parent)
    : GlossaryView(nullptr, QString(), initialTerm, parent)
{
}

GlossaryView::GlossaryView(
    const ComplianceGlossary* glossary, const QString& failure, const QString& initialTerm, QWidget* parent)
    : QDialog(parent)
    , m_glossary(glossary)
    , m_failure(failure)
{
    // A failure text passed without a glossary suppresses the loading, and the dialog then shows
    // that text.
    if (!m_glossary && m_failure.isEmpty())
        m_glossary = bundledGlossary(m_failure);
    setObjectName(QStringLiteral("glossary"));
    setWindowTitle(QStringLiteral("Glossary"));
    setFixedSize(windowWidth, windowHeight);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* columns = new QHBoxLayout();
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    outer->addLayout(columns, 1);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("glossaryTerms"));
    m_list->setMinimumWidth(200);
    m_list->setMaximumWidth(260);
    m_list->setFixedWidth(220);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    columns->addWidget(m_list);

    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::VLine);
    rule->setFrameShadow(QFrame::Plain);
    columns->addWidget(rule);

    m_detail = new QStackedWidget(this);
    columns->addWidget(m_detail, 1);
    m_placeholder = new QLabel(m_detail);
    m_placeholder->setObjectName(QStringLiteral("glossaryPlaceholder"));
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setWordWrap(true);
    m_placeholder->setMargin(24);
    DesignPalette::setForeground(m_placeholder, DesignPalette::secondary());
    m_detail->addWidget(m_placeholder);
    auto* scroll = new QScrollArea(m_detail);
    // The page takes the viewport's width, so long text wraps; with the horizontal bar off it
    // could not be scrolled sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the text width the same for short and long terms.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_termPage = new QWidget(scroll);
    m_termPage->setObjectName(QStringLiteral("glossaryTerm"));
    m_termLayout = new QVBoxLayout(m_termPage);
    m_termLayout->setContentsMargins(24, 24, 24, 24);
    m_termLayout->setSpacing(14);
    scroll->setWidget(m_termPage);
    // Added second, after the placeholder, and so page 1 of the stack; showDetail relies on that
    // index.
    m_detail->addWidget(scroll);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* done = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole);
    done->setObjectName(QStringLiteral("glossaryDone"));
    done->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* footer = new QVBoxLayout();
    footer->setContentsMargins(12, 8, 12, 12);
    footer->addWidget(buttons);
    auto* footerRule = new QFrame(this);
    footerRule->setFrameShape(QFrame::HLine);
    footerRule->setFrameShadow(QFrame::Plain);
    outer->addWidget(footerRule);
    outer->addLayout(footer);

    // Filled before the signal is connected, so nothing that happens to the current row meanwhile
    // reaches the handler.
    buildList();
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // setSelection has already stored the key and calls showDetail itself.
        if (m_syncing)
            return;
        m_selection = item ? std::optional(item->data(kKeyRole).toString()) : std::nullopt;
        showDetail();
    });
    // Comes last because it needs the finished list and detail pages; it also puts up the failure
    // text when there is no glossary.
    setSelection(initialTerm);
}

void GlossaryView::buildList()
{
    if (!m_glossary)
        return;
    const auto section = [this](const QString& title) {
        auto* header = new QListWidgetItem(title, m_list);
        // Without flags a header can be neither selected nor clicked, and setSelection tells
        // headers from terms by this.
        header->setFlags(Qt::NoItemFlags);
        QFont font = DesignFonts::caption();
        font.setWeight(QFont::DemiBold);
        header->setFont(font);
        header->setForeground(DesignPalette::secondary());
    };
    const auto rows = [this](const std::vector<GlossaryTerm>& terms) {
        for (const GlossaryTerm& term : terms) {
            auto* item = new QListWidgetItem(m_list);
            item->setData(kKeyRole, term.id);
            // The visible title lives in the row widget, not in the item, so the item needs its
            // own text for screen readers.
            item->setData(Qt::AccessibleTextRole, term.title);
            QWidget* row = termRow(term, m_list);
            // Only the height: rows take the list's width, never their titles'.
            item->setSizeHint(QSize(1, row->sizeHint().height()));
            m_list->setItemWidget(item, row);
        }
    };
    section(QStringLiteral("Concepts"));
    rows(m_glossary->concepts());
    section(QStringLiteral("The 18 Safe-Harbor identifiers"));
    rows(m_glossary->identifiers());
}

// Selects a term from code rather than by a click. Without a glossary the key is kept as given,
// but the list has no rows and the detail shows the failure.
void GlossaryView::setSelection(const std::optional<QString>& key)
{
    // The date of birth is shown as the date, other identifier keys without
    // a term of their own as the catch-all identifier, which has no row.
    m_selection = key && m_glossary ? std::optional(m_glossary->resolvedKey(*key)) : key;
    QListWidgetItem* row = nullptr;
    // With no selection the loop ends at once and `row` stays null, as it does for a key that has
    // no row.
    for (int i = 0; m_selection && i < m_list->count(); ++i)
        if (m_list->item(i)->flags() != Qt::NoItemFlags && m_list->item(i)->data(kKeyRole).toString() == *m_selection)
            row = m_list->item(i);
    // setCurrentItem emits currentItemChanged at once. For a key without a row the handler would
    // get a null item and empty m_selection, and the term about to be shown would be lost.
    m_syncing = true;
    m_list->setCurrentItem(row);
    // Removes a highlight left from an earlier choice, which would name a term other than the one
    // shown.
    if (!row)
        m_list->clearSelection();
    m_syncing = false;
    if (row)
        m_list->scrollToItem(row);
    // Called even without a row: a term missing from the list can still have a page.
    showDetail();
}

void GlossaryView::showDetail()
{
    if (!m_glossary) {
        m_placeholder->setText(m_failure);
        m_detail->setCurrentWidget(m_placeholder);
        return;
    }
    // The term is looked up by key, not taken from the row, so terms without a row are found too.
    const std::optional<GlossaryTerm> term = m_selection ? m_glossary->term(*m_selection) : std::nullopt;
    if (!term) {
        m_placeholder->setText(QStringLiteral("Select a term"));
        m_detail->setCurrentWidget(m_placeholder);
        return;
    }
    // takeAt hands over the layout item but not its widget, so both are deleted here; otherwise
    // the previous term's labels would stay on the page. For the stretch, widget() is null and
    // deleting it does nothing.
    while (QLayoutItem* item = m_termLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QFont titleFont = DesignFonts::title2();
    titleFont.setWeight(QFont::DemiBold);
    QLabel* title = wrappedLabel(term->title, titleFont, QColor(), m_termPage);
    title->setObjectName(QStringLiteral("termTitle"));
    m_termLayout->addWidget(title);

    QLabel* body = wrappedLabel(QString(), DesignFonts::callout(), QColor(), m_termPage);
    body->setObjectName(QStringLiteral("termBody"));
    // When the conversion gives nothing, the body is shown as it is written, in the plain text
    // format set by wrappedLabel.
    if (const auto html = inlineMarkdownToHtml(term->body)) {
        body->setTextFormat(Qt::RichText);
        body->setText(*html);
    } else {
        body->setText(term->body);
    }
    m_termLayout->addWidget(body);

    if (term->reference) {
        QLabel* reference
            = wrappedLabel(*term->reference, DesignFonts::caption(), DesignPalette::secondary(), m_termPage);
        reference->setObjectName(QStringLiteral("termReference"));
        reference->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_termLayout->addWidget(reference);
    }
    // Strict parsing makes a malformed address invalid instead of repairing it, and a term without
    // one gives an empty QUrl, which is not valid either. A link appears only for http or https
    // with a host, so an ftp or file address gets none.
    const QUrl url(term->url.value_or(QString()), QUrl::StrictMode);
    if (url.isValid() && (url.scheme() == QStringLiteral("https") || url.scheme() == QStringLiteral("http"))
        && !url.host().isEmpty()) {
        auto* link = new QLabel(m_termPage);
        link->setObjectName(QStringLiteral("termLink"));
        link->setTextFormat(Qt::RichText);
        // Encoded first and then escaped for HTML: an & in a query becomes &amp; and a quote
        // cannot end the href attribute early.
        link->setText(
            QStringLiteral("<a href=\"%1\">Official source</a>").arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped()));
        link->setFont(DesignFonts::caption());
        // Qt opens the address itself, so no slot for linkActivated is needed.
        link->setOpenExternalLinks(true);
        link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        m_termLayout->addWidget(link);
    }
    auto* divider = new QFrame(m_termPage);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setContentsMargins(0, 6, 0, 6);
    m_termLayout->addWidget(divider);
    QLabel* note = wrappedLabel(
        ComplianceGlossary::disclaimer(), DesignFonts::caption2(), DesignPalette::secondary(), m_termPage);
    note->setObjectName(QStringLiteral("termDisclaimer"));
    m_termLayout->addWidget(note);
    // Keeps the labels together at the top when the page is taller than its text.
    m_termLayout->addStretch(1);
    // Chosen by index because m_termPage lies inside the scroll area and is not itself a page of
    // the stack.
    m_detail->setCurrentIndex(1);
}

} // namespace veilbrook
