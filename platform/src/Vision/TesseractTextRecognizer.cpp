#include "VeilbrookPlatform/TesseractTextRecognizer.h"

#include "LentModels.h"
#include "VeilbrookPlatform/Parallel.h"
#include "VeilbrookPlatform/RecognitionError.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QTransform>

#include <leptonica/allheaders.h>
#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <vector>

namespace veilbrook {

namespace {

struct LanguagePack {
    const char* tag;
    const char* pack;
};

// Language tags the recogniser may ask for and the Debian pack that reads each.
constexpr LanguagePack languagePacks[] = {
    { "en-US", "eng" },
    { "en-GB", "eng" },
    { "es-ES", "spa" },
    { "ja-JP", "jpn" },
    { "zh-Hans", "chi_sim" },
    { "ar-SA", "ara" },
    { "hi-IN", "hin" },
};

// Scripts told by Tesseract's script detection and the packs that read them,
// in order of preference.
const std::map<std::string, std::vector<QString>>& packsForScript()
{
    static const std::map<std::string, std::vector<QString>> table {
        { "Han", { QStringLiteral("chi_sim"), QStringLiteral("jpn") } },
        { "Japanese", { QStringLiteral("jpn") } },
        { "Hiragana", { QStringLiteral("jpn") } },
        { "Katakana", { QStringLiteral("jpn") } },
        { "Arabic", { QStringLiteral("ara") } },
        { "Devanagari", { QStringLiteral("hin") } },
    };
    return table;
}

// Readies this thread for recognition, once.
void prepareThread()
{
    // Tesseract splits its network across OpenMP threads whose busy waiting
    // collapses once several recognitions, or other busy programs, share the
    // processors (a page that takes seconds alone took minutes). Each reading
    // runs on its own thread instead; callers read several images in parallel.
    thread_local const bool serial = [] {
        omp_set_max_active_levels(0);
        return true;
    }();
    Q_UNUSED(serial);
    // Leptonica reports what it cannot do on standard error as well as to
    // its caller; the caller's answer is all that counts here.
    static const bool quiet = [] {
        setMsgSeverity(L_SEVERITY_NONE);
        return true;
    }();
    Q_UNUSED(quiet);
}

std::unique_ptr<tesseract::TessBaseAPI> startEngine(const QString& dataDirectory, const QString& languages)
{
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    const QByteArray dir = QFile::encodeName(dataDirectory);
    const QByteArray langs = languages.toUtf8();
    // Tesseract's diagnostics would otherwise go to standard error.
    api->SetVariable("debug_file", "/dev/null");
    if (api->Init(dir.constData(), langs.constData(), tesseract::OEM_DEFAULT) != 0)
        throw RecognitionError("Text recognition could not start: the language data \"" + langs.toStdString()
            + "\" is missing from " + dir.toStdString());
    api->SetVariable("debug_file", "/dev/null");
    return api;
}

// Tesseract engines are expensive to start (each reads and parses its
// language data) and not thread-safe: a reading borrows an idle engine for
// its data folder and language string, or starts one, and gives it back when
// done. Readings run on threads that come and go (a scan's workers, the
// parallel parts of a page), so engines kept with a thread would be started
// again on every new one. More than pages are ever read at once are kept.
class BorrowedEngine : public LentModel<tesseract::TessBaseAPI, 32> {
public:
    BorrowedEngine(const QString& dataDirectory, const QString& languages)
        : LentModel(
            dataDirectory + QLatin1Char('\n') + languages, [&] { return startEngine(dataDirectory, languages); })
    {
    }
};

// Script detection, needed on few pages, would start an engine of its own
// (its data read and parsed) on each thread that reads one: it borrows one
// of the engines kept here instead, and gives it back. More than pages are
// ever read at once are kept.
class BorrowedScriptEngine : public LentModel<tesseract::TessBaseAPI, 16> {
public:
    explicit BorrowedScriptEngine(const QString& dataDirectory)
        : LentModel(dataDirectory, [&] { return startEngine(dataDirectory, QStringLiteral("osd")); })
    {
    }
};

// No glyph the recogniser can read fits in fewer pixels than this across
// either side of a picture: a thinner or smaller picture holds no text.
constexpr int minimumTextSide = 6;

// Lines whose recogniser confidence (0 to 100) is below this are not taken
// for text: marks on texture read as characters, or text too blurred, faint
// or small to make out. They come back marked unsure.
constexpr float minimumLineConfidence = 50;

// An unsure line this much of whose box sure lines cover was read surely in
// another rendering.
constexpr double readElsewhereShare = 0.8;

// A line read at least this surely is not read again in another rendering.
constexpr float settledLineConfidence = 80;

// Text whose lines are lower than this many pixels is read again at twice
// the size.
constexpr double smallLineHeight = 14;

// Fewer pixels of faint ink than this are specks, not words.
constexpr qint64 minimumFaintInk = 64;

// The renderings after the first hold at most this many pixels.
constexpr qint64 maxRenderingPixels = 16'000'000;

// Lines sloping more than this (rise over run) are also read on a copy
// turned level, and their boxes are grown by their slant. Even a slight
// slope (a screen photographed a degree or two askew) loses whole lines in
// the page's layout, so the page is turned from this slope on.
constexpr double noticeableSlope = 0.02;

// How Tesseract turns a rendering into black and white: one threshold for the
// page, or one worked out around each pixel (for text on coloured or uneven
// ground).
enum class Threshold { global, local };

// A bitmap Tesseract reads and the map from its pixels to the source image's.
struct Rendering {
    QImage bitmap; // Format_RGB888 or Format_Grayscale8
    QTransform toSource;
    Threshold threshold = Threshold::global;
    double scale = 1; // of the bitmap's text against the source's
};

struct ReadLine {
    RecognizedTextLine line;
    float confidence = 0;
    double slope = 0;
    double scale = 1; // of the rendering the line was read in
};

bool hasTransparency(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return false;
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* row = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x)
            if (row[4 * x + 3] != 255)
                return true;
    }
    return false;
}

