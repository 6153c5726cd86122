/*
 * Converts history sessions to JSON and back, with PersistedSession as the form in between. On the
 * way out, persist picks the fields that matter for the session's kind, or returns nothing if it
 * cannot be stored, and encode writes the list. On the way in, decode checks presence and types
 * strictly, so one bad session fails the whole list, and reconstruct then fills gaps with defaults
 * instead of failing. Pictures travel as PNG bytes, in Base64 inside the JSON.
 */
#include "History/HistorySessionCoding.h"

#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/Json.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>

namespace veilbrook::HistorySessionCoding {

namespace {

using Object = nlohmann::ordered_json;
using Value = nlohmann::json;

// Used on loading for entries whose own colour is not restored or was not stored.
const RGBA kOpaqueBlack { 0, 0, 0, 1 };

bool finite(const RGBA& c)
{
    return std::isfinite(c.red) && std::isfinite(c.green) && std::isfinite(c.blue) && std::isfinite(c.alpha);
}

// JSON holds no infinity or NaN: a session carrying one cannot be stored.
bool allFinite(const PersistedSession& s)
{
    if (!std::isfinite(s.paddingRatio) || !std::isfinite(s.cornerRatio) || !finite(s.gradientStart)
        || !finite(s.gradientEnd))
        return false;
    if (s.solidColor && !finite(*s.solidColor))
        return false;
    if (s.videoDuration && !std::isfinite(*s.videoDuration))
        return false;
    for (const PersistedRegion& r : s.regions)
        if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.w) || !std::isfinite(r.h))
            return false;
    return true;
}

// Fills what all kinds share and sets the look to solid with no background. Only the image case in
// persist replaces these, so text, documents and clips are stored without their own style.
PersistedSession common(const HistorySession& session)
{
    PersistedSession stored;
    stored.id = session.id;
    stored.date = session.date;
    stored.isImage = true;
    stored.subtitle = session.subtitle;
    stored.name = session.name;
    stored.text = QString();
    stored.style = RedactionStyle::solid;
    stored.gradientStart = session.gradientStart;
    stored.gradientEnd = session.gradientEnd;
    stored.backgroundID = Backgrounds::none().id;
    stored.paddingRatio = session.paddingRatio;
    stored.cornerRatio = session.cornerRatio;
    return stored;
}

// Gives nothing both when there is no thumbnail and when it cannot be encoded; persist refuses the
// session in either case.
std::optional<QByteArray> thumbnailPNG(const HistorySession& session)
{
    if (!session.thumbnail)
        return std::nullopt;
    return pngData(*session.thumbnail);
}

// ---- decoding, strict about presence and JSON types ----

[[noreturn]] void malformed(const char* key, const char* what)
{
    // The key leads the message, as in "w": missing.
    throw JsonDecodeError(std::string("\"") + key + "\": " + what);
}

// An explicit null counts as absent. With required set the result is not null, since absence
// throws, so callers use it without a check.
const Value* member(const Value& object, const char* key, bool required)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        if (required)
            malformed(key, "missing");
        return nullptr;
    }
    return &*it;
}

// Types are not converted: a number where text is expected is an error.
QString text(const Value& object, const char* key)
{
    const Value* v = member(object, key, true);
    if (!v->is_string())
        malformed(key, "expected text");
    return QString::fromStdString(v->get<std::string>());
}

std::optional<QString> optionalText(const Value& object, const char* key)
{
    const Value* v = member(object, key, false);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        malformed(key, "expected text");
    return QString::fromStdString(v->get<std::string>());
}

// Integers pass as well, so 3 is read as 3.0.
double number(const Value& v, const char* key)
{
    if (!v.is_number())
        malformed(key, "expected a number");
    const double d = v.get<double>();
    if (!std::isfinite(d))
        malformed(key, "number out of range");
    return d;
}

double requiredNumber(const Value& object, const char* key)
{
    return number(*member(object, key, true), key);
}

// Keeps absent apart from false, and leaves it to the caller to default or reject; 1 and "true"
// are errors.
std::optional<bool> optionalBool(const Value& object, const char* key)
{
    const Value* v = member(object, key, false);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        malformed(key, "expected a Boolean");
    return v->get<bool>();
}

RGBA colour(const Value& v, const char* key)
{
    RGBA c;
    from_json(v, c);
    if (!finite(c))
        malformed(key, "number out of range");
    return c;
}

