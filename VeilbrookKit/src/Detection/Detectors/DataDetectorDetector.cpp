#include "VeilbrookKit/DataDetectorDetector.h"

#include "Detection/LanguageSupport.h"
#include "Detection/LineChunks.h"
#include "Detection/ValueBlock.h"
#include "VeilbrookPlatform/CodePoints.h"
#include "VeilbrookPlatform/Error.h"

#include <algorithm>
#include <array>

namespace veilbrook {
namespace {

// A range that lies outside the text or cuts a surrogate pair in two does not
// describe characters of the text.
bool convertible(const QString& text, qsizetype start, qsizetype end)
{
    if (start < 0 || end > text.size() || start >= end)
        return false;
    return !splitsSurrogatePair(text, start) && !splitsSurrogatePair(text, end);
}

bool isLineBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

// Whether the line starting at `from` opens with a label ("Emergency
// contact:", "Phone:").
bool opensWithLabel(const QString& text, qsizetype from)
{
    qsizetype i = from;
    while (i < text.size() && isLineBlank(text.at(i)))
        ++i;
    if (i >= text.size() || !text.at(i).isLetter())
        return false;
    for (qsizetype k = i; k < text.size() && k - i <= 40; ++k) {
        const QChar c = text.at(k);
        if (c == QLatin1Char(':'))
            return true;
        if (!(c.isLetter() || c == QLatin1Char(' ') || c == QLatin1Char('.') || c == QLatin1Char('\'')
                || c == QLatin1Char('/') || c == QLatin1Char('-') || c == QLatin1Char('#')))
            return false;
    }
    return false;
}

// A date written as numbers: "10/28/2024", "2024-10-28", "28.10.24". Three parts between the marks "/", "." and
// "-", each of one to four digits, read in one pass without a copy.
bool isNumericDate(QStringView value)
{
    std::array<qsizetype, 3> parts {};
    std::size_t part = 0;
    qsizetype length = 0;
    for (const QChar c : value) {
        if (c == u'/' || c == u'.' || c == u'-') {
            if (length == 0 || part == 2)
                return false;
            parts[part++] = length;
            length = 0;
        } else if (!c.isDigit() || ++length > 4) {
            return false;
        }
    }
    if (part != 2 || length == 0)
        return false;
    parts[2] = length;
    const bool yearFirst = parts[0] == 4;
    const bool yearLast = parts[2] == 4 || parts[2] == 2;
    return (yearFirst && parts[1] <= 2 && parts[2] <= 2) || (yearLast && parts[0] <= 2 && parts[1] <= 2);
}

} // namespace

DataDetectorDetector::DataDetectorDetector()
    : m_matcher([](std::uint64_t types, const QString& text) {
        return DataDetector(types).matches(text, LanguageSupport::spans(text));
    })
{
}

DataDetectorDetector::DataDetectorDetector(Matcher matcher)
    : m_matcher(std::move(matcher))
{
}

std::vector<DetectedEntity> DataDetectorDetector::detect(const DetectionInput& input, std::stop_token stop) const
{
    return detectLineLocal(input, stop, std::bind_front(&DataDetectorDetector::detectText, this));
}

void DataDetectorDetector::detectInBlocks(
    const DetectionInput& input, std::stop_token stop, const FindingBlocks& keep) const
{
    detectLineLocal(input, stop, std::bind_front(&DataDetectorDetector::detectText, this), keep);
}

WholeTextDetect DataDetectorDetector::lineLocal() const
{
    return std::bind_front(&DataDetectorDetector::detectText, this);
}

std::vector<DetectedEntity> DataDetectorDetector::detectText(const QString& whole, std::stop_token stop) const
{
    const QString* text = &whole;
    throwIfStopped(stop);
    const std::vector<DataDetectorMatch> matches = m_matcher(checkingTypes, *text);
    throwIfStopped(stop);

    std::vector<DetectedEntity> findings;
    findings.reserve(matches.size());
    qsizetype total = 0;
    for (const DataDetectorMatch& match : matches)
        total += std::max<qsizetype>(match.length, 0);
    ValueBlock values(total, qsizetype(matches.size()));
    const auto* units = reinterpret_cast<const char16_t*>(text->utf16());
    for (const DataDetectorMatch& match : matches) {
        qsizetype start = match.start;
        qsizetype end = match.start + match.length;
        if (!convertible(*text, start, end))
            continue;
        EntityType type = category(match);
        // An address ends at the line end before a line that opens with a
        // label ("Emergency contact:"): it never takes in that line's words.
        if (match.kind == DataDetectorMatch::Kind::address)
            for (qsizetype at = text->indexOf(QLatin1Char('\n'), start); at >= 0 && at < end;
                 at = text->indexOf(QLatin1Char('\n'), at + 1))
                if (opensWithLabel(*text, at + 1)) {
                    end = at;
                    while (end > start && isLineBlank(text->at(end - 1)))
                        --end;
                    break;
                }
        // A bracket the finding does not close (or open) is not part of it.
        const QStringView found = QStringView(*text).sliced(start, end - start);
        if (end - start > 1 && text->at(start) == QLatin1Char('(') && !found.contains(QLatin1Char(')')))
            ++start;
        if (end - start > 1 && text->at(end - 1) == QLatin1Char(')') && !found.contains(QLatin1Char('(')))
            --end;
        // An e-mail address in a URL's query ("reset?user=jane%40example.org",
        // its "@" read as such) starts after the marks of the query: the
        // path and the parameter's name are no part of it. An "=" ends a
        // parameter's name only where no other "=" stands in that name: the
        // local part of a forwarded address may hold several, and all of it
        // stays covered.
        if (type.kind() == EntityType::Kind::email) {
            const QStringView address = QStringView(*text).sliced(start, end - start);
            qsizetype at = address.indexOf(QLatin1Char('@'));
            if (at < 0)
                at = address.indexOf(u"%40");
            const auto queryMark
                = [&](qsizetype i) { return address.at(i) == QLatin1Char('?') || address.at(i) == QLatin1Char('&'); };
            for (qsizetype i = at - 1; i > 0; --i) {
                if (queryMark(i)) {
                    start += i + 1;
                    break;
                }
                if (address.at(i) == QLatin1Char('=')) {
                    qsizetype k = i - 1;
                    while (k >= 0 && !queryMark(k) && address.at(k) != QLatin1Char('='))
                        --k;
                    if (k < 0 || queryMark(k))
                        start += i + 1;
                    break;
                }
            }
        }
        if (!convertible(*text, start, end))
            continue;
        // Numbers a phone recogniser takes that are written as a date are a date.
        if (match.kind == DataDetectorMatch::Kind::phoneNumber
            && isNumericDate(QStringView(*text).sliced(start, end - start)))
            type = EntityType::Kind::date;
        findings.push_back(DetectedEntity::make(std::move(type), values.copy(units + start, end - start), confidence,
            DetectionSource::dataDetector, Locus::text(TextRange { start, end }), Disposition::redact));
    }
    return findings;
}

EntityType DataDetectorDetector::category(const DataDetectorMatch& match)
{
    switch (match.kind) {
    case DataDetectorMatch::Kind::date:
        return EntityType::Kind::date;
    case DataDetectorMatch::Kind::address:
        return EntityType::Kind::address;
    case DataDetectorMatch::Kind::link: {
        if (match.url) {
            const qsizetype colon = match.url->indexOf(u':');
            if (colon > 0 && match.url->first(colon).toLower() == u"mailto")
                return EntityType::Kind::email;
        }
        return EntityType::Kind::url;
    }
    case DataDetectorMatch::Kind::phoneNumber:
        return EntityType::Kind::phone;
    }
    return EntityType::other(QStringLiteral("dataDetector"));
}

} // namespace veilbrook