// The image as seen on a sheet of `ground`, 8-bit RGB.
QImage onGround(const QImage& image, Qt::GlobalColor ground)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB888);
    QImage flat(image.size(), QImage::Format_RGB888);
    flat.fill(ground);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

QImage invertedGrey(const QImage& image)
{
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    grey.invertPixels();
    return grey;
}

QRectF boxAt(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel level)
{
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!it.BoundingBox(level, &left, &top, &right, &bottom))
        return {};
    return QRectF(left, top, right - left, bottom - top);
}

QString textAt(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel level)
{
    std::unique_ptr<char[]> text(it.GetUTF8Text(level));
    return text ? QString::fromUtf8(text.get()).trimmed() : QString();
}

double baselineSlope(const tesseract::ResultIterator& it)
{
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (!it.Baseline(tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2) || x2 == x1)
        return 0;
    return static_cast<double>(y2 - y1) / (x2 - x1);
}

// An address read with a blank beside its "@" ("name@ domain.com") is one
// word: the blank is the recogniser's, not the writer's.
void joinAddressParts(std::vector<RecognizedWord>& words)
{
    for (size_t i = 0; i + 1 < words.size();) {
        const bool joins = words[i].text.endsWith(QLatin1Char('@')) || words[i + 1].text.startsWith(QLatin1Char('@'));
        if (joins) {
            words[i].text += words[i + 1].text;
            words[i].box = words[i].box.united(words[i + 1].box);
            words.erase(words.begin() + static_cast<std::ptrdiff_t>(i + 1));
        } else {
            ++i;
        }
    }
}

// The box of a word on a sloping line reaches as far up and down as the
// slant carries its ends.
QRectF slanted(const QRectF& box, double slope)
{
    if (std::abs(slope) < noticeableSlope)
        return box;
    const double rise = std::abs(slope) * box.width() / 2;
    return box.adjusted(0, -rise, 0, rise);
}

QRectF inSource(const QRectF& box, const QTransform& toSource)
{
    return toSource.isIdentity() ? box : toSource.mapRect(box);
}

