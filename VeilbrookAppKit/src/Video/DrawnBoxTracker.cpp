/*
 * Follows drawn boxes through a video by matching edge maps of reduced frames. The first shown
 * frame gives each box a remembered cut of its surroundings. On later shown frames that cut is
 * searched for near the last accepted place, and the box moves with a good match or is widened to
 * cover the known places without one. The reader goes forward once, so the shown times are sorted
 * first and each must meet a frame. Boxes come in and go out in full-size coordinates; matching
 * works in coordinates multiplied by analysisScale.
 */
#include "VeilbrookAppKit/DrawnBoxTracker.h"

#include "VeilbrookPlatform/VideoFrameReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace veilbrook {

namespace {

const char* describeCode(DrawnBoxTrackerError::Code code)
{
    switch (code) {
    case DrawnBoxTrackerError::Code::noVideoTrack:
        return "the file has no video track";
    case DrawnBoxTrackerError::Code::frameUnreadable:
        return "a frame of the video could not be read";
    case DrawnBoxTrackerError::Code::boxHasNoContent:
        return "a drawn box lies outside the frame";
    }
    return "box tracking failed";
}

QRectF scaled(const QRectF& r, double factor)
{
    return QRectF(r.x() * factor, r.y() * factor, r.width() * factor, r.height() * factor);
}

QRectF unionOf(const QRectF& a, const QRectF& b)
{
    const QRectF x = a.normalized();
    const QRectF y = b.normalized();
    const double left = std::min(x.left(), y.left());
    const double top = std::min(x.top(), y.top());
    return QRectF(left, top, std::max(x.right(), y.right()) - left, std::max(x.bottom(), y.bottom()) - top);
}

// What a box looked like on the first shown frame, in reduced coordinates. The offset is the box's
// corner inside the cut, which is not simply the margin, because the cut is rounded to whole
// pixels and clipped at the frame. With a margin of 8 and a box at x 20.5, the cut would start at
// 12 and the offset be 8.5.
struct RememberedPatch {
    Grey surroundings;
    QPointF boxOffset;
    QSizeF boxSize;
};

} // namespace

DrawnBoxTrackerError::DrawnBoxTrackerError(Code code)
    : Error(describeCode(code))
    , m_code(code)
{
}

// Each output pixel is the brightness step to its right neighbour plus the step to the one below,
// capped at 255: 100 beside 180 and above 40 gives 80 + 60 = 140. The last column and row have no
// such neighbour, and that step counts as 0. The negated scale test turns away NaN too.
std::optional<Grey> Grey::edgeMap(const QImage& image, double scale)
{
    if (image.isNull() || !(scale > 0))
        return std::nullopt;
    const int w = std::max(1, int(image.width() * scale));
    const int h = std::max(1, int(image.height() * scale));
    const QImage small = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_Grayscale8);
    if (small.isNull())
        return std::nullopt;
    Grey edges;
    edges.width = w;
    edges.height = h;
    edges.pixels.assign(std::size_t(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = small.constScanLine(y);
        const std::uint8_t* below = small.constScanLine(std::min(y + 1, h - 1));
        std::uint8_t* out = edges.pixels.data() + std::size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            const int p = row[x];
            const int right = x + 1 < w ? row[x + 1] : p;
            const int down = y + 1 < h ? below[x] : p;
            out[x] = std::uint8_t(std::min(255, std::abs(right - p) + std::abs(down - p)));
        }
    }
    return edges;
}

std::optional<GreyCut> Grey::crop(const QRectF& rect) const
{
    const QRectF r = rect.normalized();
    // Checked before the casts below, since converting a non-finite double to int is undefined.
    if (!std::isfinite(r.left()) || !std::isfinite(r.top()) || !std::isfinite(r.right()) || !std::isfinite(r.bottom()))
        return std::nullopt;
    const double left = std::max(0.0, std::trunc(r.left()));
    const double right = std::min(double(width), std::ceil(r.right()));
    const double top = std::max(0.0, std::trunc(r.top()));
    const double bottom = std::min(double(height), std::ceil(r.bottom()));
    if (right - left < 2 || bottom - top < 2)
        return std::nullopt;
    const int l = int(left), t = int(top), cw = int(right - left), ch = int(bottom - top);
    GreyCut cut;
    cut.rect = QRect(l, t, cw, ch);
    cut.grey.width = cw;
    cut.grey.height = ch;
    cut.grey.pixels.resize(std::size_t(cw) * ch);
    for (int y = 0; y < ch; ++y)
        std::memcpy(cut.grey.pixels.data() + std::size_t(y) * cw, pixels.data() + std::size_t(t + y) * width + l,
            std::size_t(cw));
    return cut;
}

