/*
 * Presents short status cards and an editable result card in one floating, frameless window, kept
 * by a process-wide object. The show methods build a content widget and pass it to present(),
 * which drops the previous content, resizes and places the window, and starts a timed hide if one
 * is given. The window paints nothing itself: the content draws the rounded background, and the
 * window is masked to the same outline. The result card reports through signals, which
 * showQuickAccess() ties to the caller's callbacks and to dismiss().
 */
#include "Shell/RedactHUD.h"

#include "DesignSystem/SystemSymbol.h"
#include "Foundation/ClipboardAccess.h"
#include "Foundation/FloatingWindows.h"
#include "Foundation/PanelPlacement.h"

#include <QApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegion>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace veilbrook {

namespace {

// Shared by paintCard() and cardShape(), so that the drawn outline and the window mask have the
// same corners.
constexpr int kCardRadius = 14;
const QColor kGreen(0x34, 0xC7, 0x59);
const QColor kOrange(0xFF, 0x95, 0x00);

void paintCard(QWidget* widget)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the 1-pixel outline inside the widget: on a 260 by 64 card it
    // runs from 0.5 to 259.5 and from 0.5 to 63.5, so the pen covers whole pixels at the edges.
    path.addRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
    QColor fill = widget->palette().color(QPalette::Window);
    fill.setAlphaF(0.94);
    painter.fillPath(path, fill);
    QColor edge = widget->palette().color(QPalette::Mid);
    edge.setAlphaF(0.5);
    painter.setPen(QPen(edge, 1));
    painter.drawPath(path);
}

QColor secondary(const QWidget* widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

// A card drawn as a rounded panel.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The panel has no painting of its own, so the content has to supply the background.
    void paintEvent(QPaintEvent*) override { paintCard(this); }
};

// The small one-line cards: a symbol, a headline and a caption.
QWidget* smallCard(const QString& symbol, const QColor& tint, const QString& headline, const QString& caption)
{
    // Made without a parent: the caller must hand the card to present(), whose layout gives it to
    // the panel.
    auto* card = new Card();
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);
    auto* image = new QLabel();
    // An invalid tint selects the muted text colour, which follows the palette.
    image->setPixmap(SystemSymbol::pixmap(symbol, 22, tint.isValid() ? tint : secondary(card)));
    row->addWidget(image, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout();
    column->setSpacing(1);
    auto* title = new QLabel(headline);
    title->setObjectName(QStringLiteral("hudHeadline"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* subtitle = new QLabel(caption);
    subtitle->setObjectName(QStringLiteral("hudCaption"));
    QPalette muted = subtitle->palette();
    // WindowText is the role a QLabel draws its text with.
    muted.setColor(QPalette::WindowText, secondary(card));
    subtitle->setPalette(muted);
    QFont small = subtitle->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    subtitle->setFont(small);
    column->addWidget(title);
    column->addWidget(subtitle);
    row->addLayout(column, 1);
    return card;
}

// The panel: frameless, above other windows, never activating the
// application; dragged by its background.
class HUDPanel : public QWidget {
public:
    // The window has no parent and no frame, so RedactHUD must delete it and the mouse handlers
    // below must move it. The zero margins let the content fill it up to the mask.
    HUDPanel()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint)
    {
        setObjectName(QStringLiteral("redactHUD"));
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

protected:
    // Stores where inside the window the press landed. Pressed at (500, 400) with the window at
    // (480, 380), the offset is (20, 20); a move to (530, 410) then puts the window at (510, 390).
    // Presses that a button or the editor accepts do not arrive here, so they start no drag.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            m_grab = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Both checks are needed: a drag must have begun on the background, and the left button
        // must still be down.
        if (m_grab && (event->buttons() & Qt::LeftButton))
            move(event->globalPosition().toPoint() - *m_grab);
    }
    void mouseReleaseEvent(QMouseEvent*) override { m_grab.reset(); }
    // Without a compositor the transparent corners of a translucent window
    // show black: the window is shaped to its card's rounded outline, so the
    // corners are not part of it at all.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        setMask(RedactHUD::cardShape(size()));
    }

private:
    // Empty except during a drag; releasing any button clears it.
    std::optional<QPoint> m_grab;
};

} // namespace

