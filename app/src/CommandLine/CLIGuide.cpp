/*
 * Shows a scrolling help page for the terminal tool, built from small helpers for paragraphs,
 * titled sections and option rows, and from CodeBlock widgets that copy their own text. The
 * CLIGuideBody constructor lays out the fixed content once and leaves an empty layout where the
 * install part belongs. refreshInstallSection() fills that layout with either a link command or a
 * note, depending on whether the tool's file exists, at the end of construction and again when the
 * page is shown. The page and its blocks hold a reference to one ClipboardAccess, which has to
 * outlive them.
 */
#include "CommandLine/CLIGuide.h"

#include "DesignSystem/Controls.h"
#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/InlineMarkdown.h"
#include "DesignSystem/SystemSymbol.h"
#include "Foundation/ClipboardAccess.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace veilbrook {

namespace {

// Text colour of the note about a missing tool, fixed here instead of coming from the palette.
const QColor kOrange(0xE0, 0x7B, 0x00);

// Takes the system's fixed-width face at the caption's size, so code lines up with the captions
// beside it. The caption font must be sized in points, since pointSizeF() gives -1 for a font
// sized in pixels.
QFont monospacedCaption()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(DesignFonts::caption().pointSizeF());
    return font;
}

// A wrapped paragraph with inline Markdown (`code`, **bold**).
QLabel* paragraph(const QString& markdown, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // When the conversion yields nothing, the text is shown as written, with its Markdown marks
    // visible.
    if (const auto html = inlineMarkdownToHtml(markdown)) {
        label->setTextFormat(Qt::RichText);
        label->setText(*html);
    } else {
        // Naming the format turns off QLabel's automatic detection, which could otherwise read the
        // raw text as HTML.
        label->setTextFormat(Qt::PlainText);
        label->setText(markdown);
    }
    label->setWordWrap(true);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    DesignPalette::setForeground(label, color);
    return label;
}

// A titled column; the caller fills the returned layout.
QVBoxLayout* section(const QString& title, QVBoxLayout* column, QWidget* parent)
{
    // The layout starts without a parent and gets its owner from addLayout() below. The heading
    // goes in first, so whatever the caller adds lands beneath it.
    auto* box = new QVBoxLayout();
    box->setSpacing(6);
    auto* heading = new QLabel(title, parent);
    heading->setTextFormat(Qt::PlainText);
    QFont font = DesignFonts::subheadline();
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    box->addWidget(heading);
    column->addLayout(box);
    return box;
}

QWidget* flagRow(const QString& flag, const QString& description, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* name = new QLabel(flag, row);
    name->setTextFormat(Qt::PlainText);
    name->setFont(monospacedCaption());
    auto* text = new QLabel(description, row);
    text->setTextFormat(Qt::PlainText);
    text->setFont(DesignFonts::caption());
    text->setWordWrap(true);
    DesignPalette::setForeground(text, DesignPalette::secondary());
    // With stretch 0 the flag keeps its natural width, and the description takes the rest and
    // wraps. Aligning both to the top keeps the flag level with the first line of a wrapped
    // description.
    layout->addWidget(name, 0, Qt::AlignTop);
    layout->addWidget(text, 1, Qt::AlignTop);
    return row;
}

} // namespace

// --- CodeBlock -------------------------------------------------------------------

CodeBlock::CodeBlock(const QString& text, ClipboardAccess& clipboard, QWidget* parent)
    : QFrame(parent)
    , m_text(text)
    , m_clipboard(clipboard)
{
    auto* layout = new QVBoxLayout(this);
    // The right margin is 34 instead of 10 because the copy button is not part of the layout: the
    // extra 24 pixels keep text from running under it.
    layout->setContentsMargins(10, 10, 10 + 24, 10);
    auto* label = new QLabel(this);
    // Commands hold characters such as quotes and angle brackets, which have to appear literally.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(monospacedCaption());
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setObjectName(QStringLiteral("codeText"));
    layout->addWidget(label);

    m_button = iconButton(QStringLiteral("doc.on.doc"), QStringLiteral("Copy"), QStringLiteral("Copy command"), this);
    m_button->setObjectName(QStringLiteral("copyButton"));
    m_button->setIconSize(QSize(12, 12));
    connect(m_button, &QToolButton::clicked, this, &CodeBlock::copy);
    // The button must exist by now, as m_button has no initial value and placeButton()
    // dereferences it.
    placeButton();
}

void CodeBlock::copy()
{
    // The check mark stands for a copy that happened; a refused write
    // leaves the button as it was.
    if (!m_clipboard.writeText(m_text))
        return;
    setCopied(true);
    // Each click runs its own clock: the first one to end clears the mark.
    QTimer::singleShot(copiedMilliseconds, this, [this] { setCopied(false); });
}

