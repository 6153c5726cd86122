#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace veilbrook {

// The encodings of text in units wider than a byte. Their text of ASCII
// characters is valid UTF-8 too, with a NUL beside every character, and read
// as UTF-8 no identifier in it is found.
enum class WideEncoding { utf16LE, utf16BE, utf32LE, utf32BE };

// "UTF-16LE", "UTF-16BE", "UTF-32LE" or "UTF-32BE", as iconv names them.
QString encodingName(WideEncoding encoding);

// The encoding of `bytes` when they are plainly text in one of these written
// without a byte-order mark: NULs in every second (UTF-16) or in three of
// every four bytes (UTF-32), and hardly any in the others. Nothing for other
// bytes, among them text that merely holds a few NULs, and bytes with no NUL,
// which cost one search for a NUL.
std::optional<WideEncoding> unmarkedWideEncoding(QByteArrayView bytes);

} // namespace veilbrook
