#include "Capture/CaptureSound.h"

#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QCoreApplication>
#include <QSoundEffect>
#include <QUrl>

namespace veilbrook::CaptureSound {

namespace {

// Loaded on first use, from the application's resources; played through the
// desktop's sound server, which queues it without waiting for the device.
QSoundEffect& shutter()
{
    static QSoundEffect* effect = [] {
        auto* sound = new QSoundEffect(qApp);
        sound->setSource(QUrl(QStringLiteral("qrc:/sounds/shutter.wav")));
        sound->setVolume(0.6f);
        return sound;
    }();
    return *effect;
}

} // namespace

bool shutterEnabled(const UserDefaults& defaults)
{
    const QJsonValue value = defaults.value(stored::settingCaptureSoundEnabled);
    return !value.isBool() || value.toBool();
}

void playShutter(const UserDefaults& defaults)
{
    if (!shutterEnabled(defaults))
        return;
    QSoundEffect& sound = shutter();
    sound.stop();
    sound.play();
}

} // namespace veilbrook::CaptureSound