QByteArray base64(const QString& encoded, const char* key)
{
    const QByteArray ascii = encoded.toLatin1();
    // Asks for full padding: "QQ==" gives the single byte 0x41, while "QQ" is refused.
    if (encoded.size() % 4 != 0 || ascii.size() != encoded.size())
        malformed(key, "malformed Base64");
    // Without the abort option Qt skips illegal characters, and damaged data would decode to
    // different bytes.
    auto result
        = QByteArray::fromBase64Encoding(ascii, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        malformed(key, "malformed Base64");
    return *result;
}

// The reference points into the parsed document and is valid only as long as that is.
const Value& array(const Value& object, const char* key)
{
    const Value* v = member(object, key, true);
    if (!v->is_array())
        malformed(key, "expected an array");
    return *v;
}

PersistedRegion decodeRegion(const Value& v)
{
    if (!v.is_object())
        malformed("regions", "expected an object");
    PersistedRegion r;
    r.x = requiredNumber(v, "x");
    r.y = requiredNumber(v, "y");
    r.w = requiredNumber(v, "w");
    r.h = requiredNumber(v, "h");
    r.type = text(v, "type");
    // Read through the optional reader, yet required: a region that does not say whether it is on
    // cannot be given a default without changing what is redacted.
    const std::optional<bool> enabled = optionalBool(v, "enabled");
    if (!enabled)
        malformed("enabled", "missing");
    r.enabled = *enabled;
    r.source = text(v, "source");
    return r;
}

PersistedPage decodePage(const Value& v)
{
    if (!v.is_object())
        malformed("pages", "expected an object");
    return PersistedPage { base64(text(v, "png"), "png"), text(v, "name") };
}

// Stops at the first fault by throwing. Keys it does not look up are ignored, so extra fields do
// no harm.
PersistedSession decodeSession(const Value& v)
{
    if (!v.is_object())
        throw JsonDecodeError("a session must be an object");
    PersistedSession s;
    const std::optional<QUuid> id = parseUuid(text(v, "id"));
    if (!id)
        malformed("id", "not an identifier");
    s.id = *id;
    const std::optional<QDateTime> date = parseIsoDate(text(v, "date"));
    if (!date)
        malformed("date", "not an ISO 8601 date");
    s.date = *date;
    // Left empty when absent; reconstruct then takes the session for an image.
    s.isImage = optionalBool(v, "isImage");
    s.subtitle = text(v, "subtitle");
    s.name = optionalText(v, "name");
    s.text = optionalText(v, "text");
    if (auto png = optionalText(v, "imagePNG"))
        s.imagePNG = base64(*png, "imagePNG");
    for (const Value& region : array(v, "regions"))
        s.regions.push_back(decodeRegion(region));
    // Needed for every kind, even text, and an unknown name is refused. A region's source is
    // treated more loosely: it stays text here and gets a fallback in reconstruct.
    const std::optional<RedactionStyle> style = fromRawValue<RedactionStyle>(text(v, "style"));
    if (!style)
        malformed("style", "unknown style");
    s.style = *style;
    if (const Value* solid = member(v, "solidColor", false))
        s.solidColor = colour(*solid, "solidColor");
    s.gradientStart = colour(*member(v, "gradientStart", true), "gradientStart");
    s.gradientEnd = colour(*member(v, "gradientEnd", true), "gradientEnd");
    s.backgroundID = text(v, "backgroundID");
    s.paddingRatio = requiredNumber(v, "paddingRatio");
    s.cornerRatio = requiredNumber(v, "cornerRatio");
    if (const Value* pages = member(v, "pages", false)) {
        if (!pages->is_array())
            malformed("pages", "expected an array");
        // Keeps an empty list distinct from a missing one; reconstruct treats neither as a
        // document.
        s.pages.emplace();
        for (const Value& page : *pages)
            s.pages->push_back(decodePage(page));
    }
    s.videoFilename = optionalText(v, "videoFilename");
    if (const Value* duration = member(v, "videoDuration", false))
        s.videoDuration = number(*duration, "videoDuration");
    return s;
}

// Keys come out in the order they are assigned, because Object keeps insertion order. Optional
// fields that are unset are left out, which decodeSession reads back as unset; isImage and text
// are written with a default instead. Numbers must be finite, which persist has checked for the
// sessions it returns.
Object encodeSession(const PersistedSession& s)
{
    Object o = Object::object();
    o["id"] = uuidString(s.id).toStdString();
    o["date"] = isoDateString(s.date).toStdString();
    o["isImage"] = s.isImage.value_or(true);
    o["subtitle"] = s.subtitle.toStdString();
    if (s.name)
        o["name"] = s.name->toStdString();
    o["text"] = s.text.value_or(QString()).toStdString();
    if (s.imagePNG)
        o["imagePNG"] = s.imagePNG->toBase64().toStdString();
    Object regions = Object::array();
    for (const PersistedRegion& r : s.regions) {
        Object region = Object::object();
        region["x"] = r.x;
        region["y"] = r.y;
        region["w"] = r.w;
        region["h"] = r.h;
        region["type"] = r.type.toStdString();
        region["enabled"] = r.enabled;
        region["source"] = r.source.toStdString();
        regions.push_back(std::move(region));
    }
    o["regions"] = std::move(regions);
    o["style"] = rawValue(s.style).toStdString();
    if (s.solidColor)
        o["solidColor"] = *s.solidColor;
    o["gradientStart"] = s.gradientStart;
    o["gradientEnd"] = s.gradientEnd;
    o["backgroundID"] = s.backgroundID.toStdString();
    o["paddingRatio"] = s.paddingRatio;
    o["cornerRatio"] = s.cornerRatio;
    if (s.pages) {
        Object pages = Object::array();
        for (const PersistedPage& p : *s.pages) {
            Object page = Object::object();
            page["png"] = p.png.toBase64().toStdString();
            page["name"] = p.name.toStdString();
            pages.push_back(std::move(page));
        }
        o["pages"] = std::move(pages);
    }
    if (s.videoFilename)
        o["videoFilename"] = s.videoFilename->toStdString();
    if (s.videoDuration)
        o["videoDuration"] = *s.videoDuration;
    return o;
}

} // namespace

