/*
 * Builds and drives the floating recording panel: one frameless window with a countdown page and a
 * recording page, of which the stage shows one. show() creates the window and connects both
 * buttons to the one stored callback; a change of stage goes through applyStage(), which switches
 * the page and starts or stops the ticker. While recording, tick() rewrites the elapsed time and
 * rearms the single-shot timer for the next full second. dismiss() undoes show() and clears the
 * state, except for the exclusion flag, which carries over to the next panel.
 */
#include "Recording/RecordingHUDController.h"

#include "Foundation/FloatingPanelAnchor.h"
#include "Foundation/FloatingWindows.h"
#include "Foundation/PanelPlacement.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace veilbrook {

namespace {

const QColor recordRed(0xE5, 0x39, 0x35);

// The red dot beside the elapsed time.
class RecordingDot : public QWidget {
public:
    explicit RecordingDot(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(9, 9);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(recordRed);
        painter.drawEllipse(QRectF(rect()));
    }
};

// A red disc with a white square: the stop button.
class StopButton : public QAbstractButton {
public:
    explicit StopButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
        // Together with the window flag against focus, this lets the user stop a recording without
        // taking the keyboard from the application being recorded.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // While pressed the red is darkened by a factor of 1.3, so its brightness falls from 229
        // to about 176.
        painter.setBrush(isDown() ? recordRed.darker(130) : recordRed);
        // The inset of 1 leaves room for the smoothed edge: the 24-pixel button gets a disc 22
        // wide, and the square's side is 22 * 0.36, about 7.9.
        const QRectF disc = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.drawEllipse(disc);
        painter.setBrush(Qt::white);
        const qreal side = disc.width() * 0.36;
        painter.drawRoundedRect(QRectF(disc.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), 1.5, 1.5);
    }
};

} // namespace

// The panel itself: a frameless tool window that is never activated, stays
// above other windows and can be dragged by its background.
class RecordingHUDController::Panel : public QWidget {
public:
    Panel()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    {
        setObjectName(QStringLiteral("recordingHUD"));
        setWindowTitle(QStringLiteral("Recording"));
        // Covers the moment of showing; the window flag above covers later clicks.
        setAttribute(Qt::WA_ShowWithoutActivating);
        FloatingWindows::useTranslucentBackground(this);
        setFocusPolicy(Qt::NoFocus);
        resize(320, 120);

        // The pages sit in a child widget instead of a layout on the panel, so that the content
        // can be measured by itself and the panel sized from it.
        content = new QWidget(this);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        countdownPage = new QWidget(content);
        countdownPage->setFixedWidth(300);
        auto* countdown = new QVBoxLayout(countdownPage);
        countdown->setContentsMargins(16, 16, 16, 16);
        countdown->setSpacing(6);
        number = new QLabel(countdownPage);
        number->setObjectName(QStringLiteral("recordingCountdownNumber"));
        QFont big = number->font();
        big.setPixelSize(40);
        big.setBold(true);
        number->setFont(big);
        number->setAlignment(Qt::AlignCenter);
        tip = new QLabel(QStringLiteral("\u263E ") + tipText, countdownPage);
        tip->setObjectName(QStringLiteral("recordingCountdownTip"));
        tip->setWordWrap(true);
        tip->setAlignment(Qt::AlignCenter);
        QFont caption = tip->font();
        caption.setPixelSize(11);
        tip->setFont(caption);
        QPalette secondary = tip->palette();
        QColor text = secondary.color(QPalette::WindowText);
        text.setAlphaF(0.6);
        secondary.setColor(QPalette::WindowText, text);
        tip->setPalette(secondary);
        cancel = new QPushButton(QStringLiteral("Cancel"), countdownPage);
        cancel->setObjectName(QStringLiteral("recordingCancel"));
        cancel->setFocusPolicy(Qt::NoFocus);
        QFont small = cancel->font();
        small.setPixelSize(11);
        cancel->setFont(small);
        countdown->addWidget(number);
        countdown->addWidget(tip);
        countdown->addWidget(cancel, 0, Qt::AlignHCenter);

        recordingPage = new QWidget(content);
        auto* row = new QHBoxLayout(recordingPage);
        row->setContentsMargins(16, 10, 16, 10);
        row->setSpacing(12);
        elapsed = new QLabel(recordingPage);
        elapsed->setObjectName(QStringLiteral("recordingElapsed"));
        QFont title = elapsed->font();
        title.setPixelSize(20);
        title.setWeight(QFont::Medium);
        title.setStyleHint(QFont::Monospace);
        elapsed->setFont(title);
        stop = new StopButton(recordingPage);
        stop->setObjectName(QStringLiteral("recordingStop"));
        stop->setToolTip(QStringLiteral("Stop recording"));
        stop->setAccessibleName(QStringLiteral("Stop recording"));
        row->addWidget(new RecordingDot(recordingPage), 0, Qt::AlignVCenter);
        row->addWidget(elapsed, 0, Qt::AlignVCenter);
        row->addWidget(stop, 0, Qt::AlignVCenter);

        notice = new QLabel(exclusionNotice, content);
        notice->setObjectName(QStringLiteral("recordingExclusionNotice"));
        notice->setWordWrap(true);
        notice->setFixedWidth(300);
        notice->setContentsMargins(16, 0, 16, 12);
        notice->setFont(caption);
        // Stays hidden until show() or setExclusionListUnreadable() decides; a hidden notice takes
        // no room in the layout.
        notice->hide();

        column->addWidget(countdownPage);
        column->addWidget(recordingPage);
        column->addWidget(notice);
        column->setSizeConstraint(QLayout::SetMinAndMaxSize);
    }

