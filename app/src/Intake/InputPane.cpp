/*
 * Shows the workspace's input and takes new input from pastes, drops, typing, a sample link and a
 * file button. Changes go into the WorkspaceModel or the MainWindowState, and their signals come
 * back to refresh, which works out the visible view, the header buttons and the page controls
 * afresh. The editor and the model hold the same text in two places: pushEditorText carries it one
 * way and syncEditorFromModel the other, each doing nothing when both sides already agree, which
 * ends the echo. Long texts enter the editor in slices, so the code compares against the filler's
 * target while a fill is running. The page pill and the drop ring float over the content host and
 * are placed by hand.
 */
#include "Intake/InputPane.h"

#include "DesignSystem/Controls.h"
#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/PageControls.h"
#include "DesignSystem/PaneHeaderBar.h"
#include "DesignSystem/PannableImage.h"
#include "DesignSystem/SystemSymbol.h"
#include "DesignSystem/TextFiller.h"
#include "Foundation/MainWindowState.h"
#include "Intake/InputTextEditor.h"
#include "Intake/PasteHost.h"
#include "Workspace/WorkspaceModel.h"

#include <QCommandLinkButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace veilbrook {

namespace {

// The accent ring drawn over the content area while a drag hovers over it.
class DropRing : public QWidget {
public:
    explicit DropRing(QWidget* parent)
        : QWidget(parent)
    {
        // The ring covers the whole host, so without this it would take the clicks and drags meant
        // for the view under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        // Starts hidden; showRing decides from then on.
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(DesignPalette::accent(), 2);
        painter.setPen(pen);
        // Inset by 5 on each side: in a 400 by 300 host the outline runs round a 390 by 290
        // rectangle. The pen is 2 wide and centred on that line, so the inset also keeps it from
        // being cut off at the edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(5, 5, -5, -5), 6, 6);
    }
};

} // namespace