// Fragments of one line that the recogniser told apart (a faint or small line
// is sometimes cut in two, through a number) are joined again: two lines side
// by side on the same band, the gap between them less than their height. A
// gap narrower than a letter joins the two words that meet there.
void joinLineFragments(std::vector<ReadLine>& lines)
{
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t i = 0; i < lines.size() && !joined; ++i) {
            for (std::size_t j = 0; j < lines.size() && !joined; ++j) {
                if (i == j)
                    continue;
                ReadLine& left = lines[i];
                const ReadLine& right = lines[j];
                const QRectF& a = left.line.box;
                const QRectF& b = right.line.box;
                const double height = std::max(a.height(), b.height());
                const double shared = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
                const double gap = b.left() - a.right();
                if (left.line.words.empty() || right.line.words.empty() || a.left() >= b.left()
                    || shared < 0.5 * std::min(a.height(), b.height()) || gap < -2 || gap > height)
                    continue;
                std::vector<RecognizedWord> words = right.line.words;
                if (gap < 0.3 * height) {
                    RecognizedWord& last = left.line.words.back();
                    last.text += words.front().text;
                    last.box = last.box.united(words.front().box);
                    words.erase(words.begin());
                }
                left.line.words.insert(left.line.words.end(), words.begin(), words.end());
                QStringList texts;
                for (const RecognizedWord& word : left.line.words)
                    texts.append(word.text);
                left.line.text = texts.join(QLatin1Char(' '));
                left.line.box = a.united(b);
                left.confidence = std::min(left.confidence, right.confidence);
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(j));
                joined = true;
            }
        }
    }
}

std::vector<ReadLine> readPage(tesseract::TessBaseAPI& api, const Rendering& rendering)
{
    const QImage& bitmap = rendering.bitmap;
    api.SetPageSegMode(tesseract::PSM_AUTO);
    api.SetVariable("thresholding_method", rendering.threshold == Threshold::local ? "2" : "0");
    const int bytesPerPixel = bitmap.format() == QImage::Format_Grayscale8 ? 1 : 3;
    api.SetImage(
        bitmap.constBits(), bitmap.width(), bitmap.height(), bytesPerPixel, static_cast<int>(bitmap.bytesPerLine()));
    int failed = api.Recognize(nullptr);
    api.SetVariable("thresholding_method", "0");
    if (failed != 0 && rendering.threshold == Threshold::local) {
        // A threshold worked out around each pixel needs a window that a
        // narrow strip cannot hold; such a strip is read with one threshold.
        api.SetImage(bitmap.constBits(), bitmap.width(), bitmap.height(), bytesPerPixel,
            static_cast<int>(bitmap.bytesPerLine()));
        failed = api.Recognize(nullptr);
    }
    if (failed != 0) {
        api.Clear();
        throw RecognitionError("Text recognition failed on an image of " + std::to_string(bitmap.width()) + " by "
            + std::to_string(bitmap.height()) + " pixels");
    }

    std::vector<ReadLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        it->Begin();
        do {
            if (it->Empty(tesseract::RIL_TEXTLINE))
                continue;
            ReadLine read;
            read.confidence = it->Confidence(tesseract::RIL_TEXTLINE);
            read.slope = baselineSlope(*it);
            const QRectF lineBox = boxAt(*it, tesseract::RIL_TEXTLINE);
            std::vector<RecognizedWord> words;
            do {
                const QString word = textAt(*it, tesseract::RIL_WORD);
                if (!word.isEmpty() && !it->Empty(tesseract::RIL_WORD))
                    words.push_back({ word, boxAt(*it, tesseract::RIL_WORD) });
            } while (
                !it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) && it->Next(tesseract::RIL_WORD));
            if (words.empty())
                continue;
            joinAddressParts(words);
            QStringList texts;
            for (RecognizedWord& word : words) {
                texts.append(word.text);
                word.box = inSource(slanted(word.box, read.slope), rendering.toSource);
            }
            read.line.text = texts.join(QLatin1Char(' '));
            read.line.box = inSource(slanted(lineBox, read.slope), rendering.toSource);
            read.line.words = std::move(words);
            read.scale = rendering.scale;
            lines.push_back(std::move(read));
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api.Clear();
    joinLineFragments(lines);
    return lines;
}