// Normalised cross-correlation: both the template and each window are taken relative to their own
// mean and divided by their own spread. A score of 1 means the same pattern, even if it is evenly
// brighter or stronger; unrelated content scores near 0.
std::optional<GreyMatch> Grey::bestMatch(const Grey& templ, const QRectF& near, double radius) const
{
    const int tw = templ.width;
    const int th = templ.height;
    if (width < tw || height < th || tw < 1 || th < 1 || !std::isfinite(radius) || !std::isfinite(near.x())
        || !std::isfinite(near.y()))
        return std::nullopt;
    const double n = double(tw) * th;
    std::uint64_t templateSum = 0;
    for (std::uint8_t p : templ.pixels)
        templateSum += p;
    const double templateMean = double(templateSum) / n;
    double templateEnergy = 0;
    for (std::uint8_t p : templ.pixels)
        templateEnergy += (p - templateMean) * (p - templateMean);
    // A template of one even value has no pattern to find, and its zero energy would make the
    // score's divisor zero.
    if (!(templateEnergy > 0))
        return std::nullopt;

    // The limits keep the conversions to long and the sums of position and radius in range for
    // huge input.
    const long r = std::lround(std::min(std::abs(radius), 1e6));
    const long x0 = long(std::trunc(std::clamp(near.x(), -1e7, 1e7)));
    const long y0 = long(std::trunc(std::clamp(near.y(), -1e7, 1e7)));
    // Only positions inside the raster can score; the scan order and the
    // first-best rule are those of the full square.
    const long yFirst = std::max(y0 - r, 0L), yLast = std::min(y0 + r, long(height - th));
    // A window has to fit entirely: a template 30 wide in a raster 100 wide can start at 70 at the
    // latest. If the range is empty, the loops do not run and there is no match.
    const long xFirst = std::max(x0 - r, 0L), xLast = std::min(x0 + r, long(width - tw));

    std::optional<GreyMatch> best;
    for (long y = yFirst; y <= yLast; ++y)
        for (long x = xFirst; x <= xLast; ++x) {
            // Exact integer sums over the window.
            std::uint64_t s = 0, q = 0, p = 0;
            for (int ty = 0; ty < th; ++ty) {
                const std::uint8_t* f = pixels.data() + std::size_t(y + ty) * width + std::size_t(x);
                const std::uint8_t* t = templ.pixels.data() + std::size_t(ty) * tw;
                // Row sums are 32 bits wide and added to the 64-bit totals after each row. A
                // product is at most 255 * 255 = 65025, so they hold for rows of up to 66051
                // pixels.
                std::uint32_t rs = 0, rq = 0, rp = 0;
                for (int tx = 0; tx < tw; ++tx) {
                    const std::uint32_t v = f[tx];
                    rs += v;
                    rq += v * v;
                    rp += v * t[tx];
                }
                s += rs;
                q += rq;
                p += rp;
            }
            // The window's squared deviation from its own mean, computed from the sums without a
            // second pass. Even windows give 0 and are skipped, as they would divide by zero.
            const double windowEnergy = double(q) - double(s) * double(s) / n;
            if (!(windowEnergy > 0))
                continue;
            const double score = (double(p) - templateMean * double(s)) / std::sqrt(templateEnergy * windowEnergy);
            // Strictly greater, so among equal scores the topmost position wins, then the
            // leftmost.
            if (!best || score > best->score)
                best = GreyMatch { QRectF(double(x), double(y), tw, th), score };
        }
    return best;
}