    // Hides the page that is not in use, which takes it out of the layout, so adjustSize() shrinks
    // the content to the other one. The elapsed time is not set here; applyStage() has tick() do
    // that.
    void showStage(const Stage& stage)
    {
        const bool counting = stage.kind == Stage::Kind::countdown;
        countdownPage->setVisible(counting);
        recordingPage->setVisible(!counting);
        if (counting)
            number->setText(QString::number(stage.remaining));
        content->adjustSize();
    }

    // These point into the panel's own tree of child widgets and live exactly as long as the
    // panel; nobody else deletes them.
    QWidget* content = nullptr;
    QWidget* countdownPage = nullptr;
    QWidget* recordingPage = nullptr;
    QLabel* number = nullptr;
    QLabel* tip = nullptr;
    QPushButton* cancel = nullptr;
    QLabel* elapsed = nullptr;
    QAbstractButton* stop = nullptr;
    QLabel* notice = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        // The half-pixel inset centres the one-pixel outline inside the widget; on the bare
        // rectangle its outer half would be cut off.
        card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        QColor material = palette().color(QPalette::Window);
        material.setAlphaF(0.94);
        painter.fillPath(card, material);
        QColor edge = palette().color(QPalette::WindowText);
        edge.setAlphaF(0.12);
        painter.setPen(QPen(edge, 1));
        painter.drawPath(card);
    }

    void resizeEvent(QResizeEvent*) override { content->setGeometry(rect()); }

    // Dragging the background moves the panel: through the window manager
    // where it offers that, else by hand.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // When the window manager takes over the move, m_dragging is not set, so mouseMoveEvent()
        // does not move the panel as well.
        if (windowHandle() && windowHandle()->startSystemMove())
            return;
        // The distance from the panel's corner to the pointer, kept for the whole drag. With the
        // pointer at (500, 400) and the corner at (420, 360) it is (80, 40), so a pointer at (510,
        // 400) puts the corner at (430, 360).
        m_grab = event->globalPosition().toPoint() - frameGeometry().topLeft();
        m_dragging = true;
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_dragging)
            move(event->globalPosition().toPoint() - m_grab);
    }
    void mouseReleaseEvent(QMouseEvent*) override { m_dragging = false; }

private:
    QPoint m_grab;
    bool m_dragging = false;
};

RecordingHUDController::RecordingHUDController(QObject* parent)
    : QObject(parent)
    , m_now([] { return QDateTime::currentDateTime(); })
{
    // Single-shot because tick() works out a new wait each time; a fixed one-second interval would
    // drift away from the full seconds since the start.
    m_ticker.setSingleShot(true);
    m_ticker.setTimerType(Qt::PreciseTimer);
    connect(&m_ticker, &QTimer::timeout, this, &RecordingHUDController::tick);
}

// The panel has no parent widget, so destroying the controller would not remove it by itself.
RecordingHUDController::~RecordingHUDController()
{
    dismiss();
}