// Builds the widgets first and wires them after. The first sync and refresh come last because they
// touch the header, the views, the ring and the pill, which must all exist by then.
InputPane::InputPane(WorkspaceModel& workspace, MainWindowState& state, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_state(state)
{
    setObjectName(QStringLiteral("inputPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new PaneHeaderBar(QStringLiteral("Original"), this);
    m_docSymbol = new QLabel(m_header);
    m_docSymbol->setPixmap(SystemSymbol::pixmap(QStringLiteral("doc"), 12, DesignPalette::secondary()));
    // Index 0 puts the symbol ahead of the title; the badge is appended after it.
    m_header->titleLayout()->insertWidget(0, m_docSymbol);
    m_badge = new QLabel(QStringLiteral("redacted copy"), m_header);
    m_badge->setFont(DesignFonts::caption());
    m_badge->setContentsMargins(5, 1, 5, 1);
    m_badge->setToolTip(
        QStringLiteral("Reopened from history — the left pane shows the redacted copy; the original wasn't retained."));
    m_header->titleLayout()->addWidget(m_badge);
    m_header->titleLabel()->setTextInteractionFlags(Qt::NoTextInteraction);

    m_reattempt = iconButton(QStringLiteral("arrow.clockwise"),
        QStringLiteral("Redact again — re-run detection, keeping your manual marks. Results may differ: the "
                       "on-device model is non-deterministic."),
        QStringLiteral("Redact again"), m_header);
    m_upload = iconButton(QStringLiteral("folder.badge.plus"), QStringLiteral("Choose image or text files to redact"),
        QStringLiteral("Choose files"), m_header);
    m_clear = iconButton(QStringLiteral("xmark.circle"), QStringLiteral("Clear"), QStringLiteral("Clear"), m_header);
    m_back = iconButton(
        QStringLiteral("chevron.left"), QStringLiteral("Back to the empty state"), QStringLiteral("Back"), m_header);
    m_pagePicker = new PageControls(PageControls::Form::header, m_header);
    m_header->trailingLayout()->addWidget(m_pagePicker);
    m_header->trailingLayout()->addWidget(m_reattempt);
    m_header->trailingLayout()->addWidget(m_upload);
    m_header->trailingLayout()->addWidget(m_clear);
    m_header->trailingLayout()->addWidget(m_back);
    column->addWidget(m_header);

    connect(m_reattempt, &QToolButton::clicked, &m_workspace, &WorkspaceModel::reattemptDetection);
    // The picker only asks for a page. Its own position changes when the model's signals reach
    // refreshPages.
    connect(m_pagePicker, &PageControls::pageRequested, &m_workspace, &WorkspaceModel::goToPage);
    connect(m_upload, &QToolButton::clicked, &m_state, &MainWindowState::openFilesRequested);
    connect(m_back, &QToolButton::clicked, this, &InputPane::exitTextEntry);
    // Both steps are needed: with the model empty but startedTyping still set, currentView would
    // stay on the text entry instead of going back to the empty state.
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_workspace.clear();
        m_state.setStartedTyping(false);
    });
    // Ctrl+Backspace deletes the previous word while the editor has the focus
    // (the editor takes the key first); elsewhere it clears the workspace.
    auto* clearShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backspace), this);
    clearShortcut->setContext(Qt::WindowShortcut);
    // click() ignores a disabled button but still works on a hidden one, so the hidden check is
    // what keeps the shortcut quiet when there is nothing to clear.
    connect(clearShortcut, &QShortcut::activated, m_clear, [this] {
        if (m_clear->isEnabled() && !m_clear->isHidden())
            m_clear->click();
    });

    m_host = new PasteHost(this);
    m_host->setObjectName(QStringLiteral("pasteHost"));
    m_views = new QStackedLayout(m_host);
    m_views->setContentsMargins(0, 0, 0, 0);

    m_finalText = new QPlainTextEdit(m_host);
    m_finalText->setReadOnly(true);
    m_finalText->setFont(DesignFonts::monospacedBody());
    m_finalText->setFrameShape(QFrame::NoFrame);
    m_finalText->document()->setDocumentMargin(12);
    m_finalFill = new TextFiller(m_finalText);
    m_views->addWidget(m_finalText);

    // The zoom is kept in MainWindowState: the image reads and sets it through these two callbacks
    // and hears of changes through the zoomChanged connection below.
    m_image = new PannableImage(
        [this] { return m_state.inputZoom(); }, [this](double zoom) { m_state.setInputZoom(zoom); }, 60, 0, m_host);
    m_image->setObjectName(QStringLiteral("inputImage"));
    m_views->addWidget(m_image);
    connect(&m_state, &MainWindowState::zoomChanged, m_image, &PannableImage::zoomChanged);

    m_editor = new InputTextEditor(m_host);
    m_editor->setObjectName(QStringLiteral("inputEditor"));
    m_editor->setFont(DesignFonts::monospacedBody());
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->document()->setDocumentMargin(12);
    m_editor->setPlaceholderText(QStringLiteral("Empty — press Esc or ← to go back"));
    // The editor inserts text itself; local files, and pictures that come without text, go to the
    // host, which also handles drops.
    m_editor->onNonText = [this](const QMimeData* data) { return m_host->readAndDeliver(data); };
    m_views->addWidget(m_editor);

    m_emptyState = buildEmptyState();
    m_views->addWidget(m_emptyState);
    column->addWidget(m_host, 1);

    // A child of the host but not in its stacked layout, which shows one widget at a time;
    // placePill therefore sets its position.
    m_pagePill = new PageControls(PageControls::Form::pill, m_host);
    connect(m_pagePill, &PageControls::pageRequested, &m_workspace, &WorkspaceModel::goToPage);
    connect(m_image, &PannableImage::laidOut, this, &InputPane::placePill);
    m_dropRing = new DropRing(m_host);
    // Must follow the creation of the pill and the ring, since eventFilter uses both as soon as
    // the host is resized or takes the focus.
    m_host->installEventFilter(this);
    // The flag is stored because the ring has two causes: when a drag ends, the ring stays if the
    // host still has the focus.
    connect(m_host, &PasteHost::dropTargetedChanged, this, [this](bool on) {
        m_dropTargeted = on;
        showRing();
    });

    // Ctrl+V (also with Alt) reaches the host wherever the focus is in the
    // window, except in a text field, which pastes on its own.
    for (const QKeySequence& keys :
        { QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_V) }) {
        auto* paste = new QShortcut(keys, this);
        paste->setContext(Qt::WindowShortcut);
        connect(paste, &QShortcut::activated, m_host, [this] { m_host->paste(); });
    }

    // Two cases are held back: text that syncEditorFromModel is just writing, which came from the
    // model, and the partial text of a running fill.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        // A text going in a slice at a time reaches the model whole.
        if (!m_syncingEditor && !m_editor->filler()->isFilling())
            pushEditorText();
    });
    // The model gets the complete result at once, while the editor is still filling. The change
    // signal this causes reaches syncEditorFromModel, which finds the fill's target equal to the
    // model's text and lets the fill run on.
    connect(m_editor, &InputTextEditor::longPasteStarted, this,
        [this](const QString& result) { m_workspace.setInputText(result); });
    // By now the model normally has this text already; pushEditorText sends it again only if the
    // editor ended up with something different.
    connect(m_editor, &InputTextEditor::longPasteFinished, this, &InputPane::pushEditorText);
    connect(m_editor, &InputTextEditor::escapePressed, this, &InputPane::exitTextEntry);
    // Leaving an empty editor returns to the empty state. With text in the model nothing changes,
    // so the entry stays on screen.
    connect(m_editor, &InputTextEditor::focusLost, this, [this] {
        if (m_workspace.inputText().isEmpty())
            m_state.setStartedTyping(false);
    });

    wirePasteHost();

    // A braced list in a range-for needs one common type, so only signals with the same signature
    // fit here; any other has to be connected on its own.
    for (auto signal :
        { &WorkspaceModel::inputTextChanged, &WorkspaceModel::inputImageChanged, &WorkspaceModel::isFinalizedChanged,
            &WorkspaceModel::redactedTextChanged, &WorkspaceModel::currentChanged, &WorkspaceModel::isProcessingChanged,
            &WorkspaceModel::pagesChanged, &WorkspaceModel::currentPageIndexChanged })
        connect(&m_workspace, signal, this, &InputPane::refresh);
    // Connected after refresh, so on a text change the view is chosen first and the editor's
    // content brought up to date second.
    connect(&m_workspace, &WorkspaceModel::inputTextChanged, this, &InputPane::syncEditorFromModel);
    connect(&m_state, &MainWindowState::changed, this, &InputPane::refresh);
    // The workspace may already hold content when the pane is made, and no signal will announce
    // that, so both run once by hand.
    syncEditorFromModel();
    refresh();
}