// Faint marks (pale print, pencil, a light scan) are made dark: each pixel's
// difference from the ground around it, smoothed over 3 by 3 pixels so that
// the grain of paper stays light, is magnified. Differences below
// `faintFloor` levels are ground; `faintGain` times the rest is ink.
constexpr int faintFloor = 3;
constexpr int faintGain = 12;
constexpr int groundCell = 16;
constexpr int paperSpread = 12;
constexpr double paperShare = 0.85;

// Also says whether the image is paper-like: nearly all of it within a few
// levels of its ground, as a page or a screen is and a photo is not. On a
// photo, texture made dark would read as rows of noise characters.
QImage faintInkDarkened(const QImage& grey, bool& paperLike)
{
    const int w = grey.width();
    const int h = grey.height();
    // 3 by 3 mean, edges repeated.
    QImage smooth(w, h, QImage::Format_Grayscale8);
    std::vector<int> columns(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        const uchar* rows[3] = { grey.constScanLine(std::max(0, y - 1)), grey.constScanLine(y),
            grey.constScanLine(std::min(h - 1, y + 1)) };
        for (int x = 0; x < w; ++x)
            columns[static_cast<std::size_t>(x)] = rows[0][x] + rows[1][x] + rows[2][x];
        uchar* out = smooth.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const int sum = columns[static_cast<std::size_t>(std::max(0, x - 1))] + columns[static_cast<std::size_t>(x)]
                + columns[static_cast<std::size_t>(std::min(w - 1, x + 1))];
            out[x] = static_cast<uchar>(sum / 9);
        }
    }
    // The ground: the lightest of each cell, then of each cell and its
    // neighbours (a cell filled by a letter takes the paper beside it),
    // spread smoothly back over the pixels.
    const int cw = (w + groundCell - 1) / groundCell;
    const int ch = (h + groundCell - 1) / groundCell;
    QImage cells(cw, ch, QImage::Format_Grayscale8);
    cells.fill(0);
    for (int y = 0; y < h; ++y) {
        const uchar* row = smooth.constScanLine(y);
        uchar* cellRow = cells.scanLine(y / groundCell);
        for (int x = 0; x < w; ++x)
            cellRow[x / groundCell] = std::max(cellRow[x / groundCell], row[x]);
    }
    QImage ground(cw, ch, QImage::Format_Grayscale8);
    for (int cy = 0; cy < ch; ++cy) {
        uchar* out = ground.scanLine(cy);
        for (int cx = 0; cx < cw; ++cx) {
            int lightest = 0;
            for (int dy = std::max(0, cy - 1); dy <= std::min(ch - 1, cy + 1); ++dy)
                for (int dx = std::max(0, cx - 1); dx <= std::min(cw - 1, cx + 1); ++dx)
                    lightest = std::max<int>(lightest, cells.constScanLine(dy)[dx]);
            out[cx] = static_cast<uchar>(lightest);
        }
    }
    ground = ground.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage out(w, h, QImage::Format_Grayscale8);
    qint64 flat = 0;
    for (int y = 0; y < h; ++y) {
        const uchar* g = ground.constScanLine(y);
        const uchar* v = smooth.constScanLine(y);
        uchar* o = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const int below = g[x] - v[x];
            flat += below <= paperSpread ? 1 : 0;
            const int ink = std::max(0, below - faintFloor) * faintGain;
            o[x] = static_cast<uchar>(255 - std::min(255, ink));
        }
    }
    paperLike = static_cast<double>(flat) >= paperShare * static_cast<double>(w) * h;
    return out;
}

// Pixels of a darkened rendering that are ink.
qint64 inkPixels(const QImage& grey)
{
    qint64 ink = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            ink += row[x] < 128 ? 1 : 0;
    }
    return ink;
}

