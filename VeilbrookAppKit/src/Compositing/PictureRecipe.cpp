/*
 * Turns a bitmap and its detected regions into the picture that is handed out. The regions are
 * flattened first, then the annotations go on top, and that painted result is what finished() and
 * png() take as input. Finishing puts an optional frame around it and stamps the optional
 * watermark last, so the mark sits on the framed picture and not under the backdrop. redactedPNG()
 * runs the whole path in one call and gives no value as soon as a step yields nothing.
 */
#include "VeilbrookAppKit/PictureRecipe.h"

#include "VeilbrookAppKit/ImageAnnotator.h"
#include "VeilbrookAppKit/ImageComposer.h"
#include "VeilbrookAppKit/Sha256.h"
#include "VeilbrookKit/ImageRedactor.h"

namespace veilbrook {

ImageRegionScan PictureRecipe::scan(const ImageRedactionPipeline& pipeline, const QImage& bitmap,
    const ImageRedactionPipeline::StageCallback& onStage, std::stop_token stop)
{
    return pipeline.detectRegions(bitmap, onStage, std::move(stop));
}

std::optional<QImage> PictureRecipe::painted(const QImage& bitmap, const std::vector<DetectedEntity>& regions) const
{
    std::optional<QImage> flat = ImageRedactor().flattened(bitmap, regions, style, fill, gradientColors, tokens);
    if (!flat || flat->isNull())
        return std::nullopt;
    if (annotations.empty())
        return flat;
    return ImageAnnotator::draw(annotations, *flat);
}

PictureRecipe::Finished PictureRecipe::finished(const QImage& painted) const
{
    if (!frame)
        return { marked(painted), false };
    const std::optional<QImage> composed = ImageComposer::compose(
        painted, frame->backdrop, frame->paddingRatio, frame->cornerRadiusRatio, frame->windowFrame, frame->shadow);
    // A frame that can't be composed doesn't lose the picture: the unframed one is marked and
    // returned, and the flag is true to tell the caller that the frame was dropped.
    return { marked(composed ? *composed : painted), !composed };
}

QImage PictureRecipe::marked(const QImage& image) const
{
    return watermark ? Watermark::stamp(image, *watermark) : image;
}

std::optional<PictureRecipe::Encoded> PictureRecipe::encoded(QImage finished)
{
    std::optional<QByteArray> data = ImageRedactor::encodePNG(finished);
    if (!data || data->isEmpty())
        return std::nullopt;
    // The fingerprint covers the PNG bytes, not the pixels, and has to be taken before the bytes
    // are moved out below.
    QString fingerprint = sha256Hex(*data);
    return Encoded { std::move(finished), std::move(*data), std::move(fingerprint) };
}

std::optional<QByteArray> PictureRecipe::png(const QImage& painted) const
{
    std::optional<QByteArray> data = ImageRedactor::encodePNG(finished(painted).image);
    if (!data || data->isEmpty())
        return std::nullopt;
    return data;
}

std::optional<QByteArray> PictureRecipe::redactedPNG(
    const QImage& bitmap, const std::vector<DetectedEntity>& regions) const
{
    const std::optional<QImage> picture = painted(bitmap, regions);
    if (!picture)
        return std::nullopt;
    return png(*picture);
}

} // namespace veilbrook
