/*
 * Offers the text and image redaction actions as D-Bus calls and runs them on a thread pool. A
 * slot admits the call, copies its input into a job and returns at once; the job turns the result
 * or failure into a reply and sends it from the worker thread. The count of pending runs is shared
 * between the slots, which raise it, and the workers, which lower it. Destruction stops and waits
 * for the runs, because they use this object.
 */
#include "Automation/VeilbrookShortcuts.h"

#include "Automation/ShortcutsActions.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QLoggingCategory>

#include <new>
#include <stop_token>
#include <variant>

namespace veilbrook {

namespace {

Q_LOGGING_CATEGORY(lcShortcuts, "com.quorvat.veilbrook.shortcuts", QtInfoMsg)

// What a run hands back: the reply's arguments, or an error's name and sentence.
struct Failure {
    // The D-Bus error name, which a calling program can test; the message is the sentence that
    // goes with it.
    QString name;
    QString message;
};
using Outcome = std::variant<QList<QVariant>, Failure>;

// Runs one action and turns every way it can end into an answer; the
// caller's input never appears in the log.
template <typename Action> Outcome answer(const char* what, Action action)
{
    // No exception may leave this function: it would escape the pool's thread and skip both the
    // count and the reply. The out-of-memory case must stand before std::exception, its base
    // class, or it would never be reached.
    try {
        return action();
    } catch (const RedactImageIntentError& error) {
        qCInfo(lcShortcuts) << what << "refused: the image could not be used";
        return Failure { error.which() == RedactImageIntentError::Case::undecodableImage
                ? VeilbrookShortcuts::errorUndecodableImage()
                : VeilbrookShortcuts::errorRedactionFailed(),
            QString::fromUtf8(error.what()) };
    } catch (const ShortcutsRefusal& error) {
        // Only the number of the kind is logged; the sentence goes to the caller.
        qCInfo(lcShortcuts) << what << "refused:" << int(error.kind());
        return Failure { VeilbrookShortcuts::errorRefused(), QString::fromUtf8(error.what()) };
    } catch (const Cancelled&) {
        return Failure { VeilbrookShortcuts::errorDetectionFailed(),
            QStringLiteral("The run was stopped before it ended, so nothing was returned.") };
    } catch (const std::bad_alloc&) {
        qCWarning(lcShortcuts) << what << "ran out of memory";
        return Failure { VeilbrookShortcuts::errorDetectionFailed(),
            QStringLiteral("There was not enough memory to redact this, so nothing was returned.") };
    } catch (const std::exception& error) {
        // The exception's text is left out of the log and sent only in the reply.
        qCWarning(lcShortcuts) << what << "failed in detection";
        return Failure { VeilbrookShortcuts::errorDetectionFailed(), QString::fromUtf8(error.what()) };
    } catch (...) {
        return Failure { VeilbrookShortcuts::errorDetectionFailed(),
            QStringLiteral("Redaction failed, so nothing was returned.") };
    }
}

} // namespace

VeilbrookShortcuts::VeilbrookShortcuts(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    // Admitted runs beyond this number wait in the pool's queue.
    m_pool.setMaxThreadCount(concurrentRuns);
}

VeilbrookShortcuts::~VeilbrookShortcuts()
{
    // The stop comes before the wait so that runs can end early instead of finishing their work.
    // Waiting is required because a run lowers m_pending in this object.
    m_stop.request_stop();
    m_pool.waitForDone();
}

bool VeilbrookShortcuts::publish(QDBusConnection connection)
{
    if (!connection.isConnected()) {
        qCWarning(lcShortcuts) << "no D-Bus session bus; the redaction actions are not offered";
        return false;
    }
    // Exporting all slots is what makes RedactText and RedactImage callable. The object is
    // registered before the name is claimed, so a caller that finds the name also finds the
    // object.
    if (!connection.registerObject(objectPath(), this, QDBusConnection::ExportAllSlots)) {
        qCWarning(lcShortcuts) << "could not register the redaction actions on D-Bus";
        return false;
    }
    if (!connection.registerService(serviceName())) {
        qCWarning(lcShortcuts) << "the D-Bus name" << serviceName()
                               << "is taken; the redaction actions are not offered";
        // Undoes the first registration, so a failed publish leaves nothing exported.
        connection.unregisterObject(objectPath());
        return false;
    }
    return true;
}

bool VeilbrookShortcuts::admit()
{
    // Counts running and waiting runs together. Workers only lower the number, so one finishing
    // between this check and the increment cannot push it over the limit.
    if (m_pending >= concurrentRuns + maximumWaiting) {
        sendErrorReply(errorBusy(), QStringLiteral("VeilBrook is busy with other redactions; try again in a moment."));
        return false;
    }
    ++m_pending;
    // Tells Qt not to send the slot's return value as the reply. From here on the call is answered
    // only by the run, so a slot that was admitted has to go on to start().
    setDelayedReply(true);
    return true;
}

template <typename Work> void VeilbrookShortcuts::start(Work work)
{
    // The message and connection belong to the call being handled and are available only while the
    // slot runs, so they are copied before the work moves to another thread.
    const QDBusMessage call = message();
    QDBusConnection bus = connection();
    m_pool.start([this, call, bus, work = std::move(work), stop = m_stop.get_token()]() mutable {
        const Outcome outcome = work(stop);
        QDBusMessage reply = std::holds_alternative<Failure>(outcome)
            ? call.createErrorReply(std::get<Failure>(outcome).name, std::get<Failure>(outcome).message)
            : call.createReply(std::get<QList<QVariant>>(outcome));
        // The run no longer counts once its work is done, before the caller
        // hears of it: a caller that sends its next call on the answer is
        // not turned away as busy by the run that answered it. The pool,
        // and so this run, ends before the object does.
        --m_pending;
        // The connection is safe to use from any thread.
        bus.send(reply);
    });
}

QString VeilbrookShortcuts::RedactText(const QString& text)
{
    // A call from within the process has no message to answer, so it is turned away before admit()
    // touches the D-Bus context.
    if (!calledFromDBus() || !admit())
        return {};
    // The job keeps its own copy of the text, since the parameter is a reference that ends with
    // the slot.
    start([intent = RedactPHIIntent { text }](std::stop_token stop) {
        return answer("text action", [&]() -> QList<QVariant> { return { intent.perform(stop) }; });
    });
    return {};
}

QByteArray VeilbrookShortcuts::RedactImage(
    const QByteArray& image, const QString& fileName, QString& outputName, QString& contentType)
{
    outputName.clear();
    contentType.clear();
    if (!calledFromDBus() || !admit())
        return {};
    // Read here, not in the worker, so the run keeps the switches as they stood when the call came
    // in.
    const QString disabled = m_defaults.stringValue(stored::settingDisabledCategories);
    start([intent = RedactImageIntent { image, fileName }, disabled](std::stop_token stop) {
        return answer("image action", [&]() -> QList<QVariant> {
            RedactedImageFile file = intent.perform(disabled, stop);
            // The order follows the slot's signature: the return value first, then outputName and
            // contentType.
            return { file.data, file.fileName, RedactedImageFile::contentType() };
        });
    });
    return {};
}

} // namespace veilbrook