// The page with its large dark areas (a dark desktop, a filled window, a black
// border) made the colour of paper. Light windows on such a ground can lose
// their lines in the page's layout (a terminal's small bitmap font on a dark
// desktop is read as nothing); without the ground they are read. Nothing when
// no such area covers a tenth of the page.
std::optional<QImage> darkGroundLifted(const QImage& grey)
{
    const cv::Mat source(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
        static_cast<std::size_t>(grey.bytesPerLine()));
    cv::Mat dark;
    cv::threshold(source, dark, 60, 255, cv::THRESH_BINARY_INV);
    // Strokes of letters are thinner than this; only solid ground is left.
    cv::Mat ground;
    cv::morphologyEx(dark, ground, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(25, 25)));
    if (static_cast<qint64>(cv::countNonZero(ground)) * 10 < static_cast<qint64>(grey.width()) * grey.height())
        return std::nullopt;
    QImage lifted = grey.copy();
    cv::Mat out(
        lifted.height(), lifted.width(), CV_8UC1, lifted.bits(), static_cast<std::size_t>(lifted.bytesPerLine()));
    out.setTo(255, ground);
    return lifted;
}

// `bitmap` with every box painted over in the colour around it, so that what
// has been read is not read again.
QImage withoutBoxes(const QImage& bitmap, const QTransform& toSource, const std::vector<QRectF>& boxes)
{
    if (boxes.empty())
        return bitmap;
    QImage out = bitmap.convertToFormat(QImage::Format_Grayscale8);
    const QTransform fromSource = toSource.inverted();
    const QRect whole = out.rect();
    for (const QRectF& box : boxes) {
        const QRect r = fromSource.mapRect(box).toAlignedRect().adjusted(-2, -2, 2, 2).intersected(whole);
        if (r.isEmpty())
            continue;
        // The mean of the ring just outside the box stands for the ground.
        const QRect ring = r.adjusted(-1, -1, 1, 1).intersected(whole);
        qint64 sum = 0, count = 0;
        for (int y = ring.top(); y <= ring.bottom(); ++y) {
            const uchar* row = out.constScanLine(y);
            const bool edgeRow = y < r.top() || y > r.bottom();
            for (int x = ring.left(); x <= ring.right(); ++x) {
                if (!edgeRow && x >= r.left() && x <= r.right())
                    continue;
                sum += row[x];
                ++count;
            }
        }
        const int ground = count ? static_cast<int>(sum / count) : 255;
        QPainter painter(&out);
        painter.fillRect(r, QColor(ground, ground, ground));
    }
    return out;
}

double medianHeight(const std::vector<ReadLine>& lines)
{
    std::vector<double> heights;
    for (const ReadLine& read : lines)
        heights.push_back(read.line.box.height());
    if (heights.empty())
        return 0;
    std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2), heights.end());
    return heights[heights.size() / 2];
}

double medianSlope(const std::vector<ReadLine>& lines)
{
    std::vector<double> slopes;
    for (const ReadLine& read : lines)
        if (read.line.words.size() >= 2)
            slopes.push_back(read.slope);
    if (slopes.empty())
        return 0;
    std::nth_element(slopes.begin(), slopes.begin() + static_cast<std::ptrdiff_t>(slopes.size() / 2), slopes.end());
    return slopes[slopes.size() / 2];
}