// Also creates the formats popover that showFormats opens. The stretches above and below keep the
// content centred vertically.
QWidget* InputPane::buildEmptyState()
{
    auto* area = new QWidget(m_host);
    area->setObjectName(QStringLiteral("emptyState"));
    area->setCursor(Qt::IBeamCursor);
    // Clicking anywhere on the area starts typing. Presses on the labels are passed up to the area
    // and count too, while the buttons keep their own, which is why the one below gets the arrow
    // cursor back.
    area->installEventFilter(this);
    auto* stack = new QVBoxLayout(area);
    stack->setSpacing(16);
    stack->addStretch(1);

    auto* icon = new QLabel(area);
    icon->setPixmap(SystemSymbol::pixmap(QStringLiteral("doc.on.clipboard"), 34, DesignPalette::secondary()));
    icon->setAlignment(Qt::AlignCenter);
    stack->addWidget(icon);

    auto* lines = new QVBoxLayout();
    lines->setSpacing(4);
    auto* headline = new QLabel(QStringLiteral("Paste a screenshot or text"), area);
    headline->setObjectName(QStringLiteral("emptyHeadline"));
    headline->setFont(DesignFonts::emptyTitle());
    headline->setAlignment(Qt::AlignCenter);
    lines->addWidget(headline);
    auto* subline = new QLabel(QStringLiteral("Ctrl+V, drag files in, or click to type"), area);
    subline->setFont(DesignFonts::callout());
    subline->setAlignment(Qt::AlignCenter);
    DesignPalette::setForeground(subline, DesignPalette::secondary());
    lines->addWidget(subline);
    stack->addLayout(lines);

    auto* choose = new QPushButton(
        SystemSymbol::icon(QStringLiteral("folder.badge.plus")), QStringLiteral("Choose files…"), area);
    choose->setObjectName(QStringLiteral("chooseFiles"));
    choose->setCursor(Qt::ArrowCursor);
    choose->setMinimumHeight(32);
    connect(choose, &QPushButton::clicked, &m_state, &MainWindowState::openFilesRequested);
    stack->addWidget(choose, 0, Qt::AlignHCenter);

    auto* example = linkButton(QStringLiteral("Try an example"), area);
    example->setObjectName(QStringLiteral("tryExample"));
    example->setToolTip(QStringLiteral("Load a sample sentence so you can see redaction work"));
    // Takes the same path as pasted text, so the sample is treated like any other input.
    connect(example, &QPushButton::clicked, this, [this] { takeText(sampleSentence()); });
    stack->addWidget(example, 0, Qt::AlignHCenter);

    auto* formats = linkButton(QStringLiteral("What can I redact?"), area);
    formats->setObjectName(QStringLiteral("whatCanIRedact"));
    formats->setFont(DesignFonts::caption());
    connect(formats, &QPushButton::clicked, this, &InputPane::showFormats);
    stack->addWidget(formats, 0, Qt::AlignHCenter);
    stack->addStretch(1);

    m_formats = buildFormatsPopover();
    return area;
}

