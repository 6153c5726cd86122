#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace veilbrook {

// The main window's own view state, apart from the workspace: which columns
// show, whether the user has started typing, the copy confirmation, the
// export failure, zoom levels and the glossary term. Panes read and write it
// and ask the window for actions through its request signals; none of them
// knows the container that lays them out.
class MainWindowState : public QObject {
    Q_OBJECT
public:
    explicit MainWindowState(QObject* parent = nullptr);

    bool showInspector() const { return m_showInspector; }
    void setShowInspector(bool value);
    bool showHistory() const { return m_showHistory; }
    void setShowHistory(bool value);
    bool showCLI() const { return m_showCLI; }
    void setShowCLI(bool value);
    bool startedTyping() const { return m_startedTyping; }
    void setStartedTyping(bool value);
    // "Copied" shows while this is true.
    bool copied() const { return m_copied; }
    void setCopied(bool value);
    const std::optional<QString>& exportError() const { return m_exportError; }
    void setExportError(const std::optional<QString>& error);
    const QColor& annotationColor() const { return m_annotationColor; }
    void setAnnotationColor(const QColor& color);
    double inputZoom() const { return m_inputZoom; }
    double redactedZoom() const { return m_redactedZoom; }
    void setInputZoom(double zoom);
    void setRedactedZoom(double zoom);
    void resetZoom();
    // Notes about a folder intake, shown in the "Just so you know" alert.
    const std::optional<QString>& notice() const { return m_notice; }
    void setNotice(const std::optional<QString>& notice);
    const QString& glossaryTerm() const { return m_glossaryTerm; }
    bool showGlossary() const { return m_showGlossary; }
    void openGlossary(const QString& term);
    void closeGlossary();
    // Whether the desktop offers a chooser to hand the output to another
    // application; fixed when the window is built.
    bool sharingAvailable() const { return m_sharingAvailable; }
    void setSharingAvailable(bool value);

    // The tab of the left column.
    enum class LeftTab { history, audit };
    LeftTab leftTab() const { return m_leftTab; }
    void setLeftTab(LeftTab tab);
    // The sessions selected in the history list. Any part of the window may
    // set it; selecting exactly one session opens it.
    const QSet<QUuid>& historySelection() const { return m_historySelection; }
    void setHistorySelection(const QSet<QUuid>& ids);

signals:
    // Any of the values above changed.
    void changed();
    void exportErrorChanged();
    void noticeChanged();
    void zoomChanged();
    void leftTabChanged();
    void historySelectionChanged();
    // The glossary was opened (again, maybe at another term) or closed.
    void glossaryChanged();

    // Requests the window carries out.
    void copyRequested();
    void exportRequested();
    void shareRequested();
    void openFilesRequested();
    // Files the paste host sorted out that the window itself takes on.
    void openVideosRequested(const QList<QUrl>& videos);
    void openFolderBatchRequested(const QList<QUrl>& folders, int looseIgnored);

private:
    bool m_showInspector = true;
    bool m_showHistory = false;
    bool m_showCLI = false;
    bool m_startedTyping = false;
    bool m_copied = false;
    bool m_showGlossary = false;
    bool m_sharingAvailable = false;
    LeftTab m_leftTab = LeftTab::history;
    QSet<QUuid> m_historySelection;
    QString m_glossaryTerm = QStringLiteral("pii");
    std::optional<QString> m_exportError;
    std::optional<QString> m_notice;
    QColor m_annotationColor = QColor::fromRgbF(0.776f, 0.482f, 0.165f, 1.0f);
    double m_inputZoom = 1;
    double m_redactedZoom = 1;
};

} // namespace veilbrook