// `bitmap` scaled by `factor`, with the map back to the source.
Rendering scaled(Rendering rendering, double factor)
{
    if (factor == 1.0)
        return rendering;
    rendering.bitmap
        = rendering.bitmap.scaled(rendering.bitmap.size() * factor, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    rendering.toSource = QTransform::fromScale(1 / factor, 1 / factor) * rendering.toSource;
    rendering.scale *= factor;
    return rendering;
}

// The grey image turned by `degrees` onto a canvas of its own ground.
Rendering turned(const QImage& grey, double degrees)
{
    const QTransform turn = QTransform().rotate(degrees);
    const QRectF bounds = turn.mapRect(QRectF(grey.rect()));
    QImage canvas(bounds.size().toSize() + QSize(2, 2), QImage::Format_Grayscale8);
    // Corners outside the picture take the colour of its first pixel.
    canvas.fill(QColor(grey.pixelColor(0, 0)));
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QTransform toCanvas = turn * QTransform::fromTranslate(-bounds.left() + 1, -bounds.top() + 1);
    painter.setTransform(toCanvas);
    painter.drawImage(0, 0, grey);
    painter.end();
    return { canvas, toCanvas.inverted(), Threshold::local };
}

// A page read that yields fewer sure lines than this may have missed text
// the recogniser could not follow because it is tilted (a label on a
// textured ground); the tilt is then measured on the image itself.
constexpr int fewSureLines = 3;

// Tilts measured on the image up to this many degrees either way; those
// below `minimumMeasuredTilt`, or measured less surely than
// `minimumTiltConfidence` (the measure's own score), are not read again.
constexpr float tiltSweepDegrees = 15;
constexpr double minimumMeasuredTilt = 2;
constexpr float minimumTiltConfidence = 2;

// The image is measured at most this large on its longer side.
constexpr int tiltMeasureSide = 1600;

// Ink strong enough to be print: this many levels darker (or lighter) than
// the mean of the square around it, `inkWindow` pixels wide. The grain of
// wood, cloth or paper stays below it, so it does not pull the measure.
constexpr int printContrast = 48;
constexpr int inkWindow = 31;

// The tilt of lines of text in `grey`, in degrees as the rotation that
// levels them, when it can be measured: the print in the image, and the
// angle whose rows of it differ most sharply.
std::optional<double> measuredTilt(const QImage& grey)
{
    const int longer = std::max(grey.width(), grey.height());
    const QImage small = longer > tiltMeasureSide
        ? grey.scaled(grey.size() * tiltMeasureSide / longer, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        : grey;
    const int w = small.width();
    const int h = small.height();
    if (w < inkWindow || h < inkWindow)
        return std::nullopt;
    // Sums over the rectangle from the origin, for the mean around each pixel.
    std::vector<qint64> sums(static_cast<std::size_t>(w + 1) * static_cast<std::size_t>(h + 1), 0);
    auto sumAt = [&](int x, int y) -> qint64& { return sums[static_cast<std::size_t>(y) * (w + 1) + x]; };
    for (int y = 0; y < h; ++y) {
        const uchar* row = small.constScanLine(y);
        qint64 line = 0;
        for (int x = 0; x < w; ++x) {
            line += row[x];
            sumAt(x + 1, y + 1) = sumAt(x + 1, y) + line;
        }
    }
    auto release = [](PIX* pix) { pixDestroy(&pix); };
    std::unique_ptr<PIX, decltype(release)> ink(pixCreate(w, h, 1), release);
    if (!ink)
        return std::nullopt;
    l_uint32* data = pixGetData(ink.get());
    const l_int32 wpl = pixGetWpl(ink.get());
    const int half = inkWindow / 2;
    for (int y = 0; y < h; ++y) {
        const uchar* row = small.constScanLine(y);
        l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
        const int top = std::max(0, y - half);
        const int bottom = std::min(h, y + half + 1);
        for (int x = 0; x < w; ++x) {
            const int left = std::max(0, x - half);
            const int right = std::min(w, x + half + 1);
            const qint64 sum = sumAt(right, bottom) - sumAt(left, bottom) - sumAt(right, top) + sumAt(left, top);
            const int mean = static_cast<int>(sum / (static_cast<qint64>(right - left) * (bottom - top)));
            if (std::abs(row[x] - mean) >= printContrast)
                SET_DATA_BIT(line, x);
        }
    }
    l_float32 angle = 0, confidence = 0;
    if (pixFindSkewSweepAndSearch(ink.get(), &angle, &confidence, 4, 2, tiltSweepDegrees, 1, 0.01F) != 0)
        return std::nullopt;
    if (confidence < minimumTiltConfidence || std::abs(angle) < minimumMeasuredTilt)
        return std::nullopt;
    return angle;
}

// The script of the page, or nothing when Tesseract cannot tell.
std::optional<std::string> pageScript(const QString& dataDirectory, const QImage& rgb)
{
    try {
        prepareThread();
        BorrowedScriptEngine borrowed(dataDirectory);
        tesseract::TessBaseAPI& api = *borrowed;
        // Joined scripts such as Arabic make few separate shapes per word; a
        // few lines of them are enough to tell the script.
        api.SetVariable("min_characters_to_try", "10");
        api.SetPageSegMode(tesseract::PSM_OSD_ONLY);
        api.SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, static_cast<int>(rgb.bytesPerLine()));
        int degrees = 0;
        float orientationConfidence = 0, scriptConfidence = 0;
        const char* script = nullptr;
        const bool found = api.DetectOrientationScript(&degrees, &orientationConfidence, &script, &scriptConfidence);
        api.Clear();
        if (found && script)
            return std::string(script);
    } catch (const RecognitionError&) {
        // Without script detection the page is read with the first pack only.
    }
    return std::nullopt;
}

} // namespace

