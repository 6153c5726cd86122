#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <stop_token>

namespace veilbrook {

class UserDefaults;

// Publishes the two redaction actions on the D-Bus session bus, so that
// scripts and automation tools reach them with no set-up:
//
//   bus name   com.quorvat.veilbrook (the application's identifier)
//   object     /com/quorvat/veilbrook/Shortcuts
//   interface  com.quorvat.veilbrook.Shortcuts
//     RedactText(s text) -> (s redacted)
//     RedactImage(ay image, s fileName) -> (ay png, s fileName, s contentType)
//
// Each call runs off the GUI thread and is answered when it ends; failures
// come back as D-Bus errors whose message is the sentence for the user.
// Nothing the callers hand over is kept, logged or written anywhere.
class VeilbrookShortcuts : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quorvat.veilbrook.Shortcuts")
    Q_CLASSINFO("D-Bus Introspection",
        "  <interface name=\"com.quorvat.veilbrook.Shortcuts\">\n"
        "    <method name=\"RedactText\">\n"
        "      <annotation name=\"com.quorvat.veilbrook.Title\" value=\"Redact Text (PHI/PII)\"/>\n"
        "      <arg name=\"text\" type=\"s\" direction=\"in\"/>\n"
        "      <arg name=\"redacted\" type=\"s\" direction=\"out\"/>\n"
        "    </method>\n"
        "    <method name=\"RedactImage\">\n"
        "      <annotation name=\"com.quorvat.veilbrook.Title\" value=\"Redact Image (PHI/PII)\"/>\n"
        "      <arg name=\"image\" type=\"ay\" direction=\"in\"/>\n"
        "      <arg name=\"fileName\" type=\"s\" direction=\"in\"/>\n"
        "      <arg name=\"png\" type=\"ay\" direction=\"out\"/>\n"
        "      <arg name=\"fileName\" type=\"s\" direction=\"out\"/>\n"
        "      <arg name=\"contentType\" type=\"s\" direction=\"out\"/>\n"
        "    </method>\n"
        "  </interface>\n")
public:
    static QString serviceName() { return QStringLiteral("com.quorvat.veilbrook"); }
    static QString objectPath() { return QStringLiteral("/com/quorvat/veilbrook/Shortcuts"); }
    static QString interfaceName() { return QStringLiteral("com.quorvat.veilbrook.Shortcuts"); }

    // Error names of the answers.
    static QString errorUndecodableImage()
    {
        return QStringLiteral("com.quorvat.veilbrook.Shortcuts.UndecodableImage");
    }
    static QString errorRedactionFailed() { return QStringLiteral("com.quorvat.veilbrook.Shortcuts.RedactionFailed"); }
    static QString errorRefused() { return QStringLiteral("com.quorvat.veilbrook.Shortcuts.Refused"); }
    static QString errorDetectionFailed() { return QStringLiteral("com.quorvat.veilbrook.Shortcuts.DetectionFailed"); }
    static QString errorBusy() { return QStringLiteral("com.quorvat.veilbrook.Shortcuts.Busy"); }

    // Runs at once; calls beyond that wait; calls beyond that are answered "busy".
    static constexpr int concurrentRuns = 2;
    static constexpr int maximumWaiting = 8;

    // `defaults` gives the image action the user's category switches.
    explicit VeilbrookShortcuts(UserDefaults& defaults, QObject* parent = nullptr);
    ~VeilbrookShortcuts() override;

    // Registers the object and takes the bus name. False, with a warning in
    // the log, when the bus cannot be reached or the name is taken.
    bool publish(QDBusConnection connection);

    // Calls being worked on or waiting.
    int pendingRuns() const { return m_pending.load(); }

public slots:
    QString RedactText(const QString& text);
    QByteArray RedactImage(const QByteArray& image, const QString& fileName, QString& outputName, QString& contentType);

private:
    // Takes a place for a call, or answers "busy" and says no.
    bool admit();
    // Runs `work` on the pool and sends its answer to the call being handled.
    template <typename Work> void start(Work work);

    UserDefaults& m_defaults;
    std::stop_source m_stop;
    std::atomic<int> m_pending = 0;
    QThreadPool m_pool;
};

} // namespace veilbrook
