#pragma once

#include "VeilbrookKit/DetectedEntity.h"

#include <QHash>
#include <QUuid>
#include <QWidget>

#include <vector>

class QCheckBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace veilbrook {

class UserDefaults;
class WorkspaceModel;

// The findings of the current input, one row each: its switch, type badge,
// value, the "kept" mark of a flagged finding left in, the detector (while
// the developer details are on) and the confidence; a header that switches
// all and sorts by type or confidence, and a count line. Every change goes
// through the model, which keeps undo and re-applies the redaction.
class FindingsList : public QWidget {
    Q_OBJECT
public:
    enum class SortField { readingOrder, type, confidence };

    static constexpr int switchWidth = 22;
    static constexpr int typeWidth = 82;
    static constexpr int detectorWidth = 68;
    static constexpr int confidenceWidth = 68;
    // Rows built at most; the rest are counted below them and are switched
    // by type or all at once.
    static constexpr int rowLimit = 250;

    // The findings in the order listed. Reading order keeps image regions as
    // they are and puts text findings by where they start in `analysedText`
    // (in characters as the user sees them; a finding without a text range
    // counts as the start). Every sort is stable, descending reverses the
    // whole list; a confidence that is not a number comes last either way.
    static std::vector<DetectedEntity> displayedEntities(std::vector<DetectedEntity> findings, bool isImage,
        const QString& analysedText, SortField field, bool ascending);
    // The same order as indexes into `findings`: nothing is copied, which
    // counts when a long text has a hundred thousand findings.
    static std::vector<std::size_t> displayOrder(const std::vector<DetectedEntity>& findings, bool isImage,
        const QString& analysedText, SortField field, bool ascending);
    // Whether a finding's switch may be used: not for what detection found
    // on a loaded video, which is covered on every frame.
    static bool switchUsable(const DetectedEntity& finding, bool videoPending);

    FindingsList(WorkspaceModel& model, UserDefaults& defaults, QWidget* parent = nullptr);

    SortField sortField() const { return m_sortField; }
    bool sortAscending() const { return m_ascending; }
    // What pressing a sortable header does.
    void pressSortHeader(SortField field);

    // The list follows the model once control is back in the event loop, so
    // that one change of several of its properties rebuilds it once; these
    // accessors bring it up to date first.
    // The identifiers of the rows shown, top to bottom.
    QList<QUuid> rowIDs();
    QCheckBox* allSwitch();
    // The sortable header of a field, while the header shows.
    QToolButton* sortButton(SortField field);
    QCheckBox* rowSwitch(const QUuid& id);
    QWidget* row(const QUuid& id);
    // The message shown in place of rows, the count line's text, and the
    // note on findings beyond the rows built.
    QString message();
    QString countLine();
    QString overflowNote();
    // Brings the rows up to date now.
    void flush();

signals:
    void glossaryRequested(const QString& term);

private:
    void scheduleRefresh();
    void refresh();
    void rebuildHeader(bool devDetails);
    QWidget* makeRow(const DetectedEntity& finding, bool isImage, bool devDetails, bool videoPending);
    QToolButton* sortHeader(SortField field, const QString& title, bool chevronLeading);

    WorkspaceModel& m_model;
    UserDefaults& m_defaults;
    SortField m_sortField = SortField::readingOrder;
    bool m_ascending = true;
    QVBoxLayout* m_layout;
    QLabel* m_message;
    QWidget* m_header = nullptr;
    QCheckBox* m_allSwitch = nullptr;
    QWidget* m_rowBox;
    QVBoxLayout* m_rowLayout;
    QLabel* m_count;
    QLabel* m_overflow;
    bool m_pending = false;
    QList<QUuid> m_rowIDs;
    QHash<QUuid, QWidget*> m_rows;
    bool m_refreshing = false;
};

} // namespace veilbrook