QRegion RedactHUD::cardShape(QSize size)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), kCardRadius, kCardRadius);
    // The curve is flattened to a polygon with whole-number points, because a region has no partly
    // covered pixels.
    return QRegion(path.toFillPolygon().toPolygon());
}

RedactHUD::RedactHUD(ClipboardAccess& clipboard, QObject* parent)
    : QObject(parent)
    , m_clipboard(clipboard)
{
    // One start gives one hide; present() starts the timer again for a later card.
    m_dismissTimer.setSingleShot(true);
    m_dismissTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_dismissTimer, &QTimer::timeout, this, [this] {
        if (m_panel)
            m_panel->hide();
    });
}

RedactHUD::~RedactHUD()
{
    // The panel has no parent to delete it. Its current content is its child and goes with it; if
    // no panel was ever made, the pointer is null and the delete does nothing.
    delete m_panel;
}

RedactHUD& RedactHUD::shared()
{
    // Lives as long as the process: its panel is a window, which may not
    // outlive the application object's teardown.
    static auto* hud = new RedactHUD(ClipboardAccess::system());
    return *hud;
}

bool RedactHUD::isShowing() const
{
    return m_panel && m_panel->isVisible();
}

// The content must be a new, non-null widget: passing the one already shown would schedule it for
// deletion.
void RedactHUD::present(QWidget* content, QSize size, bool interactive, std::optional<int> dismissAfterMs)
{
    // Must come first, or the previous card's timer would cut this one short. If a 2000 ms card is
    // replaced after 1500 ms, the old timer would hide the new card 500 ms later.
    m_dismissTimer.stop();
    if (!m_panel)
        m_panel = new HUDPanel();
    if (m_content) {
        // Hidden at once so that the layout ignores it, but deleted only from the event loop,
        // since this call may come from a signal handler of that same widget.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    // Adding the widget to the layout makes it a child of the panel, which then owns it.
    m_panel->layout()->addWidget(content);
    // A card that is not interactive lets clicks through to what lies below.
    const bool wasVisible = m_panel->isVisible();
    // Changing a window flag hides a visible window in Qt, so both flags are set before show()
    // below.
    m_panel->setWindowFlag(Qt::WindowTransparentForInput, !interactive);
    m_panel->setWindowFlag(Qt::WindowDoesNotAcceptFocus, !interactive);
    m_panel->setFixedSize(size);
    const QPoint pointer = QCursor::pos();
    // Placed from the requested size, on the screen that has the pointer now; a position the user
    // dragged the previous card to is not kept.
    const QPointF origin = PanelPlacement::bottomLeft(
        PanelPlacement::screenContaining(QPointF(pointer)), QSizeF(size), PanelPlacement::panelInset);
    m_panel->move(origin.toPoint());
    Q_UNUSED(wasVisible);
    FloatingWindows::joinEveryDesktop(m_panel);
    m_panel->show();
    m_panel->raise();
    // Without a time the timer stays stopped, and the card remains until dismiss() or the next
    // presentation.
    if (dismissAfterMs)
        m_dismissTimer.start(*dismissAfterMs);
}

// Hides the window only. The content stays in it until the next present() replaces it, so a card
// may call this from its own signal.
void RedactHUD::dismiss()
{
    m_dismissTimer.stop();
    if (m_panel)
        m_panel->hide();
}

void RedactHUD::showNothing()
{
    // The invalid colour gives the symbol the muted tint instead of a warning or success colour.
    present(smallCard(QStringLiteral("doc.on.clipboard"), QColor(), QStringLiteral("Nothing to scrub"),
                QStringLiteral("Copy text first, then press the hotkey")),
        QSize(260, 64), false, 2000);
}

void RedactHUD::showScrubFailed()
{
    present(smallCard(QStringLiteral("exclamationmark.triangle.fill"), kOrange, QStringLiteral("Couldn\u2019t scrub"),
                QStringLiteral("Clipboard unchanged \u2014 still contains the original")),
        QSize(280, 64), false, 3000);
}

void RedactHUD::showClipboardChanged()
{
    present(smallCard(QStringLiteral("exclamationmark.triangle.fill"), kOrange, QStringLiteral("Clipboard changed"),
                QStringLiteral("New copy kept \u2014 press the hotkey again")),
        QSize(280, 64), false, 3000);
}

void RedactHUD::showUnavailable(const QString& reason)
{
    // The reason is shown as one caption that does not wrap, so it has to fit beside the symbol in
    // the 280 pixels less 32 of margins.
    present(
        smallCard(QStringLiteral("exclamationmark.triangle.fill"), kOrange, QStringLiteral("Not available"), reason),
        QSize(280, 64), false, 3000);
}

void RedactHUD::showCaptureFailed()
{
    present(smallCard(QStringLiteral("exclamationmark.triangle.fill"), kOrange, QStringLiteral("Capture failed"),
                QStringLiteral("Nothing was copied \u2014 try again")),
        QSize(280, 64), false, 3000);
}

void RedactHUD::showCopied(int count)
{
    // The number is inserted as it is: 3 gives "3 redacted", and 0 gives "0 redacted".
    present(smallCard(QStringLiteral("eye.slash.fill"), kGreen, QStringLiteral("%1 redacted").arg(count),
                QStringLiteral("copied to clipboard")),
        QSize(240, 64), false, 2000);
}

void RedactHUD::showQuickAccess(int count, const QString& redactedText, const std::optional<QImage>& thumbnail,
    std::function<void(const QString&)> onCopy, std::function<void()> onOpen)
{
    // Has no parent until present() at the end takes it over. The connections below last as long
    // as the view, and the callbacks they hold are released with it.
    auto* view = new QuickAccessView(count, redactedText, thumbnail, m_clipboard);
    QPointer<RedactHUD> self(this);
    // Runs only after the clipboard accepted the text, and leaves the card open. An empty callback
    // is skipped, because calling an empty std::function throws.
    connect(view, &QuickAccessView::copied, this, [onCopy = std::move(onCopy)](const QString& text) {
        if (onCopy)
            onCopy(text);
    });
    // Dismisses before calling out: if the callback presents another card, a later dismiss would
    // hide that one.
    connect(view, &QuickAccessView::openRequested, this, [self, onOpen = std::move(onOpen)] {
        if (self)
            self->dismiss();
        if (onOpen)
            onOpen();
    });
    connect(view, &QuickAccessView::closeRequested, this, [self] {
        if (self)
            self->dismiss();
    });
    // Interactive, so that the editor can take the keyboard, and without a time limit, so that the
    // card does not vanish during editing.
    present(view, QSize(320, 196), true, std::nullopt);
}

QuickAccessView::QuickAccessView(
    int count, const QString& text, const std::optional<QImage>& thumbnail, ClipboardAccess& clipboard, QWidget* parent)
    : QWidget(parent)
    , m_clipboard(clipboard)
{
    setObjectName(QStringLiteral("quickAccess"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);

    auto* header = new QHBoxLayout();
    header->setSpacing(10);
    auto* picture = new QLabel();
    if (thumbnail && !thumbnail->isNull()) {
        // Scaled to cover 46 by 34, then cropped from the top-left corner. A 920 by 340 image
        // becomes 92 by 34 and keeps its left half; a 460 by 680 image becomes 46 by 68 and keeps
        // its top half.
        picture->setPixmap(QPixmap::fromImage(
            thumbnail->scaled(46, 34, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation).copy(0, 0, 46, 34)));
    } else {
        picture->setPixmap(SystemSymbol::pixmap(QStringLiteral("eye.slash.fill"), 24, kGreen));
        // As wide as a thumbnail, so the headline starts at the same place either way.
        picture->setFixedWidth(46);
        picture->setAlignment(Qt::AlignCenter);
    }
    header->addWidget(picture);
    // The card does not write the clipboard when it is built, so this wording relies on the caller
    // having copied the text already. The count stays the same when the text is edited.
    auto* headline = new QLabel(QStringLiteral("%1 redacted \u00B7 copied").arg(count));
    headline->setObjectName(QStringLiteral("hudHeadline"));
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    header->addWidget(headline);
    header->addStretch(1);
    auto* close = new QToolButton();
    close->setObjectName(QStringLiteral("quickAccessClose"));
    close->setIcon(SystemSymbol::icon(QStringLiteral("xmark"), palette().color(QPalette::PlaceholderText)));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));
    connect(close, &QToolButton::clicked, this, &QuickAccessView::closeRequested);
    header->addWidget(close);
    column->addLayout(header);

    m_editor = new QPlainTextEdit(text);
    m_editor->setObjectName(QStringLiteral("quickAccessText"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_editor->setFont(mono);
    // Longer text scrolls. Of the card's 196 pixels, 28 go to margins, 16 to the two gaps and 72
    // here, which leaves 80 for the header and the buttons.
    m_editor->setFixedHeight(72);
    m_editor->setToolTip(QStringLiteral("The redacted text \u2014 edit it before copying if you want"));
    column->addWidget(m_editor);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    auto* open = new QPushButton(
        SystemSymbol::icon(QStringLiteral("arrow.up.forward.app")), QStringLiteral("Open in VeilBrook"));
    open->setObjectName(QStringLiteral("quickAccessOpen"));
    open->setToolTip(QStringLiteral("Open this text in the main window to review it"));
    connect(open, &QPushButton::clicked, this, &QuickAccessView::openRequested);
    m_copyButton = new QPushButton();
    m_copyButton->setObjectName(QStringLiteral("quickAccessCopy"));
    m_copyButton->setToolTip(QStringLiteral("Copy the text above to the clipboard"));
    connect(m_copyButton, &QPushButton::clicked, this, &QuickAccessView::copy);
    buttons->addWidget(open, 1);
    buttons->addWidget(m_copyButton, 1);
    column->addLayout(buttons);
    // Gives the Copy button its first label and icon, so it must follow the button's creation.
    setCopyState(CopyState::idle);
}

QString QuickAccessView::text() const
{
    return m_editor->toPlainText();
}

void QuickAccessView::copy()
{
    // Read once, so that the signal carries exactly the text that was written, with the user's
    // edits.
    const QString current = text();
    if (!m_clipboard.writeText(current)) {
        // No signal is sent and no reset is started here, so the failure stays readable on the
        // button.
        setCopyState(CopyState::failed);
        return;
    }
    // The handler runs before this returns. If it presents another card, this view is only queued
    // for deletion, so the lines below may still use its members.
    emit copied(current);
    setCopyState(CopyState::copied);
    // Not tracked: a second press starts a second timer, the first resets the label.
    QTimer::singleShot(1200, this, [this] { setCopyState(CopyState::idle); });
}

void QuickAccessView::setCopyState(CopyState state)
{
    m_copyState = state;
    QString label;
    QString symbol;
    // Starts from the view's own palette each time, so the orange of a failure is gone in the next
    // state.
    QPalette palette = this->palette();
    switch (state) {
    case CopyState::idle:
        label = QStringLiteral("Copy");
        symbol = QStringLiteral("doc.on.doc");
        break;
    case CopyState::copied:
        label = QStringLiteral("Copied");
        symbol = QStringLiteral("checkmark");
        break;
    case CopyState::failed:
        label = QStringLiteral("Couldn\u2019t copy");
        symbol = QStringLiteral("exclamationmark.triangle.fill");
        palette.setColor(QPalette::ButtonText, kOrange);
        break;
    }
    m_copyButton->setText(label);
    m_copyButton->setIcon(SystemSymbol::icon(symbol, state == CopyState::failed ? kOrange : QColor()));
    m_copyButton->setPalette(palette);
}

void QuickAccessView::keyPressEvent(QKeyEvent* event)
{
    // Only asks to be closed; hiding the panel is left to whoever is connected to the signal.
    if (event->key() == Qt::Key_Escape) {
        emit closeRequested();
        return;
    }
    // Reached only when the text editor did not take the key.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        copy();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QuickAccessView::paintEvent(QPaintEvent*)
{
    paintCard(this);
}

} // namespace veilbrook
