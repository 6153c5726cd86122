#pragma once

#include "VeilbrookKit/DetectedEntity.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace veilbrook {

class UserDefaults;
class FindingsListModel;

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
    // The type column: at least `typeWidth`, and wide enough for the badge of
    // every built-in type.
    static int typeColumnWidth();
    static constexpr int detectorWidth = 68;
    static constexpr int confidenceWidth = 68;
    // Rows built at most; the rest are counted below them and are switched
    // by type or all at once.
    static constexpr int rowLimit = 250;
    // Rows built, or rows of a previous state deleted, per turn of the event
    // loop: building them all at once holds the window for a tenth of a second.
    static constexpr int rowSlice = 25;
    // Findings from which the list is ordered off the GUI thread (a long
    // text's reading order indexes the whole text).
    static constexpr std::size_t backgroundOrderFrom = 2000;

    // What the order of the findings depends on, taken from them on the GUI
    // thread so that the ordering itself can run elsewhere.
    struct SortKeys {
        bool isImage = false;
        QString analysedText;
        std::vector<std::optional<TextRange>> ranges;
        std::vector<EntityType> types;
        std::vector<double> confidences;
    };
    static SortKeys sortKeys(
        const std::vector<DetectedEntity>& findings, bool isImage, const QString& analysedText, SortField field);
    static std::vector<std::size_t> displayOrder(const SortKeys& keys, SortField field, bool ascending);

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

    FindingsList(FindingsListModel& model, UserDefaults& defaults, QWidget* parent = nullptr);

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
    // Whether the rows are still being ordered or built.
    bool isBuilding() const { return m_pending || m_ordering || m_buildTimer.isActive(); }

signals:
    void glossaryRequested(const QString& term);

private:
    void scheduleRefresh();
    void refresh();
    // Puts the rows of the previous state out of sight at once and deletes
    // them a slice per turn of the event loop.
    void retireRows();
    void deleteRetiredSlice();
    // Builds the rows of m_order from m_built on: a slice, or all of them.
    void buildRows(bool all);
    void rebuildHeader(bool devDetails);
    QWidget* makeRow(const DetectedEntity& finding, bool isImage, bool devDetails, bool videoPending);
    QToolButton* sortHeader(SortField field, const QString& title, bool chevronLeading);

    FindingsListModel& m_model;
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
    // The order being built, as indexes into the model's findings, and how
    // many of its rows are in.
    std::vector<std::size_t> m_order;
    std::size_t m_built = 0;
    bool m_isImage = false;
    bool m_devDetails = false;
    bool m_videoPending = false;
    // An order under way off the GUI thread; results of an older one are dropped.
    bool m_ordering = false;
    quint64 m_generation = 0;
    QTimer m_buildTimer;
    QTimer m_retireTimer;
    std::vector<QPointer<QWidget>> m_retired;
};

} // namespace veilbrook
