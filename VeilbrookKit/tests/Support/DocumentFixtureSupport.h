#pragma once

#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <vector>

namespace veilbrook::testing {

// Runs a tool of the system with arguments; its standard output, or an empty
// array when it failed. `ok` tells which.
QByteArray runTool(const QString& program, const QStringList& args, bool* ok = nullptr, const QByteArray& input = {});

// Writes `markdown` through pandoc into `path` (the format follows the
// extension). False when pandoc failed.
bool pandoc(const QString& markdown, const QString& path, bool standalone = true);

// A small PDF with one page per size (points), each with a line of text.
bool writeTextPdf(const QString& path, const std::vector<QSizeF>& pages, const QString& text);

} // namespace veilbrook::testing
