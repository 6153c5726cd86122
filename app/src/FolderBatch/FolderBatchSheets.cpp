/*
 * Builds the two dialogs around a folder batch, one that asks before a run and one that reports
 * after it, and shows at most one of them at a time on a window. Both dialogs put their labels
 * together from the same helpers and log each text as they add it, so the wording can be read back
 * without searching widgets. The presentation holds the current sheet value and its dialog
 * together: setSheet() closes the old dialog, stores the value, announces it, then opens the new
 * dialog. Closing a dialog comes back through its finished signal, which clears the value and, for
 * an accepted confirmation, then asks for the run.
 */
#include "FolderBatch/FolderBatchSheets.h"

#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/SystemSymbol.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace veilbrook {

namespace {

constexpr int kSpacing = 14;
constexpr int kPadding = 20;

// "s" unless the number is exactly 1.
QString plural(qint64 n)
{
    return n == 1 ? QString() : QStringLiteral("s");
}

// Cleaning first drops a trailing slash: "/data/Scans/" gives "Scans", where QFileInfo alone would
// give an empty name. The root folder still gives an empty name.
QString lastComponent(const QString& path)
{
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

QLabel* textLabel(const QString& text, const QFont& font, QWidget* parent, bool secondary = false)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    // File names and failure reasons end up in these labels; left to detect the format, Qt could
    // render a name such as "<b>x</b>" as markup.
    label->setTextFormat(Qt::PlainText);
    if (secondary) {
        // Starts from the label's own palette so that only the text colour changes.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, DesignPalette::secondary());
        label->setPalette(palette);
    }
    return label;
}

QLabel* caption(const QString& text, QWidget* parent)
{
    return textLabel(text, DesignFonts::caption(), parent, true);
}

// A symbol beside a text.
QWidget* symbolLabel(const QString& symbol, QLabel* text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(row);
    // The icon is as tall as one line of the text's font and takes the text's colour, so font and
    // palette must be set on the label before it is passed in. A dimmed caption thus gets an
    // equally dimmed icon.
    const int size = QFontMetrics(text->font()).height();
    icon->setPixmap(SystemSymbol::pixmap(symbol, size, text->palette().color(QPalette::WindowText)));
    icon->setAlignment(Qt::AlignTop);
    // The label was made with another parent; from here the row owns it. Its stretch of 1 below
    // gives it all the width the icon leaves, and it wraps within that.
    text->setParent(row);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(text, 1);
    return row;
}

// Fixes only the width, so the height can follow the wrapped text. It installs the sheet's layout,
// and a widget takes just one, so call it once per sheet.
QVBoxLayout* sheetColumn(QDialog* sheet, int width)
{
    sheet->setFixedWidth(width);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    return column;
}

} // namespace

QUuid FolderBatchSheet::id() const
{
    // Both alternatives of the variant must have an `id` of the same type; a new alternative
    // without one does not compile.
    return std::visit([](const auto& v) { return v.id; }, value);
}

FolderBatchConfirmSheet::FolderBatchConfirmSheet(const FolderBatchPlan& plan, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("folderBatchConfirmSheet"));
    setWindowTitle(QStringLiteral("Redact a Folder"));
    auto* column = sheetColumn(this, sheetWidth);
    // Adds a widget and logs its text in one step, which keeps texts() in the order shown on
    // screen.
    const auto add = [&](QWidget* widget, const QString& text) {
        column->addWidget(widget);
        m_texts << text;
    };
    const qint64 count = plan.files.size();
    const int minutes = plan.estimatedMinutes();

    QString text = QStringLiteral("Redact “") + lastComponent(plan.source) + QStringLiteral("”");
    add(textLabel(text, DesignFonts::headline(), this), text);

    // Each number gets its own plural: 1 file and 3 minutes read "1 file, roughly 3 minutes."
    text = QString::number(count) + QStringLiteral(" file") + plural(count) + QStringLiteral(", roughly ")
        + QString::number(minutes) + QStringLiteral(" minute") + plural(minutes) + QStringLiteral(".");
    add(textLabel(text, DesignFonts::callout(), this), text);

    // Set only when the plan holds fewer files than the folder has left. With 1500 to do and 1000
    // planned, the text names 1500 as the total and 1000 as this run's share.
    if (plan.truncatedFrom) {
        text = QStringLiteral("The folder has ") + QString::number(*plan.truncatedFrom)
            + QStringLiteral(" files still to do. This run takes the first ") + QString::number(count)
            + QStringLiteral(" — ") + QStringLiteral("run it again afterwards and it picks up the rest.");
        add(symbolLabel(QStringLiteral("exclamationmark.triangle"), caption(text, this), this), text);
    }
    // Only the number is given here; the names and reasons are listed by the report sheet.
    if (!plan.skipped.empty()) {
        const auto skipped = static_cast<qint64>(plan.skipped.size());
        text = QString::number(skipped) + QStringLiteral(" file") + plural(skipped)
            + QStringLiteral(" will be left alone. ") + QStringLiteral("You get the list at the end.");
        add(caption(text, this), text);
    }
    text = QStringLiteral("Redacted copies go to ") + lastComponent(plan.destination)
        + QStringLiteral(" inside that folder. ")
        + QStringLiteral("Nothing already there is overwritten and the originals are not touched.");
    add(caption(text, this), text);
    text = QStringLiteral("Detection is not exhaustive. Look at the results before you share them.");
    add(caption(text, this), text);

    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Push buttons in a dialog are auto-default, so Return would press Cancel while it has the
    // focus. Without that, Return goes to the start button.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    auto* start = new QPushButton(
        QStringLiteral("Redact ") + QString::number(count) + QStringLiteral(" File") + plural(count), this);
    start->setObjectName(QStringLiteral("startButton"));
    start->setDefault(true);
    connect(start, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(start);
    m_start = start;
    m_texts << cancel->text() << start->text();
    column->addLayout(row);
}

