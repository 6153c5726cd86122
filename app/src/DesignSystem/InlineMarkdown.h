#pragma once

#include <QString>

#include <optional>

namespace veilbrook {

// Inline Markdown of glossary texts: **bold**, *italics* and `code`, with line
// breaks and spaces kept; a backslash keeps the next marker as a character. The result is rich text for a label;
// nothing when a marker is left open, so the caller shows the plain text instead.
std::optional<QString> inlineMarkdownToHtml(const QString& markdown);

} // namespace veilbrook
