#pragma once

#include <QString>
#include <QStringView>

#include <functional>

namespace veilbrook {

// Hands each listed word of a word list file to `add`: one word a line,
// trimmed; blank lines and lines starting with '#' are skipped. Throws an
// `Error` when the file cannot be read or lists no word.
void readWordListFile(const QString& path, const std::function<void(QStringView)>& add);

} // namespace veilbrook
