/*
 * Builds the output side of the window, a header over a stack of five pages, and keeps it in step
 * with the workspace and the window's state. Both report changes to refresh(), which updates the
 * controls, asks state() which page applies and fills that page before showing it. Text goes
 * through refreshText(), which turns token ranges into document spans, and markVisibleSpans(),
 * which paints those near the view. The picture page carries a canvas, a video review, editing
 * strips and a page pill, placed by hand over the image. Copy, share and save are only requested
 * here, by signals.
 */
#include "Output/RedactedPane.h"

#include "Canvas/EditableCanvas.h"
#include "Canvas/EditingToolbar.h"
#include "Canvas/EditorState.h"
#include "Canvas/StyleBars.h"
#include "DesignSystem/Controls.h"
#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/EmptyStateView.h"
#include "DesignSystem/PageControls.h"
#include "DesignSystem/PaneHeaderBar.h"
#include "DesignSystem/PannableImage.h"
#include "DesignSystem/SystemSymbol.h"
#include "DesignSystem/TextFiller.h"
#include "Foundation/MainWindowState.h"
#include "Output/DragOutHandle.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "Video/TrimBar.h"
#include "Video/VideoReviewOverlay.h"
#include "Video/VideoTransport.h"
#include "Workspace/ClipSession.h"
#include "Workspace/WorkspaceMarks.h"
#include "Workspace/WorkspaceModel.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextBlock>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace veilbrook {

namespace {

// Returns the label, not the row that holds it with its icon. The label ends up a child of that
// row, so callers reach the row through parentWidget() and must add the row, not the label, to
// their layout.
QLabel* symbolLabel(const QString& symbol, const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(true);
    DesignPalette::setForeground(label, color);
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(row);
    icon->setPixmap(SystemSymbol::pixmap(symbol, 12, color));
    layout->addWidget(icon, 0, Qt::AlignTop);
    label->setParent(row);
    layout->addWidget(label, 1);
    return label;
}

} // namespace

RedactedPane::RedactedPane(WorkspaceModel& workspace, MainWindowState& state, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_output(workspace)
    , m_state(state)
{
    setObjectName(QStringLiteral("redactedPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new PaneHeaderBar(QStringLiteral("Redacted"), this);
    m_copy = iconButton(QString(), QStringLiteral("Copy"), QStringLiteral("Copy"), m_header);
    m_save = iconButton(
        QStringLiteral("square.and.arrow.down"), QStringLiteral("Save…"), QStringLiteral("Save"), m_header);
    m_pagePicker = new PageControls(PageControls::Form::header, m_header);
    connect(m_pagePicker, &PageControls::pageRequested, this, [this](int index) { m_output.goToPage(index); });
    m_header->trailingLayout()->addWidget(m_pagePicker);
    m_dragHandle = new DragOutHandle(m_workspace, m_header);
    m_header->trailingLayout()->addWidget(m_dragHandle);
    m_header->trailingLayout()->addWidget(m_copy);
    // Sharing goes through the desktop portal's chooser of applications;
    // without the portal there is no way to share, and no button.
    if (m_state.sharingAvailable()) {
        m_share = iconButton(
            QStringLiteral("square.and.arrow.up"), QStringLiteral("Open With…"), QStringLiteral("Open With"), m_header);
        m_header->trailingLayout()->addWidget(m_share);
        connect(m_share, &QToolButton::clicked, &m_state, &MainWindowState::shareRequested);
    }
    m_header->trailingLayout()->addWidget(m_save);
    column->addWidget(m_header);
    connect(m_copy, &QToolButton::clicked, &m_state, &MainWindowState::copyRequested);
    connect(m_save, &QToolButton::clicked, this, &RedactedPane::requestSave);

    // Window-wide shortcuts, so copy and save work wherever in the window the focus is, not only
    // inside this pane.
    auto* copyShortcut = new QShortcut(QKeySequence::Copy, this);
    copyShortcut->setContext(Qt::WindowShortcut);
    connect(copyShortcut, &QShortcut::activated, &m_state, &MainWindowState::copyRequested);
    auto* saveShortcut = new QShortcut(QKeySequence::Save, this);
    saveShortcut->setContext(Qt::WindowShortcut);
    connect(saveShortcut, &QShortcut::activated, this, &RedactedPane::requestSave);

    // The pages are built here once and then only switched between. The text page must exist
    // before the context menu is attached to m_text below, because buildTextOutput() is what
    // creates it.
    m_states = new QStackedWidget(this);
    m_failed = new EmptyStateView(QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("Couldn't scan this"),
        QStringLiteral("Detection failed — this output isn't trustworthy. Try again or clear."),
        DesignPalette::warning(), m_states);
    m_empty = new EmptyStateView(QStringLiteral("eye.slash"), QStringLiteral("Redacted output appears here"),
        QStringLiteral("Paste text or a screenshot on the left."), DesignPalette::secondary(), m_states);
    m_states->addWidget(m_failed);
    m_states->addWidget(m_empty);
    m_states->addWidget(buildTextOutput());
    m_states->addWidget(buildScanProgress());
    m_states->addWidget(buildImageOutput());
    column->addWidget(m_states, 1);

    m_states->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_states, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& at) { contextMenu()->popup(m_states->mapToGlobal(at)); });
    m_text->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_text, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& at) { contextMenu()->popup(m_text->mapToGlobal(at)); });

    // Connected last, as refresh() touches widgets from every page built above. The direct call
    // then shows the present state without waiting for a first change.
    m_output.observeOutput(this, [this] { refresh(); });
    connect(&m_state, &MainWindowState::changed, this, &RedactedPane::refresh);
    refresh();
}

