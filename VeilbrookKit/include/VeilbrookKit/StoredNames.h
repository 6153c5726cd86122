/*
 * Defines the strings as inline constants, so all source files that include the header share one
 * QString object per name. A keyring item is addressed by two of them, a service and an account,
 * while a settings key stands alone under the "veilbrook." prefix. The spelling is the only link
 * to what is already stored: an edited string still compiles, but lookups then miss whatever was
 * saved under the old one.
 */
#pragma once

// Names under which the application and the command-line tool store things
// outside their own files: keyring items and settings keys. Both programs
// read the same items, so each name is written once, here.

#include <QString>

namespace veilbrook::stored {

// Keyring service holding the application's symmetric keys, one account per key.
inline const QString keyService = QStringLiteral("com.quorvat.veilbrook.keys");
// Used as the identifier under `keyService`. KeychainKeyStore creates a key for an identifier it
// does not find, so a changed spelling brings no error but a new key, and with it different
// pseudonyms for the same values.
inline const QString pseudonymKeyAccount = QStringLiteral("pseudonym-hmac");
// Data encrypted under this account's key cannot be decrypted with the new key that a renamed
// account would get.
inline const QString auditKeyAccount = QStringLiteral("audit-encryption");
inline const QString historyKeyAccount = QStringLiteral("history-encryption");

// Keyring item anchoring the audit trail's head hash.
inline const QString auditAnchorService = QStringLiteral("com.quorvat.veilbrook.audit");
// Belongs with `auditAnchorService`, not `keyService`, whose accounts hold 32-byte keys.
inline const QString auditAnchorAccount = QStringLiteral("head-hash");

// Settings keys.
inline const QString settingDisabledCategories = QStringLiteral("veilbrook.disabledCategories");
inline const QString settingHistoryRetentionDays = QStringLiteral("veilbrook.historyRetentionDays");
inline const QString settingMenuBarIconEnabled = QStringLiteral("veilbrook.menuBarIconEnabled");
inline const QString settingDismissedAINotice = QStringLiteral("veilbrook.dismissedAINotice");
inline const QString settingHotkeys = QStringLiteral("veilbrook.hotkeys");
inline const QString settingHotkeyUnavailable = QStringLiteral("veilbrook.hotkeyUnavailable");
inline const QString settingDefaultAnnotationColor = QStringLiteral("veilbrook.defaultAnnotationColor");
inline const QString settingDefaultBoxColor = QStringLiteral("veilbrook.defaultBoxColor");
inline const QString settingSettingsTab = QStringLiteral("veilbrook.settingsTab");
inline const QString settingWatermarkText = QStringLiteral("veilbrook.watermarkText");
inline const QString settingExcludedApps = QStringLiteral("veilbrook.excludedApps");
inline const QString settingOverlayEnabled = QStringLiteral("veilbrook.overlayEnabled");
// The unit is told only by the key's name: 2 here means two seconds, while the same wait under a
// key ending in "MS" is 2000.
inline const QString settingOverlayTimeoutSeconds = QStringLiteral("veilbrook.overlayTimeoutSeconds");
inline const QString settingCaptureAutoCopy = QStringLiteral("veilbrook.captureAutoCopy");
inline const QString settingCaptureAddToHistory = QStringLiteral("veilbrook.captureAddToHistory");
inline const QString settingCaptureShowsCursor = QStringLiteral("veilbrook.captureShowsCursor");
inline const QString settingCaptureSoundEnabled = QStringLiteral("veilbrook.captureSoundEnabled");
inline const QString settingWindowCaptureBackdropEnabled = QStringLiteral("veilbrook.windowCaptureBackdropEnabled");
inline const QString settingScrollingIntervalMS = QStringLiteral("veilbrook.scrollingIntervalMS");
inline const QString settingRecordingFPS = QStringLiteral("veilbrook.recordingFPS");
inline const QString settingRecordingCountdownSeconds = QStringLiteral("veilbrook.recordingCountdownSeconds");
inline const QString settingGifFPS = QStringLiteral("veilbrook.gifFPS");
inline const QString settingGifMaxWidth = QStringLiteral("veilbrook.gifMaxWidth");
inline const QString settingDevDetails = QStringLiteral("veilbrook.devDetails");
// Stored apart from `settingOnboardingSuppressed`, so either can be set without the other.
inline const QString settingOnboardingDone = QStringLiteral("veilbrook.onboardingDone");
inline const QString settingOnboardingSuppressed = QStringLiteral("veilbrook.onboardingSuppressed");

} // namespace veilbrook::stored