namespace DrawnBoxTracker {

BoxPathSet track(const QString& path, std::vector<double> shownTimes, const std::map<QUuid, QRectF>& boxes,
    const Progress& onProgress, std::stop_token stop)
{
    using Code = DrawnBoxTrackerError::Code;
    if (boxes.empty() || shownTimes.empty())
        return {};
    std::unique_ptr<VideoFrameReader> reader;
    try {
        reader = std::make_unique<VideoFrameReader>(path);
    } catch (const MediaError& e) {
        if (e.code() == MediaError::Code::noVideoStream)
            throw DrawnBoxTrackerError(Code::noVideoTrack);
        throw;
    }
    const double rate = reader->info().frameRate;
    // A fifth of a frame's duration, 0.008 s at 25 frames per second, so neighbouring frames of a
    // steady stream cannot both match one time. Without a usable rate it is 4 ms.
    const double tolerance = rate > 0 && std::isfinite(rate) ? (1.0 / rate) / 5 : 0.004;
    // No frame is shown at a time that is not a number.
    if (std::any_of(shownTimes.begin(), shownTimes.end(), [](double t) { return !std::isfinite(t); }))
        throw DrawnBoxTrackerError(Code::frameUnreadable);
    // The times come from a scan's samples; one listed twice is the same
    // frame, and would otherwise wait for a second frame of that time.
    std::sort(shownTimes.begin(), shownTimes.end());
    shownTimes.erase(std::unique(shownTimes.begin(), shownTimes.end()), shownTimes.end());

    std::map<QUuid, RememberedPatch> patches;
    // Starts as the drawn boxes and changes on accepted matches alone, so a poor frame does not
    // move the place where the next search begins.
    std::map<QUuid, QRectF> lastAccepted = boxes;
    BoxPathSet paths;
    std::size_t next = 0;
    while (next < shownTimes.size() && reader->readNext()) {
        const double t = reader->frameSeconds();
        // Frames between the shown times are passed over before their image is fetched. If a time
        // has no frame, next stays put, the stream runs out and the check after the loop throws.
        if (!(std::abs(t - shownTimes[next]) < tolerance))
            continue;
        throwIfStopped(stop);
        std::optional<Grey> edges;
        try {
            edges = Grey::edgeMap(reader->frameImage(), analysisScale);
        } catch (const MediaError&) {
            throw DrawnBoxTrackerError(Code::frameUnreadable);
        }
        if (!edges)
            throw DrawnBoxTrackerError(Code::frameUnreadable);
        ++next;
        for (const auto& [id, drawn] : boxes) {
            auto remembered = patches.find(id);
            // On the first shown frame each box is learned, not searched for, and its path starts
            // exactly as drawn. The patch is not replaced later, so small matching errors do not
            // build up in it.
            if (remembered == patches.end()) {
                const QRectF q = scaled(drawn, analysisScale);
                const auto cut = edges->crop(q.adjusted(-margin, -margin, margin, margin));
                if (!cut)
                    throw DrawnBoxTrackerError(Code::boxHasNoContent);
                patches.emplace(
                    id, RememberedPatch { cut->grey, QPointF(q.x() - cut->rect.x(), q.y() - cut->rect.y()), q.size() });
                paths[id][t] = drawn;
                continue;
            }
            const RememberedPatch& patch = remembered->second;
            const QRectF base = lastAccepted[id];
            // Where the cut's corner, not the box's, should lie if nothing has moved since the
            // last accepted place.
            const QRectF near = scaled(base, analysisScale).translated(-patch.boxOffset);
            std::optional<GreyMatch> match;
            if (!patch.surroundings.pixels.empty()) {
                std::uint64_t sum = 0;
                for (std::uint8_t p : patch.surroundings.pixels)
                    sum += p;
                const double mean = double(sum) / double(patch.surroundings.pixels.size());
                // A patch with hardly any edges could match almost anywhere, so it is not searched
                // for and takes the fallback below.
                if (mean >= lowContentMean)
                    match = edges->bestMatch(patch.surroundings, near, searchRadius);
            }
            if (match && match->score >= acceptanceScore) {
                const QRectF quarter(match->rect.x() + patch.boxOffset.x(), match->rect.y() + patch.boxOffset.y(),
                    patch.boxSize.width(), patch.boxSize.height());
                // Back to full size, with growth added on each side. The size comes from the
                // remembered patch and not from the last box, so the growth does not pile up from
                // frame to frame.
                const QRectF full = scaled(quarter, 1.0 / analysisScale).adjusted(-growth, -growth, growth, growth);
                lastAccepted[id] = full;
                paths[id][t] = full;
            } else {
                // Without a good match the box covers both the last accepted place and the drawn
                // one, as well as the space between them.
                paths[id][t] = unionOf(base, drawn);
            }
        }
        if (onProgress)
            onProgress(double(next) / double(shownTimes.size()));
    }
    // Paths that miss some of the shown times are not handed out: the caller gets either each time
    // or an error.
    if (next < shownTimes.size())
        throw DrawnBoxTrackerError(Code::frameUnreadable);
    return paths;
}

} // namespace DrawnBoxTracker

} // namespace veilbrook
