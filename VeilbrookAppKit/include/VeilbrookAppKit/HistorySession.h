#pragma once

#include "VeilbrookAppKit/Annotation.h"
#include "VeilbrookAppKit/GradientBackdrop.h"
#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/RGBA.h"
#include "VeilbrookKit/RedactionStyle.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace veilbrook {

// One page of a saved document session.
struct DocumentPageImage {
    QImage image;
    QString name;
};

// One saved redaction session: a text, an image, an exported video clip or a
// multi-page document. Only the redacted output is ever written to disk; the
// unredacted source image, the annotations and the editing flags live in
// memory only, so a session read back is a finished result.
struct HistorySession {
    enum class Kind { text, image, video, document };

    QUuid id;
    QDateTime date;
    bool isImage = false;
    std::optional<QImage> thumbnail;
    QString subtitle;
    std::optional<QString> name;
    QString text;
    std::optional<QImage> sourceImage;
    std::vector<DetectedEntity> regions;
    RedactionStyle style = RedactionStyle::solid;
    RGBA solidColor { 0, 0, 0, 1 };
    RGBA gradientStart;
    RGBA gradientEnd;
    GradientBackdrop background = Backgrounds::none();
    double paddingRatio = 0;
    double cornerRatio = 0;
    bool windowMockup = false;
    std::vector<Annotation> annotations;
    std::optional<std::vector<DocumentPageImage>> pages;
    bool isFinalOutput = false;
    // Name of the sealed clip in the history's videos folder.
    std::optional<QString> videoFilename;
    std::optional<double> videoDuration;
    // PNG bytes of the thumbnail, when the writer already has them.
    std::optional<QByteArray> thumbnailPNG;

    // Pages make a document; otherwise not an image makes a text; otherwise a
    // clip makes a video; otherwise an image.
    Kind kind() const;
};

} // namespace veilbrook