QWidget* RedactedPane::buildTextOutput()
{
    m_textState = new QWidget(m_states);
    auto* stack = new QVBoxLayout(m_textState);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_text = new QPlainTextEdit(m_textState);
    m_text->setObjectName(QStringLiteral("redactedText"));
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFont(DesignFonts::monospacedBody());
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->document()->setDocumentMargin(16);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    stack->addWidget(m_text, 1);
    connect(m_text->verticalScrollBar(), &QScrollBar::valueChanged, this, &RedactedPane::markVisibleSpans);
    // A long output arrives a slice at a time: the marks follow what is in.
    m_fill = new TextFiller(m_text);
    // While the text was filling, spans past its end were left unmarked. Resetting m_marked to a
    // pair that no real index range can equal makes markVisibleSpans() paint again instead of
    // returning early.
    connect(m_fill, &TextFiller::finished, this, [this] {
        m_marked = { -1, -1 };
        markVisibleSpans();
    });
    // A resize of the viewport changes which text is in view without necessarily moving the scroll
    // bar, so eventFilter() watches for it and marks the spans again.
    m_text->viewport()->installEventFilter(this);

    m_copyText = new QPushButton(m_textState);
    m_copyText->setObjectName(QStringLiteral("copyText"));
    m_copyText->setToolTip(QStringLiteral("Copy the redacted text to the clipboard"));
    connect(m_copyText, &QPushButton::clicked, &m_state, &MainWindowState::copyRequested);
    auto* buttonRow = new QHBoxLayout();
    buttonRow->setContentsMargins(0, 8, 0, 8);
    buttonRow->addWidget(m_copyText, 0, Qt::AlignHCenter);
    stack->addLayout(buttonRow);
    stack->addWidget(footer(m_textState));
    return m_textState;
}

QWidget* RedactedPane::buildScanProgress()
{
    m_scanning = new QWidget(m_states);
    m_scanning->setObjectName(QStringLiteral("scanProgress"));
    auto* stack = new QVBoxLayout(m_scanning);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(10);
    stack->addStretch(1);
    auto* spinner = new QProgressBar(m_scanning);
    // Equal minimum and maximum make Qt show a busy indicator, as the scan reports a stage in
    // words and no fraction done.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    stack->addWidget(spinner, 0, Qt::AlignHCenter);
    m_scanStage = new QLabel(m_scanning);
    m_scanStage->setObjectName(QStringLiteral("scanStage"));
    m_scanStage->setFont(DesignFonts::callout());
    m_scanStage->setAlignment(Qt::AlignCenter);
    m_scanStage->setWordWrap(true);
    stack->addWidget(m_scanStage);
    auto* promise
        = new QLabel(QStringLiteral("Nothing is shown until the whole picture has been checked."), m_scanning);
    promise->setFont(DesignFonts::caption());
    promise->setAlignment(Qt::AlignCenter);
    promise->setWordWrap(true);
    DesignPalette::setForeground(promise, DesignPalette::secondary());
    stack->addWidget(promise);
    stack->addStretch(1);
    return m_scanning;
}

