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

} // namespace veilbrook