void CodeBlock::setCopied(bool copied)
{
    // An overlapping click or a late timer ends here without rebuilding the icon. The initial
    // false matches the icon the constructor gives the button.
    if (copied == m_copied)
        return;
    m_copied = copied;
    m_button->setIcon(SystemSymbol::icon(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc")));
    // The accessible name changes along with the icon, so a screen reader can learn of the copy
    // too.
    m_button->setAccessibleName(copied ? QStringLiteral("Copied") : QStringLiteral("Copy command"));
}

void CodeBlock::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = DesignPalette::primary();
    // The product is 0.065, a faint tint of the primary text colour. Children are painted after
    // their parent, so the text and the button stay on top of it.
    fill.setAlphaF(0.65f * 0.10f);
    QPainterPath shape;
    // The half-pixel inset keeps the antialiased edge inside the widget: a block 200 wide is
    // filled from 0.5 to 199.5.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(shape, fill);
}

void CodeBlock::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // No layout manages the button, so it has to be moved whenever the block's width changes.
    placeButton();
}

void CodeBlock::placeButton()
{
    // The size must be settled first because the position depends on it. In a block 300 wide, a
    // button 20 wide goes to x = 300 - 20 - 6 = 274.
    m_button->adjustSize();
    m_button->move(width() - m_button->width() - 6, 6);
    m_button->raise();
}

// --- CLIGuideBody -----------------------------------------------------------------

const QStringList& CLIGuideBody::redactTextLines()
{
    // The "#" of each comment stands in column 42.
    static const QStringList lines {
        QStringLiteral("echo \"SSN 123-45-6789\" | veilbrook       # stdin \u2192 stdout"),
        QStringLiteral("xsel -bo | veilbrook | xsel -bi          # redact the clipboard"),
    };
    // Count columns in the displayed text, not in the source: the escaped quotes of the first line
    // take two extra characters there. The list is built on the first call, and the returned
    // reference stays valid afterwards.
    return lines;
}

const QStringList& CLIGuideBody::redactFileLines()
{
    // The "#" of each comment stands in column 43.
    static const QStringList lines {
        QStringLiteral("veilbrook notes.docx                      # doc \u2192 redacted plain text"),
        QStringLiteral("veilbrook --image in.png out.png          # image \u2192 image"),
        QStringLiteral("veilbrook --image in.pdf out.pdf          # PDF \u2192 flattened redacted PDF"),
        QStringLiteral("veilbrook --doc  in.docx out.docx         # rich text \u2192 same format"),
        QStringLiteral("veilbrook --deid in.dcm out.dcm           # DICOM / EDF header de-id"),
    };
    return lines;
}

QString CLIGuideBody::defaultToolPath()
{
    // Needs a living application object, from which Qt takes the program's folder.
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/veilbrook");
#ifdef VEILBROOK_BUILT_TOOL_PATH
    const QString built = QStringLiteral(VEILBROOK_BUILT_TOOL_PATH);
    // The built tool is chosen just when nothing lies beside the program and the built file
    // exists. Otherwise the path beside the program is returned even if no file is there, and
    // refreshInstallSection() then shows the note.
    if (!QFileInfo(beside).isFile() && QFileInfo(built).isFile())
        return built;
#endif
    return beside;
}