TesseractTextRecognizer::TesseractTextRecognizer(std::optional<QString> dataDirectory)
    : m_dataDirectory(dataDirectory.value_or(defaultDataDirectory()))
{
}

QString TesseractTextRecognizer::defaultDataDirectory()
{
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty())
        return prefix;
    return QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");
}

std::optional<QString> TesseractTextRecognizer::packForLanguage(const QString& tag)
{
    for (const auto& entry : languagePacks)
        if (tag == QLatin1String(entry.tag))
            return QString::fromLatin1(entry.pack);
    return std::nullopt;
}

QStringList TesseractTextRecognizer::supportedLanguages() const
{
    const QDir dir(m_dataDirectory);
    if (!dir.exists())
        throw RecognitionError("The text recognition data folder " + m_dataDirectory.toStdString() + " does not exist");
    QStringList tags;
    for (const auto& entry : languagePacks)
        if (QFileInfo(dir.filePath(QLatin1String(entry.pack) + QStringLiteral(".traineddata"))).isFile())
            tags.append(QString::fromLatin1(entry.tag));
    return tags;
}

std::vector<RecognizedTextLine> TesseractTextRecognizer::recognize(
    const QImage& image, const QStringList& languages) const
{
    if (image.isNull() || std::min(image.width(), image.height()) < minimumTextSide)
        return {};

    QStringList packs;
    for (const QString& tag : languages)
        if (auto pack = packForLanguage(tag); pack && !packs.contains(*pack))
            packs.append(*pack);
    if (packs.isEmpty())
        packs.append(QStringLiteral("eng"));
    const QString primary = packs.first();

    const QImage rgb = onGround(image, Qt::white);
    if (rgb.isNull())
        throw RecognitionError("Text recognition could not convert the image");

    prepareThread();
    QString chosen = primary;
    const Rendering page { rgb, QTransform(), Threshold::global };
    std::optional<BorrowedEngine> engine;
    engine.emplace(m_dataDirectory, chosen);
    std::vector<ReadLine> lines = readPage(**engine, page);

    // Script detection also names scripts on Latin screens (a terminal on a
    // dark window is told Arabic); a page the first pack has read surely, in
    // most of its lines, keeps that reading, and its script is not told at
    // all: telling it costs a good part of a reading, and most pages (every
    // band of a screen recording read again) are read surely.
    const auto sureLines = std::count_if(
        lines.begin(), lines.end(), [](const ReadLine& read) { return read.confidence >= settledLineConfidence; });
    const bool readSurely = !lines.empty() && 2 * static_cast<std::size_t>(sureLines) > lines.size();
    if (packs.size() > 1 && !readSurely) {
        if (const auto detected = pageScript(m_dataDirectory, rgb)) {
            const auto found = packsForScript().find(*detected);
            if (found != packsForScript().end()) {
                for (const QString& pack : found->second) {
                    if (pack != primary && packs.contains(pack)) {
                        chosen = pack + QLatin1Char('+') + primary;
                        engine.reset();
                        engine.emplace(m_dataDirectory, chosen);
                        lines = readPage(**engine, page);
                        break;
                    }
                }
            }
        }
    }
    tesseract::TessBaseAPI& api = **engine;

    // The first reading misses light text on dark or coloured ground, text
    // on transparency that shows only on dark ground, small text and
    // tilted text. Other renderings are read for what is left: a region read
    // surely is painted out of them first, so it costs little to read again.
    const qint64 pixels = static_cast<qint64>(image.width()) * image.height();
    const double height = medianHeight(lines);
    const bool small = (lines.empty() || height < smallLineHeight) && 4 * pixels <= maxRenderingPixels;
    const double factor = small ? 2.0 : 1.0;
    const QImage grey = rgb.convertToFormat(QImage::Format_Grayscale8);
    std::vector<Rendering> renderings;
    if (hasTransparency(image))
        renderings.push_back({ invertedGrey(onGround(image, Qt::black)), QTransform(), Threshold::global });
    renderings.push_back({ invertedGrey(rgb), QTransform(), Threshold::local });
    renderings.push_back({ grey, QTransform(), Threshold::global });

    // A small line read surely at its natural size is read again larger
    // whatever that reading said; one read surely larger is done.
    auto settled = [&] {
        std::vector<QRectF> boxes;
        for (const ReadLine& read : lines)
            if (read.confidence >= settledLineConfidence
                && (!small || read.scale > 1 || read.line.box.height() >= smallLineHeight))
                boxes.push_back(read.line.box);
        return boxes;
    };
    auto keep = [&](std::vector<ReadLine> more) {
        for (ReadLine& read : more)
            lines.push_back(std::move(read));
    };

    for (const Rendering& rendering : renderings) {
        Rendering rest = rendering;
        rest.bitmap = withoutBoxes(rendering.bitmap, rendering.toSource, settled());
        keep(readPage(api, scaled(std::move(rest), factor)));
    }

    // Light windows on a large dark ground are read once more without it.
    if (pixels <= maxRenderingPixels) {
        if (auto lifted = darkGroundLifted(grey)) {
            Rendering page { std::move(*lifted), QTransform(), Threshold::global };
            page.bitmap = withoutBoxes(page.bitmap, page.toSource, settled());
            keep(readPage(api, scaled(std::move(page), factor)));
        }
    }

    // Faint marks left unread on a page or a screen (pale or faded print,
    // pencil, a light scan) are read once more made dark, when there are
    // enough of them to be words.
    bool paperLike = false;
    if (pixels <= maxRenderingPixels) {
        Rendering faint { faintInkDarkened(grey, paperLike), QTransform(), Threshold::global };
        faint.bitmap = withoutBoxes(faint.bitmap, faint.toSource, settled());
        if (paperLike && inkPixels(faint.bitmap) >= std::max<qint64>(minimumFaintInk, pixels / 10'000))
            keep(readPage(api, scaled(std::move(faint), factor)));
    }

    // Lines that slope are read again on a copy turned level; the boxes of
    // that reading, turned back, cover the lines' tilted extent.
    const double slope = medianSlope(lines);
    const auto sure = [&] {
        return std::count_if(
            lines.begin(), lines.end(), [](const ReadLine& read) { return read.confidence >= minimumLineConfidence; });
    };
    if (std::abs(slope) >= noticeableSlope && pixels <= maxRenderingPixels) {
        keep(readPage(api, turned(grey, -std::atan(slope) * 180 / std::numbers::pi)));
    } else if (sure() < fewSureLines && pixels <= maxRenderingPixels) {
        if (const auto degrees = measuredTilt(grey))
            keep(readPage(api, turned(grey, *degrees)));
    }

    std::vector<ReadLine> kept;
    std::vector<ReadLine> unsure;
    for (ReadLine& read : lines)
        (read.confidence >= minimumLineConfidence ? kept : unsure).push_back(std::move(read));
    // Fragments of a line read in different renderings meet again.
    joinLineFragments(kept);
    std::vector<RecognizedTextLine> result;
    for (ReadLine& read : kept)
        result.push_back(std::move(read.line));
    // What no reading made out surely is handed on as such, for the caller
    // to judge what it may hide; a place some reading read surely is known.
    for (ReadLine& read : unsure) {
        const QRectF box = read.line.box;
        const double area = box.width() * box.height();
        double covered = 0;
        for (const RecognizedTextLine& sure : result) {
            const QRectF shared = sure.box.intersected(box);
            covered += shared.width() * shared.height();
        }
        if (area <= 0 || covered >= readElsewhereShare * area)
            continue;
        read.line.unsure = true;
        result.push_back(std::move(read.line));
    }
    return result;
}

} // namespace veilbrook