QWidget* InputPane::buildFormatsPopover()
{
    // The popup flag makes this a window of its own that closes on a click outside it; the pane as
    // parent still owns it. It is positioned in screen coordinates.
    auto* popover = new QFrame(this, Qt::Popup);
    popover->setObjectName(QStringLiteral("supportedFormats"));
    popover->setFrameShape(QFrame::StyledPanel);
    // With the 16 margins on both sides, at most 298 is left for a row. The fixed width settles
    // where the labels wrap, and so the height adjustSize arrives at.
    popover->setFixedWidth(330);
    auto* rows = new QVBoxLayout(popover);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(9);
    // An empty symbol leaves the icon out, so the text starts at the left margin. The label's
    // stretch gives it the rest of the row to wrap in.
    const auto addLabel = [&](const QString& symbol, const QString& text, bool secondary = false) {
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        if (!symbol.isEmpty()) {
            auto* icon = new QLabel(popover);
            icon->setPixmap(SystemSymbol::pixmap(symbol, 14, DesignPalette::accent()));
            row->addWidget(icon, 0, Qt::AlignTop);
        }
        auto* label = new QLabel(text, popover);
        label->setFont(DesignFonts::callout());
        label->setWordWrap(true);
        if (secondary)
            DesignPalette::setForeground(label, DesignPalette::secondary());
        row->addWidget(label, 1);
        rows->addLayout(row);
    };
    const auto addDivider = [&] {
        auto* line = new QFrame(popover);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        DesignPalette::setForeground(line, DesignPalette::divider());
        rows->addWidget(line);
    };
    const auto addSection = [&](const QString& text) {
        auto* label = new QLabel(text, popover);
        QFont font = DesignFonts::caption();
        font.setWeight(QFont::DemiBold);
        label->setFont(font);
        DesignPalette::setForeground(label, DesignPalette::secondary());
        rows->addWidget(label);
    };
    auto* title = new QLabel(QStringLiteral("What VeilBrook can redact"), popover);
    QFont headline = DesignFonts::callout();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    rows->addWidget(title);
    addLabel(QStringLiteral("photo"), QStringLiteral("Images — PNG, JPEG, TIFF"));
    addLabel(QStringLiteral("doc.richtext"), QStringLiteral("PDF — every page redacted, saved flattened"));
    addLabel(QStringLiteral("doc.text"), QStringLiteral("Word, RTF, HTML, ODT — formatting kept on save"));
    addLabel(QStringLiteral("text.alignleft"), QStringLiteral("Text — TXT, Markdown, CSV, JSON, XML"));
    addDivider();
    addSection(QStringLiteral("Structured medical files"));
    addLabel(QStringLiteral("waveform.path.ecg"),
        QStringLiteral("DICOM (.dcm) · EDF (.edf) — header PHI, via Capture ▸ De-identify"));
    addDivider();
    addSection(QStringLiteral("Not supported yet"));
    addLabel(QString(), QStringLiteral("Excel (XLSX) · HL7 · FHIR · C-CDA · NIfTI · DICOM burned-in pixel text"), true);
    popover->hide();
    return popover;
}