QString CLIGuideBody::shellQuoted(const QString& text)
{
    QString quoted = text;
    // Quotes inside the text are replaced before the outer pair is added, or the outer pair would
    // be replaced as well. Each one closes the string, adds an escaped quote and opens it again:
    // it's becomes 'it'\''s'. Empty text becomes two quotes, still one word to the shell.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString CLIGuideBody::installCommand(const QString& toolPath)
{
    // With -f an existing link is replaced, so the command can be run again after the program has
    // moved. The path should be absolute, because a relative link target is resolved from
    // /usr/local/bin.
    return QStringLiteral("sudo ln -sf ") + shellQuoted(toolPath) + QStringLiteral(" /usr/local/bin/veilbrook");
}

CLIGuideBody::CLIGuideBody(QWidget* parent)
    : CLIGuideBody(defaultToolPath(), ClipboardAccess::system(), parent)
{
}

CLIGuideBody::CLIGuideBody(QString toolPath, ClipboardAccess& clipboard, QWidget* parent)
    : QWidget(parent)
    , m_toolPath(std::move(toolPath))
    , m_clipboard(clipboard)
{
    setObjectName(QStringLiteral("cliGuide"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which makes the paragraphs wrap and lets the page
    // do without a horizontal scroll bar.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is there from the start keeps the text from wrapping anew when the content grows
    // past the viewport.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    m_content = content;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    // QScrollArea expects the widget to have its layout before it is handed over. The sections
    // added to the column later still appear.
    scroll->setWidget(content);

    const QColor secondary = DesignPalette::secondary();
    column->addWidget(
        paragraph(QStringLiteral("`veilbrook` ships with VeilBrook \u2014 a pipe-first redaction gate for "
                                 "the terminal. Redact text, images, PDFs, documents and DICOM/EDF, all "
                                 "on-device (no network). Pipe your data through it, then forward the "
                                 "clean output."),
            DesignFonts::callout(), secondary, content));

    QVBoxLayout* install = section(QStringLiteral("Install the command"), column, content);
    install->addWidget(
        paragraph(QStringLiteral("`veilbrook` lives in VeilBrook's program folder, so the terminal "
                                 "can't find it yet. Run this once to link it onto your PATH "
                                 "(`/usr/local/bin`) \u2014 then `veilbrook` works anywhere. `sudo` asks "
                                 "for **your** password on this computer; VeilBrook never sees it."),
            DesignFonts::caption(), secondary, content));
    // Holds the place between the introduction and the next section, so refreshInstallSection()
    // can swap its one widget without knowing the position in the column.
    m_installContent = new QVBoxLayout();
    m_installContent->setContentsMargins(0, 0, 0, 0);
    install->addLayout(m_installContent);

    QVBoxLayout* text = section(QStringLiteral("Redact text"), column, content);
    // The lines form one block, so a single click copies them together, separated by newlines.
    text->addWidget(new CodeBlock(redactTextLines().join(QLatin1Char('\n')), m_clipboard, content));

    QVBoxLayout* files = section(QStringLiteral("Redact files"), column, content);
    files->addWidget(new CodeBlock(redactFileLines().join(QLatin1Char('\n')), m_clipboard, content));

    QVBoxLayout* options = section(QStringLiteral("Options"), column, content);
    options->addWidget(flagRow(
        QStringLiteral("--mode pseudonymise"), QStringLiteral("stable keyed tokens instead of black boxes"), content));
    options->addWidget(
        flagRow(QStringLiteral("--report"), QStringLiteral("per-type counts (no raw values) \u2192 stderr"), content));
    options->addWidget(paragraph(QStringLiteral("stdout is the redacted output only. Fail-closed, no network."),
        DesignFonts::caption(), secondary, content));

    QVBoxLayout* log = section(QStringLiteral("Keep a usage log"), column, content);
    log->addWidget(paragraph(QStringLiteral("Turn on **Log** in the Logs pane to keep a private, on-device record of "
                                            "your CLI runs \u2014 per-type **counts only** (e.g. ssn \u00D71), never "
                                            "the text you redacted and never the output. Off by default."),
        DesignFonts::caption(), secondary, content));
    column->addStretch(1);

    // Runs once the content widget and the install layout exist, since it uses both. Calling it
    // here makes installBlock() and missingToolNote() meaningful before the page is first shown.
    refreshInstallSection();
}

QList<CodeBlock*> CLIGuideBody::codeBlocks() const
{
    // Finds the two example blocks and, while the tool is present, the install block. Don't take
    // the list for screen order: the install block is created after the examples but stands above
    // them.
    return findChildren<CodeBlock*>();
}

void CLIGuideBody::refreshInstallSection()
{
    const bool present = QFileInfo(m_toolPath).isFile();
    // The first test asks whether the block's existence matches the file's, the second whether
    // anything has been built yet. On the first call with no tool, false equals false, but both
    // pointers are null, so the note still gets built.
    if (present == (m_installBlock != nullptr) && (m_installBlock || m_missingNote))
        return;
    // Deleting a widget also takes it out of its layout and its parent. At most one of the two
    // pointers is set, and deleting a null one does nothing. Both are cleared so that the
    // accessors never return a deleted widget.
    delete m_installBlock;
    delete m_missingNote;
    m_installBlock = nullptr;
    m_missingNote = nullptr;
    QWidget* content = m_content;
    if (present) {
        m_installBlock = new CodeBlock(installCommand(m_toolPath), m_clipboard, content);
        m_installBlock->setObjectName(QStringLiteral("installCommand"));
        m_installContent->addWidget(m_installBlock);
    } else {
        // Plain text: the note has no markup to render.
        m_missingNote = paragraph(QString(), DesignFonts::caption(), kOrange, content);
        // Set before the text, whichever format paragraph() chose for the empty string.
        m_missingNote->setTextFormat(Qt::PlainText);
        m_missingNote->setText(
            QStringLiteral("Command-line tool not found in this build \u2014 reinstall VeilBrook to get it."));
        m_missingNote->setObjectName(QStringLiteral("toolMissing"));
        m_installContent->addWidget(m_missingNote);
    }
}

void CLIGuideBody::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. The disk is checked again just when the application itself shows the page.
    if (!event->spontaneous())
        refreshInstallSection();
}

} // namespace veilbrook