QString RedactedPane::scanStageText() const
{
    return m_scanStage->text();
}

QWidget* RedactedPane::buildImageOutput()
{
    m_imageState = new QWidget(m_states);
    auto* stack = new QVBoxLayout(m_imageState);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The zoom itself lives in m_state. The image reads and writes it through these two functions
    // and hears of changes made elsewhere through zoomChanged.
    m_image = new PannableImage([this] { return m_state.redactedZoom(); },
        [this](double zoom) { m_state.setRedactedZoom(zoom); }, topInset, 0, m_imageState);
    m_image->setObjectName(QStringLiteral("redactedImage"));
    connect(&m_state, &MainWindowState::zoomChanged, m_image, &PannableImage::zoomChanged);
    stack->addWidget(m_image, 1);
    m_pagePill = new PageControls(PageControls::Form::pill, m_image);
    connect(m_pagePill, &PageControls::pageRequested, this, [this](int index) { m_output.goToPage(index); });
    // The pill, the review and the strips are children of the image outside any layout, so nothing
    // moves them when the image changes size. eventFilter() does that.
    m_image->installEventFilter(this);

    // The one place where the current tool and style are held. The toolbar and the style bars are
    // given it directly, while the canvas gets its values copied in: once here, then on each
    // change signal.
    m_editor = new EditorState(&UserDefaults::standard(), this);
    m_canvas = new EditableCanvas(m_workspace.marks(), *m_image);
    m_canvas->setTool(m_editor->tool());
    m_canvas->setStyle(m_editor->style());
    connect(m_editor, &EditorState::toolChanged, m_canvas, [this] { m_canvas->setTool(m_editor->tool()); });
    connect(m_editor, &EditorState::styleChanged, m_canvas, [this] { m_canvas->setStyle(m_editor->style()); });
    // Over a loaded clip's first frame: its review while it plays or a frame
    // is previewed. Choosing a tool goes back to the first frame to draw.
    m_videoReview = new VideoReviewOverlay(m_output.clip(), m_workspace.look(), m_image);
    connect(m_editor, &EditorState::toolChanged, this, [this] {
        if (m_output.clip().isVideoPlaying() || m_output.clip().isPreviewingFrame())
            m_output.clip().returnToDrawingSurface();
    });
    // Each of these can change whether the review has something to show over the picture, so all
    // three lead to the same placing and refreshing.
    for (auto signal : { &ClipSession::videoPlayerChanged, &ClipSession::isVideoPlayingChanged,
             &ClipSession::isPreviewingFrameChanged })
        connect(&m_output.clip(), signal, this, &RedactedPane::placeVideoReview);
    m_strips = new QWidget(m_image);
    m_strips->setObjectName(QStringLiteral("editingStrips"));
    auto* strips = new QVBoxLayout(m_strips);
    strips->setContentsMargins(0, 0, 0, 0);
    strips->setSpacing(0);
    m_toolbar = new EditingToolbar(m_workspace, *m_editor, m_strips);
    m_styleBars = new StyleBars(m_workspace, *m_editor, m_strips);
    strips->addWidget(m_toolbar);
    strips->addWidget(m_styleBars);
    connect(m_styleBars, &StyleBars::stripsChanged, this, &RedactedPane::placeEditingStrips);
    // Room for strips that came during a press is made once it ends.
    connect(m_canvas, &EditableCanvas::pressFinished, this, &RedactedPane::placeEditingStrips);
    // Undo and redo of the marks while the focus is in the picture's view.
    auto* undo = new QShortcut(QKeySequence::Undo, m_imageState);
    undo->setContext(Qt::WidgetWithChildrenShortcut);
    connect(undo, &QShortcut::activated, this, [this] {
        m_canvas->discardText();
        m_output.undo();
    });
    auto* redo = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), m_imageState);
    redo->setContext(Qt::WidgetWithChildrenShortcut);
    connect(redo, &QShortcut::activated, this, [this] {
        m_canvas->discardText();
        m_output.redo();
    });
    // Undo and redo step back or forward from what is stored: a label still
    // being typed is dropped rather than left open over what changed.
    for (QToolButton* button : { m_toolbar->undoButton(), m_toolbar->redoButton() })
        connect(button, &QToolButton::clicked, m_canvas, &EditableCanvas::discardText);
    // Both bars sit in the layout under the picture for good, and refresh() shows them only while
    // a clip is pending.
    m_videoTransport = new VideoTransport(m_output.clip(), m_imageState);
    stack->addWidget(m_videoTransport);
    m_trimBar = new TrimBar(m_output.clip(), m_imageState);
    stack->addWidget(m_trimBar);
    stack->addWidget(detectionCallout(m_imageState));
    stack->addWidget(footer(m_imageState));
    return m_imageState;
}

