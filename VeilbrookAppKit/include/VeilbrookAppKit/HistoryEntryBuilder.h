#pragma once

#include "VeilbrookAppKit/Annotation.h"
#include "VeilbrookAppKit/GradientBackdrop.h"
#include "VeilbrookAppKit/HistorySession.h"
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

// How the workspace paints and frames a picture's redaction, as a history
// entry records it.
struct EntryLook {
    RedactionStyle style = RedactionStyle::solid;
    RGBA solidColor { 0, 0, 0, 1 };
    RGBA gradientStart, gradientEnd;
    GradientBackdrop background = Backgrounds::none();
    double paddingRatio = 0, cornerRatio = 0;
    bool windowMockup = false;
};

// Which session an entry is: its identifier, when it began and its name.
struct EntryIdentity {
    QUuid id;
    QDateTime date;
    std::optional<QString> name;
};

// The one place a history entry is made from the workspace's state. Built
// over the look in force; each kind of entry takes of it what it keeps:
// - an edited picture or a clip's frame keeps the whole look;
// - a text, a picture imported in the background, a file a folder batch
//   wrote and a document keep the gradient and the framing ratios but are
//   written unframed, solid and opaque black, as their stored form reads back
//   (a text's stored form keeps no colour, and background imports and batch
//   pictures are painted in the default solid); a document keeps the style
//   its pages were painted in.
class HistoryEntryBuilder {
public:
    // Characters of the redacted text shown as a text entry's subtitle.
    static constexpr qint64 subtitleLength = 48;

    explicit HistoryEntryBuilder(EntryLook look)
        : m_look(std::move(look))
    {
    }

    // A text entry of the redacted text.
    HistorySession text(const EntryIdentity& identity, const QString& redacted) const;
    // A picture being edited: its source with its regions and marks, and the
    // output shown as its thumbnail. A finished output reopened from the
    // history stays finished (`isFinalOutput`).
    HistorySession editedImage(const EntryIdentity& identity, const QImage& source, const QImage& output,
        std::vector<DetectedEntity> regions, std::vector<Annotation> annotations, bool isFinalOutput) const;
    // A clip's redacted frame, tied to the sealed clip it stands for.
    HistorySession clipFrame(const EntryIdentity& identity, const QImage& frame, const QString& videoFilename,
        std::optional<double> videoDuration) const;
    // A picture redacted in the background: its source, regions and painted output.
    HistorySession importedImage(const EntryIdentity& identity, const QImage& source, const QImage& painted,
        std::vector<DetectedEntity> regions) const;
    // A document of its written pages (at least one).
    HistorySession document(const EntryIdentity& identity, std::vector<DocumentPageImage> pages) const;
    // A file a folder batch wrote, finished: its redacted text, or (with
    // `painted`) its picture painted in the default solid with `redacted`
    // regions, shown as its own source, with the PNG the batch made of it.
    HistorySession folderText(const EntryIdentity& identity, const QString& redacted) const;
    HistorySession folderPicture(
        const EntryIdentity& identity, const QImage& painted, qsizetype redacted, std::optional<QByteArray> png) const;

    // The first `count` characters (grapheme clusters) of a text.
    static QString firstCharacters(const QString& text, qint64 count);

private:
    // An entry of `identity` with the unframed look.
    HistorySession unframed(const EntryIdentity& identity) const;
    // An entry of `identity` with the whole look.
    HistorySession framed(const EntryIdentity& identity) const;
    // `entry` made a picture of `source` shown as `thumbnail`.
    static HistorySession picture(
        HistorySession entry, const QImage& source, const QImage& thumbnail, const QString& subtitle);

    EntryLook m_look;
};

} // namespace veilbrook
