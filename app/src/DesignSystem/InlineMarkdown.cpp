/*
 * Converts the text in one pass, with a flag for each kind of marker that says whether its tag is
 * open. Other characters are copied, with HTML's special ones escaped, and a flag still set at the
 * end rejects the whole result.
 */
#include "DesignSystem/InlineMarkdown.h"

namespace veilbrook {

std::optional<QString> inlineMarkdownToHtml(const QString& markdown)
{
    QString html;
    html.reserve(markdown.size() + 32);
    bool bold = false;
    bool italic = false;
    bool code = false;
    for (qsizetype i = 0; i < markdown.size(); ++i) {
        const QChar c = markdown[i];
        // Tested before the code flag matters, so a backtick can close its own span; inside code,
        // stars and backslashes stay literal.
        if (c == u'`') {
            html += code ? QStringLiteral("</code>") : QStringLiteral("<code>");
            code = !code;
            continue;
        }
        if (!code && c == u'*') {
            // Two stars are tried before one, so "***" toggles bold and then italics.
            if (i + 1 < markdown.size() && markdown[i + 1] == u'*') {
                html += bold ? QStringLiteral("</b>") : QStringLiteral("<b>");
                bold = !bold;
                ++i;
            } else {
                html += italic ? QStringLiteral("</i>") : QStringLiteral("<i>");
                italic = !italic;
            }
            continue;
        }
        // The escaped character is consumed here and toggles nothing: "\*" gives "*". A backslash
        // at the end or before another character is kept.
        if (!code && c == u'\\' && i + 1 < markdown.size() && QStringLiteral("*`\\").contains(markdown[i + 1])) {
            html += markdown[++i];
            continue;
        }
        switch (c.unicode()) {
        case u'&':
            html += QStringLiteral("&amp;");
            break;
        case u'<':
            html += QStringLiteral("&lt;");
            break;
        case u'>':
            html += QStringLiteral("&gt;");
            break;
        case u'"':
            html += QStringLiteral("&quot;");
            break;
        default:
            html += c;
        }
    }
    if (bold || italic || code)
        return std::nullopt;
    // Blank lines between paragraphs and runs of spaces stay as written.
    return QStringLiteral("<div style=\"white-space:pre-wrap\">") + html + QStringLiteral("</div>");
}

} // namespace veilbrook
