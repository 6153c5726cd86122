// Copying the words of the loaded picture, redacted, to the clipboard.

#include "Foundation/BackgroundWork.h"
#include "VeilbrookAppKit/AuditStore.h"
#include "VeilbrookAppKit/Sha256.h"
#include "VeilbrookKit/EntityCounts.h"
#include "VeilbrookKit/OCRLayout.h"
#include "VeilbrookKit/VisionTextRecognizer.h"
#include "VeilbrookPlatform/ThreadAffinity.h"
#include "Workspace/WorkspaceModel.h"
#include "Workspace/WorkspaceModelState.h"

#include <QClipboard>
#include <QGuiApplication>

namespace veilbrook {

namespace {

} // namespace

// Two background jobs run one after the other: the first reads the words from the bitmap, the
// second looks for findings in them. The clipboard is touched only after both have succeeded, and
// each way out emits imageTextCopyFinished once.
void WorkspaceModel::copyImageText()
{
    assertOwnThread(this);
    setCopyFailure(std::nullopt);
    // A picture whose output was withheld after its scan has no input bitmap either, so its words
    // cannot be copied. The call then ends without a failure text.
    if (!d->m_image.inputBitmap()) {
        emit imageTextCopyFinished();
        return;
    }
    // The entry describes the picture that was read, whatever is loaded by
    // the time the copy ends.
    const std::optional<RedactionSource> source = currentSource();
    // The bitmap is captured by value, so loading another picture meanwhile does not change what
    // is read.
    runInBackground(
        this,
        [recognizer = VisionTextRecognizer(d->m_env.textRecognition), bitmap = *d->m_image.inputBitmap()] {
            return OCRLayout(recognizer.recognize(bitmap), QStringLiteral("\n")).text();
        },
        [this, source](const Outcome<QString>& read) {
            if (!read.succeeded()) {
                setCopyFailure(QStringLiteral("Couldn't read the text in this image."));
                emit imageTextCopyFinished();
                return;
            }
            if (read.value().isEmpty()) {
                setCopyFailure(QStringLiteral("No text was found in this image."));
                emit imageTextCopyFinished();
                return;
            }
            // Both lambdas take their own copy of the text: read is a reference that ends with
            // this callback, and the findings must be applied to the very text they were found in.
            runInBackground(
                this, [pipeline = d->m_pipeline, text = read.value()] { return pipeline->detect(text); },
                [this, source, text = read.value()](const Outcome<std::vector<DetectedEntity>>& findings) {
                    if (!findings.succeeded()) {
                        // The picture's own redaction is still sound; only
                        // this copy failed, and nothing left.
                        setCopyFailure(QStringLiteral("Couldn't check the text in this image, so nothing was copied."));
                        emit imageTextCopyFinished();
                        return;
                    }
                    // Mode and key state are read now and not when the copy was asked for, so a
                    // change of mode during the two jobs applies to this copy.
                    if (d->m_mode == OutputMode::pseudonymise && d->m_awaitingKeys) {
                        setCopyFailure(QStringLiteral(
                            "The pseudonym key is still being read from the keyring, so nothing was copied."));
                        emit imageTextCopyFinished();
                        return;
                    }
                    // Switched as typed text is: every finding whose category
                    // is in force is replaced, whatever its disposition.
                    std::vector<DetectedEntity> kept;
                    // With three findings, one of them in a disabled category, two are kept,
                    // replaced and counted in the audit; the third stays readable in the copied
                    // text.
                    for (const auto& finding : findings.value())
                        if (policyAllows(finding.type)) {
                            kept.push_back(finding);
                            kept.back().isEnabled = true;
                        }
                    const Pseudonymiser* pseudonymiser
                        = d->m_mode == OutputMode::pseudonymise ? &pseudonymiserIfNeeded() : nullptr;
                    const RedactionResult result = d->m_redactor.redact(text, kept, d->m_mode, pseudonymiser);
                    QClipboard* clipboard = QGuiApplication::clipboard();
                    clipboard->clear();
                    clipboard->setText(result.redactedText);
                    // Both fingerprints are of the text before and after redaction, not of the
                    // picture. The source is the one captured at the start, while tier and mode
                    // are those in force now.
                    m_audit.record(AuditAction::copy, AuditMedia::image, d->m_activeTier, d->m_mode, entityCounts(kept),
                        sha256Hex(text), sha256Hex(result.redactedText), std::nullopt, source);
                    emit imageTextCopyFinished();
                },
                QThread::HighPriority);
        },
        QThread::HighPriority);
}

} // namespace veilbrook
