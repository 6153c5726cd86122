/*
 * Stores the window's view values and tells listeners through signals when they are set. Most
 * setters go through assignAndNotify, which stays silent when the value is equal; the export
 * error, the notice and opening the glossary signal on every call. Values are stored before a
 * signal goes out, so a slot that reads the state back sees the new one.
 */
#include "Foundation/MainWindowState.h"

#include "Foundation/PropertyAssign.h"

namespace veilbrook {

MainWindowState::MainWindowState(QObject* parent)
    : QObject(parent)
{
}

void MainWindowState::setLeftTab(LeftTab tab)
{
    assignAndNotify(this, &MainWindowState::leftTabChanged, m_leftTab, tab);
}

void MainWindowState::setHistorySelection(const QSet<QUuid>& ids)
{
    assignAndNotify(this, &MainWindowState::historySelectionChanged, m_historySelection, ids);
}

void MainWindowState::setShowInspector(bool value)
{
    assignAndNotify(this, &MainWindowState::changed, m_showInspector, value);
}

void MainWindowState::setShowHistory(bool value)
{
    assignAndNotify(this, &MainWindowState::changed, m_showHistory, value);
}

void MainWindowState::setShowCLI(bool value)
{
    assignAndNotify(this, &MainWindowState::changed, m_showCLI, value);
}

void MainWindowState::setStartedTyping(bool value)
{
    assignAndNotify(this, &MainWindowState::changed, m_startedTyping, value);
}

void MainWindowState::setCopied(bool value)
{
    assignAndNotify(this, &MainWindowState::changed, m_copied, value);
}

void MainWindowState::setExportError(const std::optional<QString>& error)
{
    // Not compared with the old value, so a second export that fails with the same text is
    // announced again; passing nothing clears the error and signals too.
    m_exportError = error;
    emit exportErrorChanged();
    emit changed();
}

void MainWindowState::setAnnotationColor(const QColor& color)
{
    assignAndNotify(this, &MainWindowState::changed, m_annotationColor, color);
}

void MainWindowState::setInputZoom(double zoom)
{
    assignAndNotify(this, &MainWindowState::zoomChanged, m_inputZoom, zoom);
}

void MainWindowState::setRedactedZoom(double zoom)
{
    assignAndNotify(this, &MainWindowState::zoomChanged, m_redactedZoom, zoom);
}

void MainWindowState::resetZoom()
{
    // Silent only when both zooms are exactly 1; otherwise both are reset before the signals, so
    // no listener sees one of them still at its old level.
    if (m_inputZoom == 1 && m_redactedZoom == 1)
        return;
    m_inputZoom = 1;
    m_redactedZoom = 1;
    emit zoomChanged();
    emit changed();
}

void MainWindowState::setNotice(const std::optional<QString>& notice)
{
    m_notice = notice;
    emit noticeChanged();
}

void MainWindowState::openGlossary(const QString& term)
{
    // The term is in place before the signals, which go out even when the glossary is already open
    // at this term.
    m_glossaryTerm = term;
    m_showGlossary = true;
    emit glossaryChanged();
    emit changed();
}

void MainWindowState::closeGlossary()
{
    if (!m_showGlossary)
        return;
    m_showGlossary = false;
    emit glossaryChanged();
    emit changed();
}

void MainWindowState::setSharingAvailable(bool value)
{
    assignAndNotify(this, &MainWindowState::changed, m_sharingAvailable, value);
}

} // namespace veilbrook