QWidget* RedactedPane::detectionCallout(QWidget* parent)
{
    auto* bar = new RuledBar(RuledBar::Edge::top, parent);
    DesignPalette::setBackground(bar, DesignPalette::barMaterial());
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(6);
    auto* icon = new QLabel(bar);
    icon->setPixmap(
        SystemSymbol::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 14, DesignPalette::warning()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* label = new QLabel(bar);
    label->setTextFormat(Qt::RichText);
    label->setText(
        QStringLiteral("Detection isn't exhaustive — use the <span style=\"color:%1\">&#x25AC;</span> Redact "
                       "tool to cover anything it missed.")
            .arg(DesignPalette::warning().name()));
    QFont font = DesignFonts::callout();
    font.setWeight(QFont::Medium);
    label->setFont(font);
    label->setWordWrap(true);
    row->addWidget(label, 1);
    return bar;
}

QWidget* RedactedPane::footer(QWidget* parent)
{
    auto* box = new QWidget(parent);
    DesignPalette::setBackground(box, DesignPalette::barMaterial());
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(14, 14, 14, 14);
    rows->setSpacing(4);
    const QColor secondary = DesignPalette::secondary();
    auto* onDevice = symbolLabel(QStringLiteral("sparkles"),
        QStringLiteral("Redaction runs on-device with local AI — nothing leaves this computer."),
        DesignFonts::caption(), secondary, box);
    // Set on the row, so that the tooltip also appears over the icon.
    onDevice->parentWidget()->setToolTip(QStringLiteral(
        "Detection uses on-device models (and Apple Intelligence when available). Everything runs locally — no "
        "network, no account, no server — so PHI never leaves this computer and it works fully offline."));
    rows->addWidget(onDevice->parentWidget());
    auto* flattened = symbolLabel(QStringLiteral("checkmark.shield"),
        QStringLiteral("Exports are flattened — no EXIF, GPS or original pixels remain."), DesignFonts::caption(),
        secondary, box);
    rows->addWidget(flattened->parentWidget());

    auto* guidance = new QHBoxLayout();
    guidance->setSpacing(5);
    auto* book = new QLabel(box);
    book->setPixmap(SystemSymbol::pixmap(QStringLiteral("book"), 12, secondary));
    guidance->addWidget(book);
    auto* phi = new QPushButton(QStringLiteral("What is PHI?"), box);
    phi->setObjectName(QStringLiteral("whatIsPHI"));
    phi->setFlat(true);
    QFont underlined = DesignFonts::caption();
    underlined.setUnderline(true);
    phi->setFont(underlined);
    phi->setCursor(Qt::PointingHandCursor);
    connect(phi, &QPushButton::clicked, this, [this] { m_state.openGlossary(QStringLiteral("phi")); });
    guidance->addWidget(phi);
    // Appends a label to the row at the moment it is called, so the order of these calls and the
    // addWidget calls around them is the order on screen.
    const auto text = [&](const QString& words) {
        auto* label = new QLabel(words, box);
        label->setFont(DesignFonts::caption());
        DesignPalette::setForeground(label, secondary);
        guidance->addWidget(label);
        return label;
    };
    text(QStringLiteral("·"));
    auto* link = new QLabel(box);
    link->setTextFormat(Qt::RichText);
    // Both values go in with a single call, which keeps a percent sign inside the address from
    // being taken for the placeholder of the color.
    link->setText(QStringLiteral("<a href=\"%1\" style=\"color:%2\">HHS Safe Harbor guidance</a>")
                      .arg(QString::fromLatin1(safeHarborGuidanceURL), secondary.name()));
    link->setFont(DesignFonts::caption());
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setOpenExternalLinks(true);
    guidance->addWidget(link);
    text(QStringLiteral("· not legal advice."));
    guidance->addStretch(1);
    rows->addLayout(guidance);
    return box;
}

// The order of the tests decides. A detection error comes first and hides any output still held.
// Without an input image the pane shows text or the empty page; an output whose redacted text is
// empty still counts as text as long as hasOutput() holds.
RedactedPane::State RedactedPane::state() const
{
    if (m_output.detectionError())
        return State::detectionFailed;
    // While new text waits for its detection the last output stays in view
    // (it cannot leave the window until the detection has caught up).
    if (!m_output.inputImage())
        return m_output.hasOutput() || !m_output.redactedText().isEmpty() ? State::text : State::empty;
    // With an input image but no redacted one the scan page is shown, never the unredacted input.
    // It also means that State::image guarantees a redacted image, which refresh() relies on when
    // it dereferences it.
    return m_output.redactedImage() ? State::image : State::scanning;
}

// The menu is built at the first request and reused, so whether its entries may be used is worked
// out again at each opening. Every entry lets output leave the window, which is why one flag
// serves them all; an entry of another kind would need its own test.
QMenu* RedactedPane::contextMenu()
{
    if (!m_menu) {
        m_menu = new QMenu(this);
        m_menu->addAction(SystemSymbol::icon(QStringLiteral("doc.on.doc")), QStringLiteral("Copy"), &m_state,
            &MainWindowState::copyRequested);
        if (m_state.sharingAvailable())
            m_menu->addAction(SystemSymbol::icon(QStringLiteral("square.and.arrow.up")), QStringLiteral("Open With…"),
                &m_state, &MainWindowState::shareRequested);
        m_menu->addAction(SystemSymbol::icon(QStringLiteral("square.and.arrow.down")), QStringLiteral("Save…"), this,
            &RedactedPane::requestSave);
    }
    const bool allowed = m_output.egressAllowed() && !m_output.clip().videoExportProgress();
    for (QAction* action : m_menu->actions())
        action->setEnabled(allowed);
    return m_menu;
}

QList<QPair<int, int>> RedactedPane::highlightedSpans() const
{
    return m_spans;
}

// Runs on every refresh of the text page, many of which have nothing to do with the text. When
// both the text and the token ranges are as last shown it returns, so the document is not filled
// again. When only the ranges differ, the document stays and just the spans are rebuilt.
void RedactedPane::refreshText()
{
    const QString& redacted = m_output.redactedText();
    // Empty output is shown as a single space, and the ranges below are checked against this text
    // rather than the original.
    const QString text = redacted.isEmpty() ? QStringLiteral(" ") : redacted;
    const bool textChanged = text != m_shownText;
    if (!textChanged && m_output.tokenRanges() == m_shownRanges)
        return;
    if (textChanged) {
        m_shownText = text;
        // The old marks go before the text they point into is replaced.
        m_text->setExtraSelections({});
        m_fill->replaceAll(text);
    }
    // The spans come from the redaction itself, in order: one pass, and a
    // bracketed word the user typed is never taken for a token. The document
    // holds a CR LF as one line break, so every pair before an offset moves
    // its position back by one; the same walk over the text counts them.
    m_shownRanges = m_output.tokenRanges();
    m_spans.clear();
    m_spans.reserve(qsizetype(m_shownRanges.size()));
    // Carried from one call of documentPosition() to the next: how far the text has been searched
    // and how many CR LF pairs were found so far. This keeps the work to one pass over the text,
    // however many tokens there are.
    qsizetype scanned = 0;
    qsizetype pairs = 0;
    // A pair counts only when both its characters lie before the offset. For "a\r\nb[X]" the token
    // is at 4 to 7: the walk to 4 finds the pair at 1 and gives 3, the walk to 7 finds no more and
    // gives 6, so the span is position 3, length 3. Offsets must not go backwards, or pairs beyond
    // them would be subtracted too.
    const auto documentPosition = [&](qsizetype offset) {
        for (; scanned + 1 < offset; ++scanned)
            if (text[scanned] == u'\r' && text[scanned + 1] == u'\n')
                ++pairs;
        scanned = std::max(scanned, offset - 1);
        return offset - pairs;
    };
    // Ranges that are empty, reach outside the text or start before the point already searched are
    // skipped. The last rule is what keeps the walk moving forward and the spans in the order that
    // the searches in markVisibleSpans() need.
    for (const TextRange& range : m_shownRanges) {
        if (range.start < 0 || range.end > text.size() || range.isEmpty() || range.start < scanned)
            continue;
        const qsizetype start = documentPosition(range.start);
        const qsizetype end = documentPosition(range.end);
        m_spans.append({ int(start), int(end - start) });
    }
    // m_marked holds indexes into m_spans, not text positions. With the list rebuilt, the same
    // indexes may stand for other places, so the old value must not match.
    m_marked = { -1, -1 };
    markVisibleSpans();
}

// Only looks on: the events go to the base class and on to the widget they were meant for. The
// picture's overlays are placed again here, since a change of its size moves the controls band and
// the width that the strips should fill.
bool RedactedPane::eventFilter(QObject* watched, QEvent* event)
{
    if (m_text && watched == m_text->viewport() && event->type() == QEvent::Resize)
        markVisibleSpans();
    if (watched == m_image && event->type() == QEvent::Resize) {
        placePill();
        placeVideoReview();
        placeEditingStrips();
    }
    return QWidget::eventFilter(watched, event);
}

// Marks the spans near the visible part of the text instead of all of them, which keeps scrolling
// through a long output cheap. Called on scrolling, on resizing, after new spans and once the
// filling ends; callers that change the spans or the text reset m_marked first.
void RedactedPane::markVisibleSpans()
{
    // The pair 0, 0 stands for nothing marked, so repeated calls without spans do not set an empty
    // selection again and again.
    if (m_spans.isEmpty()) {
        if (m_marked != QPair<qsizetype, qsizetype>(0, 0))
            m_text->setExtraSelections({});
        m_marked = { 0, 0 };
        return;
    }
    const QRect view = m_text->viewport()->rect();
    const int first = m_text->cursorForPosition(view.topLeft()).position();
    const int last = m_text->cursorForPosition(view.bottomRight()).position();
    // A screenful of margin on either side keeps short scrolls marked; while
    // the output fills, only the part that is in.
    const int margin = std::max(2000, last - first);
    // With 5000 to 6500 in view the margin is 2000 and spans are looked for from 3000 to 8500. The
    // upper limit is the last position the document has now, as characterCount() includes the
    // closing paragraph separator.
    const int from = std::max(0, first - margin);
    const int to = std::min(last + margin, m_text->document()->characterCount() - 1);
    // Binary search for the first span that ends after `from`. One that begins earlier and reaches
    // in is kept: with `from` at 100, a span of 20 at 90 ends at 110 and is marked.
    const auto begin = std::lower_bound(m_spans.cbegin(), m_spans.cend(), from,
        [](const QPair<int, int>& span, int at) { return span.first + span.second <= at; });
    // Stops at the first span that ends after `to`, so a token only partly filled in is left out.
    // With `to` at 500, a span of 10 at 495 is not marked. Were it included, the cursor below
    // could be sent to a position the document does not have yet.
    const auto end = std::lower_bound(
        begin, m_spans.cend(), to, [](const QPair<int, int>& span, int at) { return span.first + span.second <= at; });
    // Small scrolls often leave the same spans in range, and then the selections are not built
    // again.
    const QPair<qsizetype, qsizetype> marked { begin - m_spans.cbegin(), end - m_spans.cbegin() };
    if (marked == m_marked)
        return;
    m_marked = marked;

    QTextCharFormat format;
    QColor fill = DesignPalette::accent();
    fill.setAlphaF(0.22f);
    format.setBackground(fill);
    // Extra selections are painted over the text without changing the document or what the user
    // has selected. Setting them replaces the whole earlier list.
    QList<QTextEdit::ExtraSelection> selections;
    selections.reserve(end - begin);
    for (auto it = begin; it != end; ++it) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(m_text->document());
        selection.cursor.setPosition(it->first);
        selection.cursor.setPosition(it->first + it->second, QTextCursor::KeepAnchor);
        selection.format = format;
        selections << selection;
    }
    m_text->setExtraSelections(selections);
}