FolderBatchReportSheet::FolderBatchReportSheet(
    const FolderBatchReport& report, QWidget* parent, std::function<void(const QString&)> reveal)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("folderBatchReportSheet"));
    setWindowTitle(QStringLiteral("Folder Redacted"));
    auto* column = sheetColumn(this, sheetWidth);
    const auto add = [&](QWidget* widget, const QString& text) {
        column->addWidget(widget);
        m_texts << text;
    };

    QString text = (report.cancelled ? QStringLiteral("Stopped “") : QStringLiteral("Redacted “")) + report.sourceName
        + QStringLiteral("”");
    add(textLabel(text, DesignFonts::headline(), this), text);

    text = QString::number(report.succeeded) + QStringLiteral(" file") + plural(report.succeeded)
        + QStringLiteral(" written to ") + QDir::cleanPath(report.destination) + QStringLiteral(".");
    add(textLabel(text, DesignFonts::callout(), this), text);

    if (report.runError)
        add(symbolLabel(QStringLiteral("exclamationmark.triangle"),
                textLabel(*report.runError, DesignFonts::callout(), this), this),
            *report.runError);
    // These files are also part of the number written above, hence "of them".
    if (report.withoutPreview >= 1) {
        text = QString::number(report.withoutPreview)
            + QStringLiteral(" of them were written but kept no preview, so they have no ")
            + QStringLiteral("row in History. The files themselves are in the folder.");
        add(caption(text, this), text);
    }
    if (report.notStarted >= 1) {
        text = QString::number(report.notStarted) + QStringLiteral(" file") + plural(report.notStarted)
            + QStringLiteral(" were not started. ")
            + QStringLiteral("Run the folder again to pick up where this stopped.");
        add(caption(text, this), text);
    }
    if (report.truncatedFrom) {
        text = QStringLiteral("The folder had ") + QString::number(*report.truncatedFrom)
            + QStringLiteral(" files still to do — run it again for the rest. ") + QStringLiteral("Files already in ")
            + lastComponent(report.destination) + QStringLiteral(" are left alone.");
        add(caption(text, this), text);
    }

    if (!report.failed.empty() || !report.skipped.empty() || report.withoutPreview >= 1 || report.runError) {
        m_issues = new QScrollArea(this);
        m_issues->setObjectName(QStringLiteral("issueArea"));
        // Lets the content take the width of the viewport, so long lines wrap. With the horizontal
        // bar off, anything wider would be cut off out of reach.
        m_issues->setWidgetResizable(true);
        // A long list scrolls inside this height instead of pushing the buttons down.
        m_issues->setMaximumHeight(issueAreaMaxHeight);
        m_issues->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_issues->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_issues->setFrameShape(QFrame::NoFrame);
        auto* content = new QWidget(m_issues);
        auto* sections = new QVBoxLayout(content);
        sections->setContentsMargins(0, 0, 0, 0);
        sections->setSpacing(10);
        sections->setAlignment(Qt::AlignTop | Qt::AlignLeading);
        // Gives each group its own box, so lines within a group sit 4 apart and groups 10 apart.
        // Three failed files are headed "Not redacted (3)", followed by one line per file with its
        // reason.
        const auto section = [&](const QString& symbol, const QString& heading,
                                 const std::vector<FolderBatchIssue>& issues) {
            auto* box = new QWidget(content);
            auto* lines = new QVBoxLayout(box);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(4);
            const QString title = heading + QStringLiteral(" (") + QString::number(issues.size()) + QStringLiteral(")");
            lines->addWidget(symbolLabel(symbol, textLabel(title, DesignFonts::subheadline(), box), box));
            m_texts << title;
            for (const FolderBatchIssue& issue : issues) {
                const QString line = issue.name + QStringLiteral(" — ") + issue.reason;
                lines->addWidget(caption(line, box));
                m_texts << line;
            }
            sections->addWidget(box);
        };
        if (!report.failed.empty())
            section(QStringLiteral("xmark.circle"), QStringLiteral("Not redacted"), report.failed);
        if (!report.skipped.empty())
            section(QStringLiteral("minus.circle"), QStringLiteral("Left alone"), report.skipped);
        // Set once the content has its layout, as QScrollArea requires; the area owns the content
        // from then on.
        m_issues->setWidget(content);
        column->addWidget(m_issues);
    }

    auto* row = new QHBoxLayout();
    // A copy for the button's handler, which runs long after the constructor, when `report` may be
    // gone.
    const QString destination = report.destination;
    const QFileInfo where(destination);
    // exists() follows links and is false for one whose target is missing; the second test keeps
    // the button for such a link.
    if (where.exists() || where.isSymLink()) {
        auto* show = new QPushButton(QStringLiteral("Show in File Manager"), this);
        show->setObjectName(QStringLiteral("revealButton"));
        show->setAutoDefault(false);
        if (!reveal)
            reveal = &FolderBatchReportSheet::revealInFileManager;
        connect(show, &QPushButton::clicked, this, [reveal, destination] { reveal(destination); });
        row->addWidget(show);
        m_reveal = show;
        m_texts << show->text();
    }
    row->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(done);
    m_done = done;
    m_texts << done->text();
    column->addLayout(row);
}

