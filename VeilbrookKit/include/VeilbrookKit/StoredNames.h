#pragma once

// Names under which the application and the command-line tool store things
// outside their own files: keyring items and settings keys. Both programs
// read the same items, so each name is written once, here.

#include <QString>

namespace veilbrook::stored {

// Keyring service holding the application's symmetric keys, one account per key.
inline const QString keyService = QStringLiteral("com.quorvat.veilbrook.keys");
inline const QString pseudonymKeyAccount = QStringLiteral("pseudonym-hmac");
inline const QString auditKeyAccount = QStringLiteral("audit-encryption");
inline const QString historyKeyAccount = QStringLiteral("history-encryption");

// Keyring item anchoring the audit trail's head hash.
inline const QString auditAnchorService = QStringLiteral("com.quorvat.veilbrook.audit");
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

} // namespace veilbrook::stored
