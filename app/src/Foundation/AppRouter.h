#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace veilbrook {

// Request records: each post carries a fresh identifier, so two posts are
// never equal even with equal payloads.
struct CommandToken {
    QUuid id = QUuid::createUuid();
    friend bool operator==(const CommandToken&, const CommandToken&) = default;
};

struct OpenCaptureRequest {
    QUuid id = QUuid::createUuid();
    QUuid captureID;
    friend bool operator==(const OpenCaptureRequest&, const OpenCaptureRequest&) = default;
};

struct OpenRecordingRequest {
    QUuid id = QUuid::createUuid();
    QUuid recordingID;
    friend bool operator==(const OpenRecordingRequest&, const OpenRecordingRequest&) = default;
};

// An empty list asks the main window for its open panel for videos.
struct LoadVideoRequest {
    QUuid id = QUuid::createUuid();
    QList<QUrl> urls;
    friend bool operator==(const LoadVideoRequest&, const LoadVideoRequest&) = default;
};

struct GlossaryRequest {
    QUuid id = QUuid::createUuid();
    QString term;
    friend bool operator==(const GlossaryRequest&, const GlossaryRequest&) = default;
};

struct ScrubbedTextRequest {
    QUuid id = QUuid::createUuid();
    QString original;
    friend bool operator==(const ScrubbedTextRequest&, const ScrubbedTextRequest&) = default;
};

struct ImportRulesRequest {
    QUuid id = QUuid::createUuid();
    QUrl url;
    friend bool operator==(const ImportRulesRequest&, const ImportRulesRequest&) = default;
};

// The mailbox between windows: one optional request per kind of command.
// Writing a value different from the current one stores it and emits that
// property's signal; writing an equal value (empty over empty, the same
// record again) stores it silently. GUI thread only.
class AppRouter : public QObject {
    Q_OBJECT
public:
    explicit AppRouter(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

#define VEILBROOK_ROUTER_PROPERTY(Type, name, Setter)                                                                  \
public:                                                                                                                \
    const std::optional<Type>& name() const                                                                            \
    {                                                                                                                  \
        return m_##name;                                                                                               \
    }                                                                                                                  \
    void Setter(std::optional<Type> value)                                                                             \
    {                                                                                                                  \
        const bool differs = value != m_##name;                                                                        \
        m_##name = std::move(value);                                                                                   \
        if (differs)                                                                                                   \
            emit name##Changed();                                                                                      \
    }                                                                                                                  \
                                                                                                                       \
private:                                                                                                               \
    std::optional<Type> m_##name;

    VEILBROOK_ROUTER_PROPERTY(OpenCaptureRequest, openCaptureRequest, setOpenCaptureRequest)
    VEILBROOK_ROUTER_PROPERTY(OpenRecordingRequest, openRecordingRequest, setOpenRecordingRequest)
    VEILBROOK_ROUTER_PROPERTY(LoadVideoRequest, loadVideoRequest, setLoadVideoRequest)
    VEILBROOK_ROUTER_PROPERTY(CommandToken, stitchRequest, setStitchRequest)
    VEILBROOK_ROUTER_PROPERTY(CommandToken, copyImageTextRequest, setCopyImageTextRequest)
    VEILBROOK_ROUTER_PROPERTY(GlossaryRequest, glossaryRequest, setGlossaryRequest)
    VEILBROOK_ROUTER_PROPERTY(CommandToken, cliHelpRequest, setCliHelpRequest)
    VEILBROOK_ROUTER_PROPERTY(CommandToken, hotkeysHelpRequest, setHotkeysHelpRequest)
    VEILBROOK_ROUTER_PROPERTY(CommandToken, shortcutsHelpRequest, setShortcutsHelpRequest)
    VEILBROOK_ROUTER_PROPERTY(ScrubbedTextRequest, scrubbedTextRequest, setScrubbedTextRequest)
    VEILBROOK_ROUTER_PROPERTY(CommandToken, welcomeRequest, setWelcomeRequest)
    VEILBROOK_ROUTER_PROPERTY(CommandToken, newRedactionRequest, setNewRedactionRequest)
    VEILBROOK_ROUTER_PROPERTY(ImportRulesRequest, importRulesRequest, setImportRulesRequest)
#undef VEILBROOK_ROUTER_PROPERTY

signals:
    void openCaptureRequestChanged();
    void openRecordingRequestChanged();
    void loadVideoRequestChanged();
    void stitchRequestChanged();
    void copyImageTextRequestChanged();
    void glossaryRequestChanged();
    void cliHelpRequestChanged();
    void hotkeysHelpRequestChanged();
    void shortcutsHelpRequestChanged();
    void scrubbedTextRequestChanged();
    void welcomeRequestChanged();
    void newRedactionRequestChanged();
    void importRulesRequestChanged();
};

} // namespace veilbrook