void InputPane::showFormats()
{
    // Found by object name, so the name given in buildEmptyState has to stay the same: without a
    // match the pointer is null and is used two lines on.
    auto* anchor = m_emptyState->findChild<QWidget*>(QStringLiteral("whatCanIRedact"));
    // Must come before the width is read, as a popover that was not shown yet has no settled size.
    m_formats->adjustSize();
    // Centres the popover under the link. With a link 120 wide and a popover 330 wide, x is 60 -
    // 165 = -105: it starts 105 left of the link and its top meets the link's lower edge.
    const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() / 2 - m_formats->width() / 2, anchor->height()));
    m_formats->move(below);
    m_formats->show();
}

// Gives each kind of delivery its own route: text, images and documents go into the workspace,
// while videos, folders and limit messages go to the window state.
void InputPane::wirePasteHost()
{
    connect(m_host, &PasteHost::textDelivered, this, &InputPane::takeText);
    connect(m_host, &PasteHost::imageDelivered, this, [this](const QImage& image) { m_workspace.setImage(image); });
    connect(m_host, &PasteHost::imagesDelivered, this, [this](const std::vector<NamedImage>& images) {
        // Several images make several results, so the history opens to show them; a single one
        // leaves it as it is.
        if (images.size() >= 2)
            m_state.setShowHistory(true);
        std::vector<WorkspaceImageItem> items;
        for (const NamedImage& image : images)
            items.push_back({ image.image, image.name });
        m_workspace.importImages(std::move(items));
    });
    connect(m_host, &PasteHost::textFilesDelivered, this, [this](const std::vector<NamedText>& texts) {
        if (texts.size() >= 2)
            m_state.setShowHistory(true);
        std::vector<WorkspaceTextItem> items;
        for (const NamedText& text : texts)
            items.push_back({ text.text, text.name });
        m_workspace.importTextDocuments(std::move(items));
    });
    connect(
        m_host, &PasteHost::documentDelivered, this, [this](const std::vector<NamedImage>& pages, const QString& name) {
            // Pages without a picture are skipped, and a page without a name takes the document's.
            // Three pages with one null give two items.
            std::vector<WorkspaceImageItem> items;
            for (const NamedImage& page : pages)
                if (!page.image.isNull())
                    items.push_back({ page.image, page.name ? page.name : std::optional<QString>(name) });
            // With no usable page this stops before the model or the history is touched, so the
            // current session stays.
            if (items.empty())
                return;
            // Unlike loose images, a document opens the history even when it has a single page.
            m_state.setShowHistory(true);
            m_workspace.importDocument(std::move(items), name);
        });
    // Not loaded in this pane: the requests are passed straight on to the window state.
    connect(m_host, &PasteHost::videosDelivered, &m_state, &MainWindowState::openVideosRequested);
    connect(m_host, &PasteHost::foldersDelivered, &m_state, &MainWindowState::openFolderBatchRequested);
    // The pane has no message area of its own, so this notice and the next use the window's export
    // error.
    connect(
        m_host, &PasteHost::bulkTruncated, this, [this](int found) { m_state.setExportError(bulkLimitText(found)); });
    connect(m_host, &PasteHost::overBudget, this, [this](int leftOut) {
        m_state.setExportError(QStringLiteral("%1 of the files were left out — the pictures before them already "
                                              "fill the memory one import may use. Bring them in a batch at a time.")
                                   .arg(leftOut));
    });
}

// Only the found count is filled in: 120 gives "Importing the first 50 of 120 files." The 50 is
// part of the text and does not follow a limit kept elsewhere.
QString InputPane::bulkLimitText(int found)
{
    return QStringLiteral("Importing the first 50 of %1 files. Each result needs reviewing, so bring them in a batch "
                          "at a time — or drop the whole folder to redact every file straight to disk instead.")
        .arg(found);
}

