/*
 * Shows a thumbnail of the redacted picture and, when a drag starts, makes the bytes to be
 * dropped. A DragOutSource lies over the whole widget and asks payload() for them under a token;
 * the egress record made with them waits in m_pending under that same token. A completed drag
 * takes the record out and sends it to the audit, a cancelled one just drops it. The thumbnail
 * follows the workspace's redactedImageChanged signal.
 */
#include "Output/DragOutHandle.h"

#include "DesignSystem/DesignPalette.h"

#include <QPainter>
#include <QPainterPath>

namespace veilbrook {

DragOutHandle::DragOutHandle(WorkspaceModel& workspace, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
{
    setObjectName(QStringLiteral("dragOutHandle"));
    setToolTip(QStringLiteral("Drag out the redacted file"));
    setAccessibleName(QStringLiteral("Drag out the redacted file"));
    setFixedHeight(handleHeight);
    m_source = new DragOutSource(this);
    m_source->setPayloadProvider([this](const QUuid& token) { return payload(token); });
    connect(m_source, &DragOutSource::completed, this, &DragOutHandle::dragCompleted);
    connect(m_source, &DragOutSource::cancelled, this, [this](const QUuid& token) { m_pending.remove(token); });
    connect(&m_workspace, &WorkspaceModel::redactedImageChanged, this, &DragOutHandle::refresh);
    refresh();
}

// The token is stored last, so a drag turned down at an earlier step leaves nothing pending. The
// record is made from the very bytes handed out, whatever the workspace holds by the time of the
// drop.
std::optional<DragOutPayload> DragOutHandle::payload(const QUuid& token)
{
    if (!m_workspace.egressAllowed())
        return std::nullopt;
    DragOutPayload payload;
    if (m_workspace.pages().empty()) {
        if (!m_workspace.inputImage())
            return std::nullopt;
        const auto png = m_workspace.redactedPNGData();
        if (!png)
            return std::nullopt;
        payload = { QStringLiteral("image/png"), *png, QStringLiteral("redacted.png") };
    } else {
        // Made now, from every page as it stands.
        const auto pdf = m_workspace.redactedDocumentPDF();
        if (!pdf)
            return std::nullopt;
        payload = { QStringLiteral("application/pdf"), *pdf,
            m_workspace.current().name.value_or(QStringLiteral("redacted")) + QStringLiteral(".pdf") };
    }
    const auto record = m_workspace.egressRecord(payload.data);
    if (!record)
        return std::nullopt;
    m_pending.insert(token, *record);
    return payload;
}

void DragOutHandle::dragCompleted(const QString& filename, const QUuid& token)
{
    const auto found = m_pending.constFind(token);
    if (found == m_pending.constEnd())
        return;
    // Copied before the erase, which ends the life of the entry that `found` points to.
    const EgressRecord record = *found;
    m_pending.erase(found);
    m_workspace.recordEgress(AuditAction::export_, record, filename);
}

void DragOutHandle::refresh()
{
    const auto& image = m_workspace.redactedImage();
    setVisible(image.has_value() && !image->isNull());
    if (!image || image->isNull()) {
        m_picture = QPixmap();
        return;
    }
    // Scaled in device pixels to stay sharp: at ratio 2 a 1600 by 800 picture becomes 80 by 40
    // pixels and the widget 40 wide. A very narrow picture still gets a width of 1.
    const qreal ratio = devicePixelRatioF();
    const QImage scaled = image->scaledToHeight(qRound(handleHeight * ratio), Qt::SmoothTransformation);
    m_picture = QPixmap::fromImage(scaled);
    m_picture.setDevicePixelRatio(ratio);
    setFixedWidth(std::max(1, qRound(scaled.width() / ratio)));
    update();
}

void DragOutHandle::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_source->setGeometry(rect());
}

void DragOutHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.setClipPath(shape);
    painter.drawPixmap(rect(), m_picture);
    // The pen straddles the path, so with the clip still on, the outer half of the outline would
    // be cut away.
    painter.setClipping(false);
    painter.setPen(QPen(DesignPalette::divider(), 1));
    painter.drawPath(shape);
}

} // namespace veilbrook
