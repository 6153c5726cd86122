#include "VeilbrookKit/DataDetectorDetector.h"

#include "Detection/LanguageSupport.h"
#include "Detection/LineChunks.h"
#include "Detection/ValueBlock.h"
#include "VeilbrookPlatform/CodePoints.h"
#include "VeilbrookPlatform/Error.h"

#include <algorithm>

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
        const qsizetype end = match.start + match.length;
        if (!convertible(*text, match.start, end))
            continue;
        findings.push_back(
            DetectedEntity::make(category(match), values.copy(units + match.start, match.length), confidence,
                DetectionSource::dataDetector, Locus::text(TextRange { match.start, end }), Disposition::redact));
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
