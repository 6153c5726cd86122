/*
 * Runs the chain of marks, backdrop and watermark once on its own, then six times at once on the
 * same source image, and compares the pixels. The runs share that image alone and each builds its
 * own marks, so a difference points to state shared inside the drawing code.
 */
#include "VeilbrookAppKit/ImageAnnotator.h"
#include "VeilbrookAppKit/ImageComposer.h"
#include "VeilbrookAppKit/Watermark.h"
#include "VeilbrookTestSupport/DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <future>

using namespace veilbrook;
using veilbrook::testing::filledImage;

namespace {

// Marks, framing and watermark in the order an export applies them.
QImage finish(const QImage& image)
{
    std::vector<Annotation> marks;
    auto add = [&](Annotation::Kind kind, QPointF start, QPointF end, const char* text) {
        Annotation a;
        a.id = QUuid::fromString(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
        a.kind = kind;
        a.start = start;
        a.end = end;
        a.text = QString::fromLatin1(text);
        a.color = RGBA(0.8, 0.1, 0.1, 1);
        a.fontName = QStringLiteral("Helvetica");
        marks.push_back(a);
    };
    add(Annotation::Kind::text, { 10, 10 }, {}, "Note");
    add(Annotation::Kind::counter, { 150, 60 }, {}, "2");
    add(Annotation::Kind::blur, { 20, 80 }, { 120, 140 }, "");
    add(Annotation::Kind::arrow, { 30, 150 }, { 180, 40 }, "");
    const QImage marked = ImageAnnotator::draw(marks, image);
    const QImage framed
        = *ImageComposer::compose(marked, Backgrounds::windowBackdrop(), 0.08, 0.025, true, Shadow::soft());
    return Watermark::stamp(framed, Watermark::Content { std::nullopt, QStringLiteral("Example") });
}

} // namespace

TEST(Compositing, ConcurrentRunsDrawTheSamePixelsAsOneRun)
{
    QImage image = filledImage(400, 300);
    // Stripes on every seventh row give the blurred patch an uneven ground, so its result depends
    // on the pixels.
    for (int y = 0; y < 300; y += 7)
        for (int x = 0; x < 400; ++x)
            image.setPixelColor(x, y, QColor(20, 40, 200));
    const QImage expected = finish(image);
    std::vector<std::future<QImage>> runs;
    // The async policy gives each run its own thread; a deferred one would run inside get, one
    // after the other. All are started before the first is awaited.
    for (int i = 0; i < 6; ++i)
        runs.push_back(std::async(std::launch::async, [&image] { return finish(image); }));
    for (auto& run : runs)
        EXPECT_EQ(run.get(), expected);
}