std::optional<QByteArray> pngData(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    // Declared before the buffer, which writes into it and so must be destroyed first.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image) || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

std::optional<QImage> imageFromPNG(const QByteArray& png)
{
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // Applies an orientation stored in the file, so the pixels come back upright.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Gives all loaded pictures one pixel format, whatever colour type the PNG had.
    return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// Chooses the stored fields by kind(); the rest keep the neutral values from common. The result is
// empty if the date, the picture or a number cannot be stored, and the caller then has to leave
// the session out.
std::optional<PersistedSession> persist(const HistorySession& session)
{
    // A date that does not survive its text form would make the whole file
    // unreadable, so such a session is not stored.
    if (!session.date.isValid() || !parseIsoDate(isoDateString(session.date)))
        return std::nullopt;
    PersistedSession stored = common(session);
    switch (session.kind()) {
    case HistorySession::Kind::document: {
        std::vector<PersistedPage> pages;
        // A page that does not encode is dropped and the others keep their order: three pages with
        // one null image are stored as two.
        for (const DocumentPageImage& page : *session.pages)
            if (auto png = pngData(page.image))
                pages.push_back(PersistedPage { *png, page.name });
        // An empty list would load as a picture without an image, so the document is refused
        // instead.
        if (pages.empty())
            return std::nullopt;
        stored.pages = std::move(pages);
        break;
    }
    case HistorySession::Kind::text:
        stored.isImage = false;
        stored.text = session.text;
        break;
    case HistorySession::Kind::video: {
        // Ready-made PNG bytes are not used for a clip: its frame is encoded here.
        stored.imagePNG = thumbnailPNG(session);
        // A clip without a frame is not stored, even if its video filename is known.
        if (!stored.imagePNG)
            return std::nullopt;
        stored.videoFilename = session.videoFilename;
        stored.videoDuration = session.videoDuration;
        break;
    }
    case HistorySession::Kind::image: {
        // Ready-made bytes win over encoding the thumbnail. The source image is not written, so
        // what was under the redactions stays out of the history file.
        stored.imagePNG = session.thumbnailPNG ? session.thumbnailPNG : thumbnailPNG(session);
        if (!stored.imagePNG)
            return std::nullopt;
        for (const DetectedEntity& entity : session.regions) {
            // Only rectangles can be stored; entities located in some other way are skipped.
            if (!entity.locus.isRegion())
                continue;
            // Stored rectangles never have a negative size; the same area is kept.
            const QRectF rect = entity.locus.rect().normalized();
            // Normalized, a rectangle at x 10 with width -4 is stored as x 6 with width 4.
            stored.regions.push_back(PersistedRegion { rect.x(), rect.y(), rect.width(), rect.height(),
                entity.type.identifier(), entity.isEnabled, rawValue(entity.source) });
        }
        stored.style = session.style;
        stored.solidColor = session.solidColor;
        stored.backgroundID = session.background.id;
        break;
    }
    }
    // Runs after the switch so that it also covers the regions, colour and duration added there.
    // One NaN coordinate or an infinite clip duration rejects the whole session.
    if (!allFinite(stored))
        return std::nullopt;
    return stored;
}

// Does not report damage: what cannot be decoded is left out or replaced. The defaults set first
// are those of a finished picture in plain black, and each branch changes only what its kind
// needs.
HistorySession reconstruct(const PersistedSession& stored)
{
    HistorySession session;
    session.id = stored.id;
    session.date = stored.date;
    session.subtitle = stored.subtitle;
    session.name = stored.name;
    session.gradientStart = stored.gradientStart;
    session.gradientEnd = stored.gradientEnd;
    session.paddingRatio = stored.paddingRatio;
    session.cornerRatio = stored.cornerRatio;
    session.style = RedactionStyle::solid;
    session.solidColor = kOpaqueBlack;
    session.background = Backgrounds::none();
    session.isImage = true;
    // The flag is not stored, so pictures, documents and clips load as final output; the text
    // branch clears it.
    session.isFinalOutput = true;

    const bool isImage = stored.isImage.value_or(true);
    if (stored.pages && !stored.pages->empty()) {
        std::vector<DocumentPageImage> pages;
        // Pages that do not decode are dropped, and the thumbnail comes from the first one that
        // does.
        for (const PersistedPage& page : *stored.pages)
            if (auto image = imageFromPNG(page.png))
                pages.push_back(DocumentPageImage { *image, page.name });
        if (!pages.empty())
            session.thumbnail = pages.front().image;
        // Set even if no page decoded, so the entry still counts as a document, though without a
        // thumbnail.
        session.pages = std::move(pages);
    } else if (!isImage) {
        session.isImage = false;
        session.isFinalOutput = false;
        session.text = stored.text.value_or(QString());
    } else {
        // If the PNG is missing or damaged, both pictures stay unset but the entry is kept.
        std::optional<QImage> image = stored.imagePNG ? imageFromPNG(*stored.imagePNG) : std::nullopt;
        session.thumbnail = image;
        // The stored picture serves as its own source, as no other was saved.
        session.sourceImage = image;
        if (stored.videoFilename) {
            session.videoFilename = stored.videoFilename;
            session.videoDuration = stored.videoDuration;
        } else {
            for (const PersistedRegion& r : stored.regions) {
                // A source name that is not known becomes manual, so the region is kept rather
                // than lost.
                const DetectionSource source
                    = fromRawValue<DetectionSource>(r.source).value_or(DetectionSource::manual);
                // The identifier is new on each load, so regions cannot be matched by it across
                // loads.
                session.regions.emplace_back(QUuid::createUuid(), EntityType::fromIdentifier(r.type), QString(), 1.0,
                    source, Locus::region(QRectF(r.x, r.y, r.w, r.h)), std::nullopt, Disposition::redact, r.enabled);
            }
            session.style = stored.style;
            session.solidColor = stored.solidColor.value_or(kOpaqueBlack);
            // Only presets can be found by identifier; for others the entry keeps no background.
            if (const GradientBackdrop* preset = Backgrounds::preset(stored.backgroundID))
                session.background = *preset;
        }
    }
    return session;
}

QByteArray encode(const std::vector<PersistedSession>& sessions)
{
    Object list = Object::array();
    for (const PersistedSession& s : sessions)
        list.push_back(encodeSession(s));
    try {
        // Sorting is off, so the key order set in encodeSession is the one written.
        return writeJsonBytes(list, JsonStyle { .pretty = false, .sortedKeys = false, .escapeSlashes = true });
    } catch (const std::exception& e) {
        throw Error(std::string("The history could not be encoded: ") + e.what());
    }
}

std::vector<PersistedSession> decode(const QByteArray& json)
{
    Value root;
    try {
        root = Value::parse(json.constBegin(), json.constEnd());
    } catch (const nlohmann::json::exception& e) {
        throw JsonDecodeError(std::string("The history is not JSON: ") + e.what());
    }
    // An empty array is valid and gives no sessions; an object at the top level is an error.
    if (!root.is_array())
        throw JsonDecodeError("The history is not a list.");
    std::vector<PersistedSession> sessions;
    sessions.reserve(root.size());
    try {
        for (const Value& element : root)
            sessions.push_back(decodeSession(element));
    } catch (const nlohmann::json::exception& e) {
        // Turns the JSON library's exceptions into JsonDecodeError, so callers need not know the
        // library's types.
        throw JsonDecodeError(std::string("The history does not decode: ") + e.what());
    }
    return sessions;
}

} // namespace veilbrook::HistorySessionCoding
