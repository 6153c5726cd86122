#include "Shell/RedactClipboardFlow.h"

#include "Foundation/AppRouter.h"
#include "Foundation/BackgroundWork.h"
#include "Foundation/ClipboardAccess.h"
#include "Shell/RedactHUD.h"
#include "VeilbrookAppKit/AuditStore.h"
#include "VeilbrookAppKit/Sha256.h"
#include "VeilbrookKit/EntityCounts.h"
#include "VeilbrookKit/RedactionPipeline.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

namespace veilbrook {

namespace {

Q_LOGGING_CATEGORY(lcClipboardFlow, "com.quorvat.veilbrook.clipboard", QtInfoMsg)

bool usable(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

} // namespace

RedactClipboardFlow::RedactClipboardFlow(Environment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
}

void RedactClipboardFlow::run()
{
    if (m_redacting)
        return;
    m_redacting = true;
    const auto text = m_env.clipboard->readRedactableText();
    if (usable(text)) {
        redact(*text);
        return;
    }
    // Some programs fill the clipboard just after the key press.
    QTimer::singleShot(m_env.retryDelayMs, Qt::PreciseTimer, this, &RedactClipboardFlow::readAgainAndRedact);
}

void RedactClipboardFlow::readAgainAndRedact()
{
    const auto text = m_env.clipboard->readRedactableText();
    if (!usable(text)) {
        m_env.hud->showNothing();
        finish(Outcome::nothing);
        return;
    }
    redact(*text);
}

void RedactClipboardFlow::redact(const QString& original)
{
    if (original.size() > maximumLength) {
        qCInfo(lcClipboardFlow) << "clipboard text too long to redact:" << original.size();
        m_env.hud->showScrubFailed();
        finish(Outcome::failed);
        return;
    }
    const DetectionTier tier = m_env.tier();
    // The engine alone: no user-rule diagnostics, so a slow user rule does
    // not fail the pass, and no category policy.
    RedactionPipeline pipeline(m_env.engine());
    runInBackground(
        this, [pipeline = std::move(pipeline), original] { return pipeline.run(original, OutputMode::redact); },
        [this, original, tier](const veilbrook::Outcome<RedactionResult>& pass) {
            if (!pass.succeeded()) {
                // A cancelled pass is a failed one: nothing is written.
                qCWarning(lcClipboardFlow)
                    << "detection failed:" << (pass.cancelled() ? QStringLiteral("cancelled") : pass.failureText());
                m_env.hud->showScrubFailed();
                finish(Outcome::failed);
                return;
            }
            const RedactionResult& result = pass.value();
            // A copy made while the text was being redacted wins: it is not
            // overwritten, and the user is told. The clipboard is read again
            // rather than counting change notices, which can arrive late for
            // a copy made before the key was pressed. The same text copied
            // again is redacted like the first copy.
            if (m_env.clipboard->readRedactableText() != std::optional<QString>(original)) {
                m_env.hud->showClipboardChanged();
                finish(Outcome::changedMeanwhile);
                return;
            }
            if (!m_env.clipboard->writeText(result.redactedText)) {
                qCWarning(lcClipboardFlow) << "the clipboard did not take the redacted text";
                m_env.hud->showScrubFailed();
                finish(Outcome::failed);
                return;
            }
            const AuditCounts counts = entityCounts(result.entities);
            const QString inputFingerprint = sha256Hex(original);
            const QString redacted = result.redactedText;
            m_env.audit->record(AuditAction::copy, AuditMedia::text, tier, OutputMode::redact, counts, inputFingerprint,
                sha256Hex(redacted));

            // The panel's actions keep the values of this run.
            QPointer<AuditStore> audit(m_env.audit);
            auto onCopy = [audit, tier, counts, inputFingerprint, redacted](const QString& copied) {
                if (!audit)
                    return;
                const bool edited = copied != redacted;
                audit->record(AuditAction::copy, AuditMedia::text, tier, OutputMode::redact,
                    edited ? AuditCounts {} : counts, edited ? sha256Hex(redacted) : inputFingerprint,
                    sha256Hex(copied));
            };
            QPointer<AppRouter> router(m_env.router);
            auto onOpen = [router, original, bringForward = m_env.bringForward] {
                if (router)
                    router->setScrubbedTextRequest(ScrubbedTextRequest { .original = original });
                if (bringForward)
                    bringForward();
            };
            m_env.hud->showQuickAccess(
                int(result.entities.size()), redacted, std::nullopt, std::move(onCopy), std::move(onOpen));
            finish(Outcome::copied);
        });
}

void RedactClipboardFlow::finish(Outcome outcome)
{
    qCInfo(lcClipboardFlow) << "run ended:" << int(outcome);
    m_redacting = false;
    emit finished(outcome);
}

} // namespace veilbrook
