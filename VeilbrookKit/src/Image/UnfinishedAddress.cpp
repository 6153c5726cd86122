#include "VeilbrookKit/UnfinishedAddress.h"

#include <QRegularExpression>

namespace veilbrook {

std::vector<DetectedEntity> unfinishedAddresses(const QString& text)
{
    // Anchored at each line's end: a number (an optional letter after it),
    // a capitalised word, and at most two more words, the last one perhaps
    // cut short.
    static const QRegularExpression tail(
        QStringLiteral(
            R"((?<![\p{L}\p{N}.,:/-])(\d{1,6}[A-Za-z]?)[ \t]+\p{Lu}[\p{L}'’.-]*(?:[ \t]+[\p{L}'’.-]+){0,2}[ \t]*$)"),
        QRegularExpression::MultilineOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression cue(
        QStringLiteral(
            R"(\b(?:at|lives?|living|lived|resides?|residing|address|addr|home|street|moved\s+to|located)\W*$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    std::vector<DetectedEntity> found;
    auto matches = tail.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QString number = match.captured(1);
        qsizetype lineStart = text.lastIndexOf(QLatin1Char('\n'), match.capturedStart(0) - 1);
        lineStart = lineStart < 0 ? 0 : lineStart + 1;
        const QString before = text.mid(lineStart, match.capturedStart(0) - lineStart);
        qsizetype digits = 0;
        for (const QChar c : number)
            digits += c.isDigit() ? 1 : 0;
        // Told by a word before it, or alone on its line (a field being filled).
        if (!cue.match(before).hasMatch() && !(digits >= 3 && before.trimmed().isEmpty()))
            continue;
        qsizetype end = match.capturedEnd(0);
        while (end > match.capturedStart(0) && text.at(end - 1).isSpace())
            --end;
        const TextRange range { match.capturedStart(0), end };
        found.push_back(DetectedEntity::make(EntityType::Kind::address, text.mid(range.start, range.length()), 0.7,
            DetectionSource::regex, Locus::text(range)));
    }
    return found;
}

} // namespace veilbrook
