/*
 * Checks when the shutter sound is on and that the bundled sound is usable. The setting counts as
 * off only for a stored JSON false; a missing value or one of another type leaves the sound on.
 * Playing is tested just for returning, with the setting off and on.
 */
#include "Capture/CaptureSound.h"

#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veilbrook;

TEST(CaptureSound, OnlyAStoredFalseSilencesTheShutter)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("settings.json"));
    EXPECT_TRUE(CaptureSound::shutterEnabled(defaults)); // missing
    const std::vector<std::pair<QJsonValue, bool>> cases {
        { false, false },
        { true, true },
        { QStringLiteral("false"), true },
        { 0, true },
        { QJsonValue::Null, true },
    };
    for (const auto& [stored, enabled] : cases) {
        defaults.setValue(stored::settingCaptureSoundEnabled, stored);
        EXPECT_EQ(CaptureSound::shutterEnabled(defaults), enabled) << stored.toVariant().toString().toStdString();
    }
}

TEST(CaptureSound, TheShutterIsAShortWaveResourceAndPlayingItNeverFails)
{
    QFile wave(QStringLiteral(":/sounds/shutter.wav"));
    ASSERT_TRUE(wave.open(QIODevice::ReadOnly));
    const QByteArray bytes = wave.readAll();
    // A plain WAVE header takes 44 bytes, so anything longer has samples too. "RIFF" is followed
    // by a four-byte length, which puts "WAVE" at offset 8.
    ASSERT_GT(bytes.size(), 44);
    EXPECT_EQ(bytes.left(4), "RIFF");
    EXPECT_EQ(bytes.mid(8, 4), "WAVE");
    EXPECT_LT(bytes.size(), 16 * 1024); // a click, not a tune

    // Off: nothing is loaded or played. On: queued without waiting, with or without a device.
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("settings.json"));
    defaults.setValue(stored::settingCaptureSoundEnabled, false);
    CaptureSound::playShutter(defaults);
    defaults.setValue(stored::settingCaptureSoundEnabled, true);
    CaptureSound::playShutter(defaults);
    // A second call straight after the first covers a shutter that may still be sounding.
    CaptureSound::playShutter(defaults);
}
