// How the result leaves: copies, PNG bytes, and the audit entries of
// what left.
#include "Foundation/BackgroundWork.h"
#include "Foundation/PropertyAssign.h"
#include "VeilbrookAppKit/AuditStore.h"
#include "VeilbrookAppKit/HistorySession.h"
#include "VeilbrookAppKit/HistoryStore.h"
#include "VeilbrookAppKit/PictureRecipe.h"
#include "VeilbrookAppKit/RedactionCategory.h"
#include "VeilbrookAppKit/Sha256.h"
#include "VeilbrookKit/EntityCounts.h"
#include "VeilbrookKit/FoundationModelDetector.h"
#include "VeilbrookKit/ImageRedactor.h"
#include "VeilbrookKit/SecretKeyStore.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/ThreadAffinity.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "Workspace/ClipSession.h"
#include "Workspace/WorkspaceModel.h"
#include "Workspace/WorkspaceModelLifeline.h"
#include "Workspace/WorkspaceModelState.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>

namespace veilbrook {

// MARK: - Egress

void WorkspaceModel::copyOutput()
{
    if (d->m_clip->isVideoPending()) {
        // A clip leaves as its redacted rendering, once it has been checked.
        d->m_clip->copyVideoToPasteboard();
        return;
    }
    setCopyFailure(std::nullopt);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (d->m_image.input()) {
        // The picture is made before the clipboard is touched; when it cannot
        // be made the clipboard is still emptied, so that nothing the user
        // pasted in stays there in clear.
        const auto png = redactedPNGData();
        QImage image;
        if (!png || !image.loadFromData(*png, "PNG")) {
            clipboard->clear();
            setCopyFailure(QString::fromUtf8(imageEncodeFailure));
            return;
        }
        // The PNG itself goes out, so the bytes pasted are the bytes audited
        // and carry no metadata of the source.
        auto* data = new QMimeData();
        data->setData(QStringLiteral("image/png"), *png);
        data->setImageData(image);
        clipboard->clear();
        clipboard->setMimeData(data);
    } else {
        clipboard->clear();
        // Output that is withheld (a failed or pending detection) is never
        // copied; the clipboard then holds an empty text.
        clipboard->setText(hasOutput() ? d->m_text.redacted() : QString());
    }
    recordAudit(AuditAction::copy);
}

std::optional<QByteArray> WorkspaceModel::redactedPNGData() const
{
    if (!d->m_image.redactedBitmap())
        return std::nullopt;
    // The same steps that render the output pane's image, so the bytes show
    // what the user sees: the flattened redaction composed on its backdrop.
    return finishRecipe().png(*d->m_image.redactedBitmap());
}

AuditMedia WorkspaceModel::auditMedia() const
{
    if (d->m_clip->isVideoPending())
        return AuditMedia::video;
    if (d->m_document.isOpen())
        return AuditMedia::document;
    if (d->m_image.input())
        return AuditMedia::image;
    return AuditMedia::text;
}

std::vector<DetectedEntity> WorkspaceModel::countedFindings() const
{
    std::vector<DetectedEntity> counted;
    for (const auto& finding : d->m_image.input() ? d->m_image.regions() : d->m_text.findings())
        if (finding.isEnabled)
            counted.push_back(finding);
    return counted;
}

void WorkspaceModel::recordAudit(AuditAction action, const std::optional<QString>& output)
{
    if (!hasOutput())
        return;
    QString inputFingerprint;
    std::optional<QString> outputFingerprint;
    if (d->m_image.input()) {
        const auto input
            = d->m_image.inputBitmap() ? ImageRedactor::encodePNG(*d->m_image.inputBitmap()) : std::nullopt;
        inputFingerprint = input ? sha256Hex(*input) : sha256Hex(QStringLiteral("image:unavailable"));
        if (const auto redacted
            = d->m_image.redactedBitmap() ? ImageRedactor::encodePNG(*d->m_image.redactedBitmap()) : std::nullopt)
            outputFingerprint = sha256Hex(*redacted);
    } else {
        inputFingerprint = sha256Hex(d->m_text.processedInput());
        outputFingerprint = sha256Hex(d->m_text.redacted());
    }
    m_audit.record(action, auditMedia(), d->m_activeTier, d->m_mode, entityCounts(countedFindings()), inputFingerprint,
        outputFingerprint, output, currentSource());
}

void WorkspaceModel::recordDocumentEgress(
    AuditAction action, const std::optional<QString>& artifact, const QByteArray& data)
{
    if (!hasOutput())
        return;
    std::vector<DetectedEntity> counted;
    for (const auto& region : d->m_image.regions())
        if (region.isEnabled)
            counted.push_back(region);
    const auto input = d->m_image.inputBitmap() ? ImageRedactor::encodePNG(*d->m_image.inputBitmap()) : std::nullopt;
    const QString inputFingerprint = input ? sha256Hex(*input) : sha256Hex(QStringLiteral("document:unavailable"));
    m_audit.record(action, AuditMedia::document, d->m_activeTier, d->m_mode, entityCounts(counted), inputFingerprint,
        sha256Hex(data), artifact, currentSource());
}

std::optional<EgressRecord> WorkspaceModel::egressRecord(const QByteArray& output) const
{
    if (!hasOutput() || !d->m_image.input())
        return std::nullopt;
    EgressRecord record;
    record.tier = d->m_activeTier;
    record.mode = d->m_mode;
    record.source = currentSource();
    record.outputFingerprint = sha256Hex(output);
    const auto input = d->m_image.inputBitmap() ? ImageRedactor::encodePNG(*d->m_image.inputBitmap()) : std::nullopt;
    if (d->m_document.isOpen()) {
        std::vector<DetectedEntity> counted;
        for (const auto& region : d->m_image.regions())
            if (region.isEnabled)
                counted.push_back(region);
        record.media = AuditMedia::document;
        record.counts = entityCounts(counted);
        record.inputFingerprint = input ? sha256Hex(*input) : sha256Hex(QStringLiteral("document:unavailable"));
    } else {
        record.media = auditMedia();
        record.counts = entityCounts(countedFindings());
        record.inputFingerprint = input ? sha256Hex(*input) : sha256Hex(QStringLiteral("image:unavailable"));
    }
    return record;
}

void WorkspaceModel::recordEgress(
    AuditAction action, const EgressRecord& record, const std::optional<QString>& artifact)
{
    m_audit.record(action, record.media, record.tier, record.mode, record.counts, record.inputFingerprint,
        record.outputFingerprint, artifact, record.source);
}

} // namespace veilbrook
