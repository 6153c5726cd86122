#pragma once

// The stored form of history sessions: one JSON object per session in the
// sealed "history.json", and the conversions between it and HistorySession.
// Used by HistoryStore alone.

#include "VeilbrookAppKit/HistorySession.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace veilbrook {

struct PersistedRegion {
    double x = 0, y = 0, w = 0, h = 0;
    QString type;
    bool enabled = true;
    QString source;
};

struct PersistedPage {
    QByteArray png;
    QString name;
};

struct PersistedSession {
    QUuid id;
    QDateTime date;
    std::optional<bool> isImage;
    QString subtitle;
    std::optional<QString> name;
    std::optional<QString> text;
    std::optional<QByteArray> imagePNG;
    std::vector<PersistedRegion> regions;
    RedactionStyle style = RedactionStyle::solid;
    std::optional<RGBA> solidColor;
    RGBA gradientStart;
    RGBA gradientEnd;
    QString backgroundID;
    double paddingRatio = 0;
    double cornerRatio = 0;
    std::optional<std::vector<PersistedPage>> pages;
    std::optional<QString> videoFilename;
    std::optional<double> videoDuration;
};

namespace HistorySessionCoding {

// PNG bytes of an image, or nothing.
std::optional<QByteArray> pngData(const QImage& image);
// A decoded PNG, or nothing.
std::optional<QImage> imageFromPNG(const QByteArray& png);

// The stored form of a session, or nothing when it cannot be stored: no image
// for its kind, no page that encodes, or a number that is not finite.
std::optional<PersistedSession> persist(const HistorySession& session);
// Never fails; images that do not decode are dropped.
HistorySession reconstruct(const PersistedSession& stored);

// The compact JSON array, keys in record order. Throws Error when a value
// cannot be written.
QByteArray encode(const std::vector<PersistedSession>& sessions);
// All or nothing: throws JsonDecodeError when the text, the array or any one
// object in it does not decode.
std::vector<PersistedSession> decode(const QByteArray& json);

} // namespace HistorySessionCoding
} // namespace veilbrook
