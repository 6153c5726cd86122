#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace veilbrook {

class UserDefaults;

// The user's watermark: an optional logo and a wording, stamped on exported
// images. The wording lives in "veilbrook.watermarkText", the logo in
// "watermark-logo.png" in the application's data folder. Every change of
// either is announced with didChange(). GUI thread only.
class WatermarkStore : public QObject {
    Q_OBJECT
public:
    // Where the logo file's folder is; nothing when there is none.
    using LogoFolder = std::function<std::optional<QString>()>;

    static inline const QString logoFileName = QStringLiteral("watermark-logo.png");
    // A picked image whose header declares more than this per side, or more
    // pixels in all, is refused before it is decoded.
    static constexpr int maxSourceSide = 16384;
    static constexpr qint64 maxSourcePixels = 100'000'000;
    // The stored logo fits this square; larger pictures are scaled down.
    static constexpr int maxStoredSide = 1024;

    // Loads the wording and the logo at once.
    WatermarkStore(UserDefaults& defaults, LogoFolder folder, QObject* parent = nullptr);

    // The process's store: the standard settings and the application's data folder.
    static WatermarkStore& shared();

    const std::optional<QImage>& logo() const { return m_logo; }
    const QString& text() const { return m_text; }

    // Wording made only of white space becomes empty. A change is stored and
    // announced; the same text again does nothing.
    void setText(const QString& text);
    // Makes the picture at `path` the logo; false (and nothing changed) when
    // it is not a picture that can be read within the caps, or the file cannot
    // be written.
    bool setLogo(const QString& path);
    // Removes the logo; false when its file is still there afterwards.
    bool clearLogo();

    // The picture at `path`, refused by its header when too large, scaled to
    // fit the stored size; nothing when it cannot be read.
    static std::optional<QImage> readPicture(const QString& path);

signals:
    // The logo or the wording changed.
    void didChange();

private:
    std::optional<QString> logoPath() const;
    std::optional<QImage> loadLogo() const;

    UserDefaults& m_defaults;
    LogoFolder m_folder;
    std::optional<QImage> m_logo;
    QString m_text;
};

} // namespace veilbrook
