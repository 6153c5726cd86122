#pragma once

#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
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

// A binary Word file made from its stories' characters (body, footnotes,
// headers, macros, comments, endnotes, text boxes, header text boxes; each
// ending in a paragraph mark 0x0D when not empty), written as fragments of at
// most `fragmentLength` characters, every other one eight-bit, kept in the
// stream in reverse order.
struct WordBinaryFixture {
    std::array<QString, 8> stories;
    int fragmentLength = 40;
    std::uint16_t nFib = 0xC1;
    // Flags of the file's header: 0x0004 fast-saved, 0x0100 encrypted,
    // 0x0200 the "1Table" stream.
    std::uint16_t flags = 0x0200;
    // Further streams beside the two of the format, by name.
    std::vector<std::pair<QString, QByteArray>> extraStreams;
};
QByteArray wordBinaryDocument(const WordBinaryFixture& fixture);

} // namespace veilbrook::testing
