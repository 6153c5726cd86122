#pragma once

#include "FolderBatch/FolderBatchRecords.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

class QAbstractButton;
class QScrollArea;

namespace veilbrook {

// Which folder-batch sheet is up: the confirmation of a plan or the report of
// a run. Its identity is the plan's or the report's, so a new one always
// presents afresh.
struct FolderBatchSheet {
    std::variant<FolderBatchPlan, FolderBatchReport> value;

    static FolderBatchSheet confirm(FolderBatchPlan plan) { return { std::move(plan) }; }
    static FolderBatchSheet report(FolderBatchReport report) { return { std::move(report) }; }
    bool isConfirm() const { return std::holds_alternative<FolderBatchPlan>(value); }
    QUuid id() const;
};

// What a batch will do, before it runs: Return starts it, Escape cancels.
// Accepted means start, rejected means cancel.
class FolderBatchConfirmSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 420;

    explicit FolderBatchConfirmSheet(const FolderBatchPlan& plan, QWidget* parent = nullptr);
    // The texts shown, top to bottom, the buttons last.
    const QStringList& texts() const { return m_texts; }
    QAbstractButton* startButton() const { return m_start; }

private:
    QStringList m_texts;
    QAbstractButton* m_start = nullptr;
};

// What a run did; "Done" (Return) closes it.
class FolderBatchReportSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 480;
    static constexpr int issueAreaMaxHeight = 220;

    // `reveal` shows the destination in the file manager; the desktop's own
    // file manager unless given.
    explicit FolderBatchReportSheet(
        const FolderBatchReport& report, QWidget* parent = nullptr, std::function<void(const QString&)> reveal = {});
    const QStringList& texts() const { return m_texts; }
    // Nothing when the destination does not exist.
    QAbstractButton* revealButton() const { return m_reveal; }
    QAbstractButton* doneButton() const { return m_done; }
    // The scrolling list of issues; nothing when there is nothing to list.
    QScrollArea* issueArea() const { return m_issues; }

    // Selects the location in the desktop's file manager, or opens the
    // folder holding it where the file manager cannot be asked.
    static void revealInFileManager(const QString& path);

private:
    QStringList m_texts;
    QAbstractButton* m_reveal = nullptr;
    QAbstractButton* m_done = nullptr;
    QScrollArea* m_issues = nullptr;
};

// Presents the folder-batch sheets on a window: the sheet for the value in
// `sheet` while there is one. The confirmation's start closes it and then
// asks for the run through startRequested(); any other way of closing a sheet
// leaves no sheet.
class FolderBatchPresentation : public QObject {
    Q_OBJECT
public:
    explicit FolderBatchPresentation(QWidget* window);
    ~FolderBatchPresentation() override;

    const std::optional<FolderBatchSheet>& sheet() const { return m_sheet; }
    void setSheet(std::optional<FolderBatchSheet> sheet);
    // The dialog shown for the sheet, while there is one.
    QDialog* dialog() const { return m_dialog; }

signals:
    void sheetChanged();
    void startRequested(const FolderBatchPlan& plan);

private:
    void closeDialog();

    QWidget* m_window;
    std::optional<FolderBatchSheet> m_sheet;
    QPointer<QDialog> m_dialog;
};

} // namespace veilbrook
