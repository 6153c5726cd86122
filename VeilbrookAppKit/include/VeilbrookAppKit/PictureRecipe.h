#pragma once

#include "VeilbrookAppKit/Annotation.h"
#include "VeilbrookAppKit/GradientBackdrop.h"
#include "VeilbrookAppKit/Shadow.h"
#include "VeilbrookAppKit/Watermark.h"
#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "VeilbrookKit/RGBA.h"
#include "VeilbrookKit/RedactionStyle.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>
#include <QUuid>

#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace veilbrook {

// How a redacted picture is made from a bitmap, in this order: the scan finds
// the regions; the enabled ones are flattened (painted over) in the paint
// settings; the editor's marks are drawn on top; the result is composed on its
// backdrop; the watermark is stamped. Every road that hands out a redacted
// picture takes its steps from here, so the same settings give the same pixels
// and the same PNG bytes wherever they are made.
//
// A value of settings and nothing else: it keeps no state between calls and
// may be used from any thread.
class PictureRecipe {
public:
    // Where the picture is framed: ImageComposer::compose's settings.
    struct Frame {
        GradientBackdrop backdrop = Backgrounds::none();
        double paddingRatio = 0;
        double cornerRadiusRatio = 0;
        bool windowFrame = false;
        Shadow shadow = Shadow::soft();

        friend bool operator==(const Frame&, const Frame&) = default;
    };

    // A finished picture before encoding, and whether its frame could be made
    // (when it could not, the picture is the painted one, unframed).
    struct Finished {
        QImage image;
        bool frameFailed = false;
    };

    // Flattening: how the enabled regions are painted (ImageRedactor::flattened;
    // absent colours are its defaults); a region with a token gets it written
    // on a light box in the two box styles.
    RedactionStyle style = RedactionStyle::solid;
    std::optional<RGBA> fill;
    std::optional<std::pair<RGBA, RGBA>> gradientColors;
    std::optional<QHash<QUuid, QString>> tokens;
    // Annotating: the editor's marks, drawn in list order over the painting.
    std::vector<Annotation> annotations;
    // Composing: absent for a picture that is never framed.
    std::optional<Frame> frame;
    // Watermarking: absent for a picture that is not stamped (a finalised
    // one, or a road that never stamps).
    std::optional<Watermark::Content> watermark;

    // The recipe of the plain redacted picture: solid black boxes, no marks,
    // no frame, no watermark.
    static PictureRecipe plain() { return {}; }

    // Scan: the pipeline's regions of the bitmap (ImageRedactionPipeline::
    // detectRegions, with its failures). Blocking.
    static ImageRegionScan scan(const ImageRedactionPipeline& pipeline, const QImage& bitmap,
        const ImageRedactionPipeline::StageCallback& onStage = {}, std::stop_token stop = {});

    // Flatten, then annotate. Nothing when the painting cannot be made or
    // comes out empty; the marks never fail (ImageAnnotator::draw).
    std::optional<QImage> painted(const QImage& bitmap, const std::vector<DetectedEntity>& regions) const;

    // Compose, then watermark, a painted picture. Without a frame it is not
    // composed; when its frame cannot be made the unframed picture is stamped.
    Finished finished(const QImage& painted) const;

    // Watermark alone: the image stamped, or itself without a watermark.
    QImage marked(const QImage& image) const;

    // A finished picture as it leaves: the image, its PNG bytes
    // (ImageRedactor::encodePNG) and their SHA-256 in hexadecimal, made
    // together where the picture is made, so that the GUI thread only keeps
    // them. Nothing when the picture cannot be encoded or comes out empty.
    struct Encoded {
        QImage image;
        QByteArray png;
        QString fingerprint;
    };
    static std::optional<Encoded> encoded(QImage finished);

    // The finished picture as PNG; nothing when it cannot be encoded or the
    // encoding is empty.
    std::optional<QByteArray> png(const QImage& painted) const;

    // Every step after the scan: the regions painted, finished and encoded as
    // PNG. Nothing when any step fails.
    std::optional<QByteArray> redactedPNG(const QImage& bitmap, const std::vector<DetectedEntity>& regions) const;

    // The same settings: the same pixels and bytes.
    friend bool operator==(const PictureRecipe&, const PictureRecipe&) = default;
};

} // namespace veilbrook