// A second call while a panel is up ignores `onPrimary` and reuses the window, so a panel carried
// from the countdown into the recording keeps its place in the code path of setStage().
void RecordingHUDController::show(const Stage& stage, QScreen* screen, std::function<void()> onPrimary)
{
    if (m_panel) {
        m_anchor->rehome(screen);
        setStage(stage);
        return;
    }
    m_onPrimary = std::move(onPrimary);
    auto* panel = new Panel;
    m_panel = panel;
    m_stage = stage;
    const auto primary = [this] {
        // A copy: the callback may dismiss this panel.
        if (const std::function<void()> callback = m_onPrimary)
            callback();
    };
    connect(panel->cancel, &QPushButton::clicked, this, primary);
    connect(panel->stop, &QAbstractButton::clicked, this, primary);
    // The flag may have been set while no panel existed, so it is applied to each new one.
    panel->notice->setVisible(m_exclusionUnreadable);
    // Must come before the content is measured: until a stage hides one page, the size hint counts
    // both of them.
    applyStage();
    m_sizer = std::make_unique<PanelContentSizer>();
    m_sizer->follow(panel->content);
    m_sizer->attach(panel);
    panel->resize(panel->content->sizeHint());
    m_anchor = std::make_unique<FloatingPanelAnchor>(panel, screen ? screen : QGuiApplication::primaryScreen());
    FloatingWindows::joinEveryDesktop(panel);
    panel->show();
    panel->raise();
}

// An equal stage is skipped. Equality looks only at the field its kind uses: the seconds left for
// a countdown, the start time for a recording.
void RecordingHUDController::setStage(const Stage& stage)
{
    if (!m_panel || (m_stage && *m_stage == stage))
        return;
    m_stage = stage;
    applyStage();
}

// May run inside the click of one of the panel's buttons, so the panel is hidden at once but
// deleted only later from the event loop; deleting it here would destroy the button while it is
// still emitting. Clearing m_panel right away makes isShown() false and lets show() build a new
// panel before the old one is gone.
void RecordingHUDController::dismiss()
{
    m_ticker.stop();
    if (m_anchor)
        m_anchor->invalidate();
    m_anchor.reset();
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
    }
    m_panel = nullptr;
    m_sizer.reset();
    m_stage.reset();
    m_onPrimary = nullptr;
}

void RecordingHUDController::setExclusionListUnreadable(bool unreadable)
{
    m_exclusionUnreadable = unreadable;
    if (m_panel) {
        m_panel->notice->setVisible(unreadable);
        m_panel->content->adjustSize();
    }
}

std::optional<RecordingHUDController::Stage> RecordingHUDController::stage() const
{
    return m_panel ? m_stage : std::nullopt;
}

QWidget* RecordingHUDController::panel() const
{
    return m_panel.data();
}

QAbstractButton* RecordingHUDController::primaryButton() const
{
    if (!m_panel || !m_stage)
        return nullptr;
    return m_stage->kind == Stage::Kind::countdown ? static_cast<QAbstractButton*>(m_panel->cancel) : m_panel->stop;
}

QString RecordingHUDController::shownTime() const
{
    if (!m_panel || !m_stage)
        return {};
    return m_stage->kind == Stage::Kind::countdown ? m_panel->number->text() : m_panel->elapsed->text();
}

bool RecordingHUDController::showsExclusionNotice() const
{
    // isHidden() asks about the notice's own setting, whereas isVisible() would also depend on
    // whether the panel around it is on screen.
    return m_panel && !m_panel->notice->isHidden();
}

QString RecordingHUDController::elapsedLabel(const QDateTime& from, const QDateTime& to)
{
    // 65,900 ms gives 65 seconds and so "1:05"; a clock that reads earlier than the start gives
    // "0:00".
    const qint64 seconds = std::max<qint64>(0, from.msecsTo(to) / 1000);
    return QString::asprintf("%lld:%02lld", seconds / 60, seconds % 60);
}

// For a recording, tick() is called directly, so the label is right from the first moment and the
// timer is armed by the same code that rearms it.
void RecordingHUDController::applyStage()
{
    if (!m_panel || !m_stage)
        return;
    m_panel->showStage(*m_stage);
    if (m_stage->kind == Stage::Kind::recording)
        tick();
    else
        m_ticker.stop();
}

void RecordingHUDController::tick()
{
    if (!m_panel || !m_stage || m_stage->kind != Stage::Kind::recording)
        return;
    const QDateTime now = m_now();
    m_panel->elapsed->setText(elapsedLabel(m_stage->startedAt, now));
    // The next whole second after the start, so the label turns over on time.
    const qint64 sinceStart = m_stage->startedAt.msecsTo(now);
    // At 2,350 ms after the start the wait is 650 ms, which lands on 3 s; exactly on a second it
    // is a full 1000. If the start lies 400 ms ahead, the wait is those 400 ms.
    const qint64 wait = sinceStart < 0 ? -sinceStart : 1000 - sinceStart % 1000;
    // The upper bound matters when the start lies far ahead, as after a change of the system
    // clock: the time is then looked at again after a second at the latest.
    m_ticker.start(static_cast<int>(std::clamp<qint64>(wait, 1, 1000)));
}

} // namespace veilbrook
