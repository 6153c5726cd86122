#include "VeilbrookKit/VisionTextRecognizer.h"

#include "Core/Logging.h"
#include "VeilbrookKit/GraphemeIndex.h"
#include "VeilbrookPlatform/CodePoints.h"
#include "VeilbrookPlatform/Parallel.h"
#include "VeilbrookPlatform/TesseractTextRecognizer.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace veilbrook {

namespace {

const std::shared_ptr<const TextRecognitionBackend>& systemBackend()
{
    static const std::shared_ptr<const TextRecognitionBackend> backend = std::make_shared<TesseractTextRecognizer>();
    return backend;
}

bool isWhiteSpaceCluster(const QString& text, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to;) {
        const auto [c, width] = codePointAt(text, i, to);
        i += width;
        if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE))
            return false;
    }
    return true;
}

} // namespace

std::vector<std::pair<qint64, qint64>> whitespaceSeparatedWordRanges(const QString& text)
{
    const GraphemeIndex index(text);
    std::vector<std::pair<qint64, qint64>> words;
    qint64 wordStart = -1; // the cluster starting the current word; -1 between words
    for (qint64 cluster = 0; cluster < index.count(); ++cluster) {
        const bool blank = isWhiteSpaceCluster(text, index.boundary(cluster), index.boundary(cluster + 1));
        if (!blank && wordStart < 0)
            wordStart = cluster;
        if (blank && wordStart >= 0) {
            words.emplace_back(wordStart, cluster);
            wordStart = -1;
        }
    }
    if (wordStart >= 0)
        words.emplace_back(wordStart, index.count());
    return words;
}

VisionTextRecognizer::VisionTextRecognizer(std::shared_ptr<const TextRecognitionBackend> backend)
    : m_backend(backend ? std::move(backend) : systemBackend())
{
}

const QStringList& VisionTextRecognizer::preferredRecognitionLanguages()
{
    static const QStringList languages { "en-US", "en-GB", "es-ES", "ja-JP", "zh-Hans", "ar-SA", "hi-IN" };
    return languages;
}

VisionTextRecognizer::LanguageChoice VisionTextRecognizer::chooseLanguages(
    const std::function<QStringList()>& supported)
{
    LanguageChoice choice;
    const QString englishOnly = QStringLiteral("en-US");
    QStringList answered;
    try {
        answered = supported();
    } catch (const std::exception& e) {
        choice.log.push_back({ QtCriticalMsg,
            QStringLiteral("supportedRecognitionLanguages() threw %1 — OCR degraded to "
                           "English-only (en-US) for this process")
                .arg(QString::fromUtf8(e.what())) });
        choice.languages = QStringList { englishOnly };
        return choice;
    }

    QStringList missing;
    for (const QString& tag : preferredRecognitionLanguages())
        (answered.contains(tag) ? choice.languages : missing).append(tag);
    if (!missing.isEmpty())
        choice.log.push_back({ QtInfoMsg,
            QStringLiteral("this OS does not support %1 from the preferred OCR language "
                           "list — reading the rest")
                .arg(missing.join(QStringLiteral(", "))) });
    if (choice.languages.isEmpty()) {
        choice.log.push_back({ QtCriticalMsg,
            QStringLiteral("none of %1 are supported on this OS — OCR degraded to "
                           "English-only (en-US) for this process")
                .arg(preferredRecognitionLanguages().join(QStringLiteral(", "))) });
        choice.languages = QStringList { englishOnly };
    }
    return choice;
}

const QStringList& VisionTextRecognizer::recognitionLanguages()
{
    static const QStringList languages = [] {
        const LanguageChoice choice = chooseLanguages([] { return systemBackend()->supportedLanguages(); });
        for (const auto& line : choice.log) {
            if (line.level == QtCriticalMsg)
                qCCritical(lcImage).noquote() << line.message;
            else
                qCInfo(lcImage).noquote() << line.message;
        }
        return choice.languages;
    }();
    return languages;
}

std::vector<OCRObservation> VisionTextRecognizer::recognize(const QImage& image) const
{
    return read(image).lines;
}

VisionTextRecognizer::Reading VisionTextRecognizer::read(const QImage& image) const
{
    const auto strips = ImageTiling::strips(image, ImageTiling::textStripHeight, ImageTiling::textStripOverlap);
    if (strips.size() < 2)
        return read(image, std::nullopt);
    // The strips are read at once, each on a thread with its own engines;
    // their lines join in strip order. The first strip's failure is the
    // reading's.
    std::vector<Reading> readings(strips.size());
    inParallelParts(strips.size(), std::min(strips.size(), static_cast<std::size_t>(usableCores())),
        [&](std::size_t i) { readings[i] = read(strips[i].image.cgImage(), strips[i]); });
    Reading joined;
    for (Reading& strip : readings) {
        for (auto [from, to] :
            { std::pair { &strip.lines, &joined.lines }, { &strip.unsureLines, &joined.unsureLines } })
            to->insert(to->end(), std::make_move_iterator(from->begin()), std::make_move_iterator(from->end()));
    }
    joined.lines = ImageTiling::dedupedObservations(joined.lines);
    joined.unsureLines = ImageTiling::dedupedObservations(joined.unsureLines);
    return joined;
}

VisionTextRecognizer::Reading VisionTextRecognizer::read(
    const QImage& image, const std::optional<ImageTiling::Tile>& tile) const
{
    auto inSource = [&](const QRectF& r) { return tile ? tile->inSource(r) : r; };
    Reading reading;
    for (const RecognizedTextLine& line : m_backend->recognize(image, recognitionLanguages())) {
        OCRObservation observation;
        observation.text = line.text;
        observation.box = inSource(line.box);
        // Each word of the line's text takes the box the recogniser gave that
        // word; when the two disagree the line keeps only its line box.
        const auto ranges = whitespaceSeparatedWordRanges(line.text);
        if (ranges.size() == line.words.size()) {
            const GraphemeIndex index(line.text);
            bool matches = true;
            for (size_t i = 0; i < ranges.size() && matches; ++i) {
                const auto units = index.utf16Range(ranges[i].first, ranges[i].second - ranges[i].first);
                matches = units && line.text.mid(units->start, units->length()) == line.words[i].text
                    && !line.words[i].box.isNull();
            }
            if (matches)
                for (size_t i = 0; i < ranges.size(); ++i)
                    observation.wordBoxes.push_back({ ranges[i].first, ranges[i].second, inSource(line.words[i].box) });
        }
        (line.unsure ? reading.unsureLines : reading.lines).push_back(std::move(observation));
    }
    return reading;
}

} // namespace veilbrook