// The strips float over the top of the image at its full width, and the top inset makes room for
// them. refresh() calls this before the picture page is shown, so the test below is isHidden(),
// which tells whether the strips themselves were hidden; isVisible() would also be false just
// because the page is not in front yet.
void RedactedPane::placeEditingStrips()
{
    m_strips->adjustSize();
    const int height = m_strips->sizeHint().height();
    m_strips->setGeometry(0, 0, m_image->width(), height);
    m_strips->raise();
    // The picture starts below the strips, however many style bars show;
    // never while a press is under way, which would move the picture under
    // the pointer.
    if (!m_canvas->isPressing())
        m_image->setTopInset(m_strips->isHidden() ? topInset : std::max<double>(topInset, height));
}

// Each raise puts a widget on top of its siblings, so the order of the calls matters: the review
// goes over the picture, the strips over the review, and the pill last.
void RedactedPane::placeVideoReview()
{
    m_videoReview->setGeometry(m_image->rect());
    m_videoReview->refresh();
    m_videoReview->raise();
    // The editing strips stay reachable over the review.
    m_strips->raise();
    m_pagePill->raise();
}

// Shared by the button, the shortcut and the menu. A pending clip is saved through this pane's own
// signal, everything else through the window's state. refresh() disables the button during a
// clip's export but not the shortcut, so the progress is tested again here.
void RedactedPane::requestSave()
{
    if (m_output.clip().isVideoPending()) {
        // One export or copy of a clip at a time, from the button or the key.
        if (!m_output.clip().videoExportProgress())
            emit videoSaveRequested();
        return;
    }
    emit m_state.exportRequested();
}

