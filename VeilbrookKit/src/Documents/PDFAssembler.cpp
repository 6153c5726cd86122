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

std::optional<QByteArray> PDFAssembler::pdfData(const std::vector<QImage>& images)
{
    if (images.empty())
        return std::nullopt;
    for (const QImage& image : images)
        if (image.isNull())
            return std::nullopt;

    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72); // one unit is one point
        writer.setCreator(QString());
        writer.setTitle(QString());
        writer.setPageLayout(QPageLayout(pageSizeOf(images.front()), QPageLayout::Portrait, QMarginsF()));
        QPainter painter;
        if (!painter.begin(&writer))
            return std::nullopt;
        for (std::size_t i = 0; i < images.size(); ++i) {
            const QImage& image = images[i];
            if (i > 0) {
                writer.setPageLayout(QPageLayout(pageSizeOf(image), QPageLayout::Portrait, QMarginsF()));
                if (!writer.newPage())
                    return std::nullopt;
            }
            painter.drawImage(QRectF(0, 0, image.width(), image.height()), image);
        }
        if (!painter.end())
            return std::nullopt;
    }
    if (data.isEmpty())
        return std::nullopt;
    return data;
}

} // namespace veilbrook