void FolderBatchReportSheet::revealInFileManager(const QString& path)
{
    // Another process resolves this URL, so a relative path has to be made absolute first.
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << QStringList { url.toString() } << QString();
    // send() queues the message and does not wait for a reply, so the window never blocks on the
    // file manager. The fallback runs only without a session bus or when queueing fails; for
    // "/data/Scans/Redacted" it opens "/data/Scans".
    if (QDBusConnection::sessionBus().isConnected() && QDBusConnection::sessionBus().send(call))
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

FolderBatchPresentation::FolderBatchPresentation(QWidget* window)
    : QObject(window)
    , m_window(window)
{
}

FolderBatchPresentation::~FolderBatchPresentation()
{
    // Takes an open dialog down without sending sheetChanged(). If the dialog is already deleted,
    // the QPointer is null and nothing happens.
    closeDialog();
}

void FolderBatchPresentation::closeDialog()
{
    if (!m_dialog)
        return;
    QDialog* dialog = m_dialog;
    m_dialog = nullptr;
    // Closing emits finished, and the handler connected in setSheet() would then call setSheet()
    // again in the middle of a replacement or of destruction. Cutting the connection first
    // prevents that.
    dialog->disconnect(this);
    dialog->close();
}

void FolderBatchPresentation::setSheet(std::optional<FolderBatchSheet> sheet)
{
    closeDialog();
    m_sheet = std::move(sheet);
    // Sent before the new dialog is made, so a listener sees the new sheet() but a null dialog().
    emit sheetChanged();
    if (!m_sheet)
        return;
    QDialog* dialog = nullptr;
    if (m_sheet->isConfirm()) {
        // The handler needs its own copy, because setSheet(std::nullopt) destroys the plan held in
        // m_sheet before startRequested() is sent.
        const FolderBatchPlan plan = std::get<FolderBatchPlan>(m_sheet->value);
        dialog = new FolderBatchConfirmSheet(plan, m_window);
        connect(dialog, &QDialog::finished, this, [this, plan](int result) {
            // This dialog is already closing; with the pointer cleared, closeDialog() inside
            // setSheet() returns at once. The sheet is gone before the start request goes out, so
            // whoever answers it can present another.
            m_dialog = nullptr;
            setSheet(std::nullopt);
            if (result == QDialog::Accepted)
                emit startRequested(plan);
        });
    } else {
        dialog = new FolderBatchReportSheet(std::get<FolderBatchReport>(m_sheet->value), m_window);
        connect(dialog, &QDialog::finished, this, [this] {
            m_dialog = nullptr;
            setSheet(std::nullopt);
        });
    }
    // Nothing else deletes a dialog while the window lives, so each one must go when it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    m_dialog = dialog;
    // Returns immediately and blocks input to this window only; the result arrives through
    // finished.
    dialog->open();
}

} // namespace veilbrook
