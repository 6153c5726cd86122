#pragma once

#include <QFrame>
#include <QString>
#include <QStringList>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace veilbrook {

class ClipboardAccess;

// A block of commands in a monospaced face, selectable, with a copy button
// over its top-trailing corner. A copy shows a check mark for 1.2 s from the
// click that made it; a later click does not extend an earlier one.
class CodeBlock : public QFrame {
    Q_OBJECT
public:
    static constexpr int copiedMilliseconds = 1200;

    CodeBlock(const QString& text, ClipboardAccess& clipboard, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    bool copied() const { return m_copied; }
    QToolButton* copyButton() const { return m_button; }

    // Makes the block's text the clipboard's only content.
    void copy();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setCopied(bool copied);
    void placeButton();

    QString m_text;
    ClipboardAccess& m_clipboard;
    QToolButton* m_button;
    bool m_copied = false;
};

// The guide to the command-line tool: what it is, the command that puts it on
// the PATH, example commands, its options and the usage log. Whether the tool
// is there is checked each time the guide is shown.
class CLIGuideBody : public QWidget {
    Q_OBJECT
public:
    // The example blocks, line by line.
    static const QStringList& redactTextLines();
    static const QStringList& redactFileLines();

    // The tool beside the running application's program; in the build tree,
    // the tool built with it.
    static QString defaultToolPath();
    // `text` as one word for a POSIX shell: in single quotes, each single
    // quote written as '\'' — no character inside is ever interpreted.
    static QString shellQuoted(const QString& text);
    // The command that links the tool into /usr/local/bin.
    static QString installCommand(const QString& toolPath);

    explicit CLIGuideBody(QWidget* parent = nullptr);
    CLIGuideBody(QString toolPath, ClipboardAccess& clipboard, QWidget* parent = nullptr);

    // The install section's code block; null while the tool is missing.
    CodeBlock* installBlock() const { return m_installBlock; }
    // The note shown instead of it while the tool is missing; null otherwise.
    QLabel* missingToolNote() const { return m_missingNote; }
    QList<CodeBlock*> codeBlocks() const;

    // Builds the install section again from what is on disk now.
    void refreshInstallSection();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString m_toolPath;
    ClipboardAccess& m_clipboard;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_installContent = nullptr;
    CodeBlock* m_installBlock = nullptr;
    QLabel* m_missingNote = nullptr;
};

} // namespace veilbrook