void RedactedPane::placePill()
{
    // Beside the zoom cluster, under the page: never over it.
    m_pagePill->adjustSize();
    // QRect::right() is one less than the true edge, hence the added 1: a band from 100, 200 wide,
    // has right() 299, and a pill 60 wide goes to 240 and ends flush with it. In height it is
    // centered, a pill of 24 in a band of 40 starting 8 down; one taller than the band starts at
    // its top.
    const QRect band = m_image->controlsBand();
    m_pagePill->move(
        band.right() + 1 - m_pagePill->width(), band.top() + std::max(0, (band.height() - m_pagePill->height()) / 2));
    m_pagePill->raise();
}

// Brings every control and the shown page up to date from scratch, so it can be called after any
// change and any number of times.
void RedactedPane::refresh()
{
    const int pages = static_cast<int>(m_output.pages().size());
    m_pagePicker->setVisible(pages > 0);
    m_pagePill->setVisible(pages > 0);
    // The position is set before placePill(), which fits the pill to its contents and then aligns
    // it by its right edge.
    m_pagePicker->setPosition(m_output.currentPageIndex(), pages);
    m_pagePill->setPosition(m_output.currentPageIndex(), pages);
    placePill();
    m_failed->setSubtitle(m_output.detectionFailureReason().value_or(
        QStringLiteral("Detection failed — this output isn't trustworthy. Try again or clear.")));
    m_scanStage->setText(m_output.imageScanStage().value_or(QStringLiteral("Redacting…")));
    // One export or copy of a clip at a time.
    const bool allowed = m_output.egressAllowed() && !m_output.clip().videoExportProgress();
    const bool copied = m_state.copied();
    m_copy->setIcon(SystemSymbol::icon(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc")));
    m_copy->setEnabled(allowed);
    m_save->setEnabled(allowed);
    // The share button exists only if sharing was available when the pane was built.
    if (m_share)
        m_share->setEnabled(allowed);
    m_copyText->setText(copied ? QStringLiteral("Copied") : QStringLiteral("Copy text"));
    m_copyText->setIcon(SystemSymbol::icon(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc")));
    m_copyText->setEnabled(allowed);

    switch (state()) {
    case State::detectionFailed:
        m_states->setCurrentWidget(m_failed);
        break;
    case State::empty:
        m_states->setCurrentWidget(m_empty);
        break;
    case State::text:
        // Filled before the page comes to the front, so that older text is not shown first.
        refreshText();
        m_states->setCurrentWidget(m_textState);
        break;
    case State::scanning:
        m_states->setCurrentWidget(m_scanning);
        break;
    case State::image: {
        // A finished redaction restored from the history is shown, not edited.
        const bool editable = !m_output.isFinalized();
        // Without editing the canvas takes no input and the strips are hidden, which also lets
        // placeEditingStrips() return the picture to its plain top inset.
        m_canvas->setEnabled(editable);
        m_strips->setVisible(editable);
        m_image->setImage(*m_output.redactedImage());
        const bool video = m_output.clip().isVideoPending();
        m_videoTransport->setVisible(video);
        m_trimBar->setVisible(video);
        // Placed only after the visibility of the strips is settled, because the inset depends on
        // it. The page itself is brought forward last, with the image and its overlays already in
        // place.
        placeVideoReview();
        placeEditingStrips();
        m_states->setCurrentWidget(m_imageState);
        break;
    }
    }
}

} // namespace veilbrook
