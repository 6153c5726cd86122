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

// A row whose pixels differ from one another by at most this much in every
// channel holds no ink: no line of text crosses it.
constexpr int quietRowSpread = 8;

bool quietRow(const QImage& argb, int y)
{
    const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    int low[4] = { 255, 255, 255, 255 };
    int high[4] = { 0, 0, 0, 0 };
    for (int x = 0; x < argb.width(); ++x) {
        const int channels[4] = { qRed(row[x]), qGreen(row[x]), qBlue(row[x]), qAlpha(row[x]) };
        for (int c = 0; c < 4; ++c) {
            low[c] = std::min(low[c], channels[c]);
            high[c] = std::max(high[c], channels[c]);
        }
        if (high[0] - low[0] > quietRowSpread || high[1] - low[1] > quietRowSpread || high[2] - low[2] > quietRowSpread
            || high[3] - low[3] > quietRowSpread)
            return false;
    }
    return true;
}

// The first row of a strip to read, when its first `readAbove` rows the
// strip above it holds too: the lines there that lie above a row without
// ink are wholly in that strip and read by it, so the strip is read from
// that row on, not read twice (a blank left in their place would still be
// searched for text). Without such a row (a photo) the strip is read whole.
int firstRowNotReadAbove(const QImage& strip, int readAbove)
{
    const QImage argb = strip.convertToFormat(QImage::Format_ARGB32);
    for (int y = std::min(readAbove, argb.height()) - 1; y > 0; --y)
        if (quietRow(argb, y))
            return y;
    return 0;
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
    // reading's. What a strip shares with the one above it is read there
    // (a 4K page's two strips share all but a few rows).
    std::vector<Reading> readings(strips.size());
    inParallelParts(
        strips.size(), std::min(strips.size(), static_cast<std::size_t>(usableCores())), [&](std::size_t i) {
            const QImage& strip = strips[i].image.cgImage();
            // The rows the strip above this one holds as well.
            double readAbove = 0;
            for (std::size_t j = 0; j < i; ++j) {
                const QImage& above = strips[j].image.cgImage();
                if (strips[j].origin.x() == strips[i].origin.x() && above.width() == strip.width()
                    && strips[j].origin.y() < strips[i].origin.y())
                    readAbove = std::max(readAbove, strips[j].origin.y() + above.height() - strips[i].origin.y());
            }
            const int from = readAbove > 0 ? firstRowNotReadAbove(strip, static_cast<int>(readAbove)) : 0;
            if (from == 0) {
                readings[i] = read(strip, strips[i]);
                return;
            }
            const ImageTiling::Tile rest { SendableImage(strip.copy(0, from, strip.width(), strip.height() - from)),
                strips[i].origin + QPointF(0, from) };
            readings[i] = read(rest.image.cgImage(), rest);
        });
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
