/*
 * Turns a sequence of images into one PDF held in memory, one page per image, with each page
 * exactly the size of its image. Pages are drawn through a single painter that stays open from the
 * first addPage to finish, which closes the file and hands over its bytes. pdfData does this for a
 * whole vector, and one failed image gives no PDF at all.
 */
#include "VeilbrookKit/PDFAssembler.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace veilbrook {

namespace {

QPageSize pageSizeOf(const QImage& image)
{
    return QPageSize(QSizeF(image.width(), image.height()), QPageSize::Point, QString(), QPageSize::ExactMatch);
}

} // namespace

struct PDFAssembler::Stream::State {
    // Declaration order matters: members are destroyed in reverse, so the painter goes before the
    // writer it paints on, and the writer before its buffer and bytes.
    QByteArray data;
    QBuffer buffer { &data };
    std::unique_ptr<QPdfWriter> writer;
    QPainter painter;
    int pages = 0;
    bool failed = false;
};

PDFAssembler::Stream::Stream()
    : m_state(std::make_unique<State>())
{
}

PDFAssembler::Stream::~Stream()
{
    if (m_state->painter.isActive())
        m_state->painter.end();
}

bool PDFAssembler::Stream::addPage(const QImage& image)
{
    State& s = *m_state;
    // Failure sticks: after it, later addPage calls and finish fail too.
    auto fail = [&s] {
        s.failed = true;
        return false;
    };
    if (s.failed || image.isNull())
        return fail();
    const QPageLayout layout(pageSizeOf(image), QPageLayout::Portrait, QMarginsF());
    if (s.pages == 0) {
        if (!s.buffer.open(QIODevice::WriteOnly))
            return fail();
        s.writer = std::make_unique<QPdfWriter>(&s.buffer);
        s.writer->setResolution(72); // one unit is one point
        s.writer->setCreator(QString());
        s.writer->setTitle(QString());
        // A layout takes effect on the page started next, so it is set before begin here and
        // before newPage below.
        s.writer->setPageLayout(layout);
        if (!s.painter.begin(s.writer.get()))
            return fail();
    } else {
        s.writer->setPageLayout(layout);
        if (!s.writer->newPage())
            return fail();
    }
    s.painter.drawImage(QRectF(0, 0, image.width(), image.height()), image);
    ++s.pages;
    return true;
}

std::optional<QByteArray> PDFAssembler::Stream::finish()
{
    State& s = *m_state;
    if (s.failed || s.pages == 0)
        return std::nullopt;
    // Ending the painter completes the PDF, so the bytes are taken only afterwards.
    if (!s.painter.end())
        return std::nullopt;
    s.writer.reset();
    s.buffer.close();
    if (s.data.isEmpty())
        return std::nullopt;
    return std::move(s.data);
}

std::optional<QByteArray> PDFAssembler::pdfData(const std::vector<QImage>& images)
{
    if (images.empty())
        return std::nullopt;
    Stream stream;
    for (const QImage& image : images)
        if (!stream.addPage(image))
            return std::nullopt;
    return stream.finish();
}

} // namespace veilbrook
