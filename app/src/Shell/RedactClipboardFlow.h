#pragma once

#include "VeilbrookKit/DetectionEngine.h"
#include "VeilbrookKit/DetectionTier.h"

#include <QObject>
#include <QString>

#include <functional>

namespace veilbrook {

class AppRouter;
class AuditStore;
class ClipboardAccess;
class RedactHUD;

// The quickest way in: the clipboard's text is replaced by its redacted form
// without the main window. The text is read (twice, 0.15 s apart, when the
// first read finds nothing), detected off the GUI thread with the current
// engine and no category policy, and written back only when the clipboard
// still holds what was read; the write is checked before the copy is audited
// and reported. A failure at any step leaves the clipboard as it was and says
// so. GUI thread only.
class RedactClipboardFlow : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        // The clipboard held no usable text, or text marked as a secret.
        nothing,
        // Detection failed, the text was too long, or the write did not take.
        failed,
        // Something new was copied while the text was being redacted.
        changedMeanwhile,
        // The redacted text is on the clipboard and the copy is audited.
        copied,
    };

    struct Environment {
        // The engine and tier of the container's current detection stack.
        std::function<DetectionEngine()> engine;
        std::function<DetectionTier()> tier;
        AuditStore* audit = nullptr;
        AppRouter* router = nullptr;
        ClipboardAccess* clipboard = nullptr;
        RedactHUD* hud = nullptr;
        // Activates the application and brings its main window forward.
        std::function<void()> bringForward;
        int retryDelayMs = 150;
    };

    // Texts longer than this (UTF-16 units) are not redacted here.
    static constexpr qsizetype maximumLength = 2'000'000;

    explicit RedactClipboardFlow(Environment environment, QObject* parent = nullptr);

    // One run; a press while a run is in progress does nothing.
    void run();
    bool isRedacting() const { return m_redacting; }

signals:
    void finished(RedactClipboardFlow::Outcome outcome);

private:
    void readAgainAndRedact();
    void redact(const QString& original);
    void finish(Outcome outcome);

    Environment m_env;
    bool m_redacting = false;
};

} // namespace veilbrook
