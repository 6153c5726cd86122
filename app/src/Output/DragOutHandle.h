#pragma once

#include "Sharing/DragOutSource.h"
#include "Workspace/WorkspaceModel.h"

#include <QHash>
#include <QUuid>
#include <QWidget>

namespace veilbrook {

// The small picture of the redacted output in the output pane's header,
// which the user drags into another application to drop the redacted file
// there: a picture as "redacted.png", an open document as one PDF of all its
// pages. Each accepted drop is audited as an export of the bytes dragged; a
// refused one records nothing. Hidden while there is no redacted picture.
class DragOutHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr int handleHeight = 20;

    explicit DragOutHandle(WorkspaceModel& workspace, QWidget* parent = nullptr);

    DragOutSource* source() const { return m_source; }
    // The payload of a drag starting now; nothing when there is nothing to drag.
    std::optional<DragOutPayload> payload(const QUuid& token);
    // Drags whose outcome is still awaited.
    int pendingDrags() const { return static_cast<int>(m_pending.size()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void dragCompleted(const QString& filename, const QUuid& token);

    WorkspaceModel& m_workspace;
    DragOutSource* m_source = nullptr;
    QPixmap m_picture;
    // What each drag's audit entry records, kept from the moment its bytes were made.
    QHash<QUuid, EgressRecord> m_pending;
};

} // namespace veilbrook