// Serves text delivered by the host and the sample link. Typing and pasting inside the editor do
// not pass through here, so they never start a fresh session.
void InputPane::takeText(const QString& text)
{
    // Text over a loaded image or a reopened final output would stay hidden
    // behind it and end up in that session: it starts a fresh one instead.
    if (m_workspace.inputImage() || m_workspace.isFinalized() || !m_workspace.pages().empty())
        m_workspace.clear();
    // The editor is not written here; the model's change signal brings the text to it through
    // syncEditorFromModel.
    m_workspace.setInputText(text);
}

// Reached by Esc in the editor and by the Back button. With text present the view cannot change,
// since currentView goes by the text, so only the focus moves.
void InputPane::exitTextEntry()
{
    if (!m_workspace.inputText().isEmpty())
        releaseEditorFocus();
    else
        m_state.setStartedTyping(false);
}

// Raised each time because placePill raises the pill, which would otherwise end up above the ring.
void InputPane::showRing()
{
    m_dropRing->setGeometry(m_host->rect());
    m_dropRing->setVisible(m_dropTargeted || m_host->hasFocus());
    m_dropRing->raise();
}

// The focus goes to the host rather than nowhere, so the ring appears and a paste lands there. If
// another control has the focus, it is left alone.
void InputPane::releaseEditorFocus()
{
    if (m_editor->hasFocus())
        m_host->setFocus(Qt::OtherFocusReason);
}

// Typing comes back here through the model's signal; the early return then leaves the editor, and
// with it the caret, untouched.
void InputPane::syncEditorFromModel()
{
    TextFiller* fill = m_editor->filler();
    const QString& text = m_workspace.inputText();
    // The editor's plain text is as long as its document; reading megabytes
    // out of it only to learn that a cleared input differs is spared.
    const bool sameLength = m_editor->document()->characterCount() - 1 == text.size();
    // During a fill the editor holds only part of the text, so the target is compared instead.
    // Otherwise the length is checked first; characterCount includes the closing paragraph mark,
    // so "abc" counts 4 and the 1 is taken off.
    if (fill->isFilling() ? fill->target() == text : sameLength && m_editor->toPlainText() == text)
        return;
    // The flag covers only what replaceAll inserts before it returns. Slices that follow later are
    // held back by the isFilling check in the textChanged handler.
    m_syncingEditor = true;
    fill->replaceAll(text, TextFiller::Caret::end);
    m_syncingEditor = false;
}

void InputPane::pushEditorText()
{
    const QString text = m_editor->toPlainText();
    if (text != m_workspace.inputText())
        m_workspace.setInputText(text);
}

// The order of the checks decides. A finalized session that has an image shows the image, and an
// image wins over text. With empty text, startedTyping alone tells the text entry from the empty
// state.
InputPane::View InputPane::currentView() const
{
    if (m_workspace.isFinalized() && !m_workspace.inputImage())
        return View::finalText;
    if (m_workspace.inputImage())
        return View::image;
    if (!m_workspace.inputText().isEmpty() || m_state.startedTyping())
        return View::textEntry;
    return View::empty;
}

QString InputPane::title() const
{
    return m_header->title();
}

QStringList InputPane::headerButtons() const
{
    QStringList names;
    // isHidden reflects the setVisible calls made in refresh, whereas isVisible would be false for
    // all of them until the window is shown. The list follows the layout order.
    for (QToolButton* button : { m_reattempt, m_upload, m_clear, m_back })
        if (!button->isHidden())
            names << button->accessibleName();
    return names;
}

