#pragma once

// Private to the medical-file readers: the two formats' de-identifiers.

#include "VeilbrookKit/FileDeidentifier.h"

namespace veilbrook::medical {

bool looksLikeDicom(const QByteArray& data);
bool looksLikeEdf(const QByteArray& data);

// Both throw DeidentificationError with the reason of a refusal.
DeidentificationResult deidentifyDicom(const QByteArray& data, const FileDeidentifier::Options& options);
DeidentificationResult deidentifyEdf(const QByteArray& data, const FileDeidentifier::Options& options);

// The texts redacted by the options' text road, unique texts once each; the
// road's answer of another length is a refusal.
QStringList redactTexts(const QStringList& texts, const FileDeidentifier::Options& options);

} // namespace veilbrook::medical
