#pragma once

#include "VeilbrookKit/StyledDocument.h"

#include <QByteArray>

#include <memory>

namespace veilbrook {

// The format readers behind StyledDocument (each in its own source file).
std::unique_ptr<StyledDocument> readDocx(const QByteArray& data);
std::unique_ptr<StyledDocument> readOdt(const QByteArray& data);
std::unique_ptr<StyledDocument> readHtml(const QByteArray& data);
std::unique_ptr<StyledDocument> readRtf(const QByteArray& data);
// A binary Word file (a compound file): its text only, as a Word XML
// document (written back as one).
std::unique_ptr<StyledDocument> readWordBinary(const QByteArray& data);

// The web page a web archive keeps as its main resource (its pictures and
// frames are not read). Throws StyledDocumentError.
QByteArray webArchiveMainResource(const QByteArray& data);

} // namespace veilbrook