// Runs for many different signals, so it derives everything from the current model and state
// rather than from what changed, and may be called at any time once the constructor has built the
// widgets.
void InputPane::refresh()
{
    const auto& session = m_workspace.current();
    const bool named = session.name.has_value();
    const bool finalized = m_workspace.isFinalized();
    // A session's name wins over the saved title; a finalized session without a name shows the
    // latter and no badge.
    m_header->setTitle(named ? *session.name
            : finalized      ? QStringLiteral("Redacted · saved")
                             : QStringLiteral("Original"));
    m_docSymbol->setVisible(named);
    m_badge->setVisible(named && finalized);

    // Examples: the empty state shows only the upload button; a started but empty text entry only
    // Back; typed text upload and Clear; a single unfinished image adds the redact-again button.
    const bool hasContent = m_workspace.inputImage() || !m_workspace.inputText().isEmpty() || finalized;
    const bool document = !m_workspace.pages().empty();
    m_reattempt->setVisible(hasContent && m_workspace.inputImage() && !finalized && !document);
    // Disabled rather than hidden during a run, so the header does not shift and a second run
    // cannot be started from here.
    m_reattempt->setEnabled(!m_workspace.isProcessing());
    m_upload->setVisible(hasContent || !m_state.startedTyping());
    m_clear->setVisible(hasContent);
    m_clear->setEnabled(hasContent);
    m_back->setVisible(!hasContent && m_state.startedTyping());

    const View view = currentView();
    switch (view) {
    case View::finalText: {
        // An empty result is shown as one space. The comparison below uses the same string, so
        // repeated refreshes do not fill it in again.
        const QString text = m_workspace.redactedText().isEmpty() ? QStringLiteral(" ") : m_workspace.redactedText();
        // While slices are going in, the widget's text is incomplete and would always differ,
        // restarting the fill on each refresh; the target is compared instead.
        if (m_finalFill->isFilling() ? m_finalFill->target() != text : m_finalText->toPlainText() != text)
            m_finalFill->replaceAll(text);
        m_views->setCurrentWidget(m_finalText);
        break;
    }
    case View::image:
        // This view is chosen only when the model has an image, so the dereference holds.
        m_image->setImage(*m_workspace.inputImage());
        m_views->setCurrentWidget(m_image);
        break;
    case View::textEntry:
        m_views->setCurrentWidget(m_editor);
        // The focus is taken only on entering this view. Each typed character leads back here, and
        // without the check a refresh after Esc would pull the focus into the editor again. A pane
        // not on screen does not ask for it.
        if (m_shown != View::textEntry && isVisible())
            m_editor->setFocus(Qt::OtherFocusReason);
        break;
    case View::empty:
        m_views->setCurrentWidget(m_emptyState);
        break;
    }
    // Set after the switch, which needs the previous view.
    m_shown = view;
    refreshPages();
}

// A session without pages has a count of 0, which hides both controls. The pill is placed last
// because its width may change with the numbers it shows.
void InputPane::refreshPages()
{
    const int count = static_cast<int>(m_workspace.pages().size());
    m_pagePicker->setVisible(count > 0);
    m_pagePill->setVisible(count > 0);
    m_pagePicker->setPosition(m_workspace.currentPageIndex(), count);
    m_pagePill->setPosition(m_workspace.currentPageIndex(), count);
    placePill();
}

void InputPane::placePill()
{
    // Beside the zoom cluster, under the page: never over it.
    m_pagePill->adjustSize();
    // The band is in the image's coordinates and the pill in the host's, so it is mapped across
    // first.
    const QRect band = m_image->controlsBand().translated(m_image->mapTo(m_host, QPoint(0, 0)));
    // QRect::right() is one less than the true edge. A band at x 10, 200 wide, has right() 209;
    // with a pill 80 wide, x is 209 + 1 - 80 = 130 and both end at 210. A band 40 high centres a
    // pill 24 high 8 below its top; a taller pill starts at the top.
    m_pagePill->move(
        band.right() + 1 - m_pagePill->width(), band.top() + std::max(0, (band.height() - m_pagePill->height()) / 2));
    m_pagePill->raise();
}

// Watches the empty state and the host. Only the left press on the empty state is consumed; the
// host's focus and resize events still reach it.
bool InputPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_emptyState && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton) {
            // The state's change signal leads to refresh, which shows the editor and gives it the
            // focus.
            m_state.setStartedTyping(true);
            return true;
        }
    }
    // The host taking the focus (Esc from the editor, Tab) shows it with the
    // same ring as a drop: a paste then lands here.
    if (watched == m_host && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        showRing();
    // Neither the ring nor the pill is in a layout, so they have to follow the host's size here.
    if (watched == m_host && event->type() == QEvent::Resize) {
        m_dropRing->setGeometry(m_host->rect());
        placePill();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace veilbrook
