#include "Automation/ShortcutsActions.h"

#include "VeilbrookAppKit/DetectionStack.h"
#include "VeilbrookAppKit/PictureRecipe.h"
#include "VeilbrookAppKit/RedactionCategory.h"
#include "VeilbrookKit/ImageFileReader.h"
#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "VeilbrookKit/RedactionPipeline.h"

namespace veilbrook {

namespace {

// The longest name handed back, in UTF-16 units before "-redacted.png".
constexpr qsizetype maxStemLength = 200;

// A fresh stack of the detectors the window runs. Its output goes to another
// program with no one looking at it, so a pass in which any detector did not
// complete fails instead of returning what the others found, and a missing
// rules resource refuses the run.
DetectionEngine freshEngine()
{
    DetectionStack stack = DetectionStack::make(true);
    if (!stack.rulesetLoaded)
        throw ShortcutsRefusal(ShortcutsRefusal::Kind::rulesMissing,
            QStringLiteral("Detection rules failed to load, so nothing was redacted and nothing was returned. "
                           "Reinstall VeilBrook."));
    return stack.engine.requiringEveryDetector();
}

} // namespace

ShortcutsRefusal::ShortcutsRefusal(Kind kind, const QString& message)
    : Error(message.toStdString())
    , m_kind(kind)
{
}

QString RedactPHIIntent::perform(std::stop_token stop) const
{
    if (text.size() > maximumLength)
        throw ShortcutsRefusal(ShortcutsRefusal::Kind::inputTooLarge,
            QStringLiteral("That text is too long to redact here (more than 2,000,000 characters), so nothing was "
                           "returned."));
    static_assert(maximumLength == 2'000'000, "the sentence names the cap");
    throwIfStopped(stop);
    // No user-rule diagnostics: a rule that runs out of time adds nothing
    // rather than failing the run.
    const RedactionPipeline pipeline(freshEngine());
    return pipeline.run(text, OutputMode::redact, nullptr, stop).redactedText;
}

RedactImageIntentError::RedactImageIntentError(Case which)
    : Error(message(which).toStdString())
    , m_case(which)
{
}

QString RedactImageIntentError::message(Case which)
{
    switch (which) {
    case Case::undecodableImage:
        return QStringLiteral("Couldn't read that image.");
    case Case::redactionFailed:
        break;
    }
    return QStringLiteral("Redaction failed, so nothing was returned.");
}

RedactedImageFile RedactImageIntent::perform(const QString& disabledCategories, std::stop_token stop) const
{
    // The reader refuses more bytes or pixels than the window opens, an
    // animation (which has more than one picture) and a file cut short.
    QImage bitmap;
    try {
        bitmap = ImageFileReader::readData(image, outputFilename());
    } catch (const ImageReadError&) {
        throw RedactImageIntentError(RedactImageIntentError::Case::undecodableImage);
    }
    if (bitmap.isNull())
        throw RedactImageIntentError(RedactImageIntentError::Case::undecodableImage);
    throwIfStopped(stop);

    const ImageRedactionPipeline pipeline(freshEngine());
    ImageRegionScan scan = PictureRecipe::scan(pipeline, bitmap, {}, stop);

    // A check that could not run found nothing, which is not the same as
    // there being nothing; when its findings would have been painted, the
    // run returns nothing rather than a picture that may still show them.
    for (const SkippedImageCheck& skipped : scan.notChecked) {
        const EntityType type = skipped.check == SkippedImageCheck::Check::faces
            ? EntityType(EntityType::Kind::face)
            : EntityType::other(QStringLiteral("BARCODE"));
        if (RedactionPolicy::appliesTo(type, disabledCategories))
            throw ShortcutsRefusal(ShortcutsRefusal::Kind::checkSkipped,
                QStringLiteral("Couldn't check the image for %1 (%2), so nothing was returned.")
                    .arg(skipped.name(), skipped.reason));
    }

    // The user's category switches decide, whatever each finding's own
    // disposition, so a flagged finding of an applied category is painted too.
    for (DetectedEntity& entity : scan.regions)
        entity.isEnabled = RedactionPolicy::appliesTo(entity.type, disabledCategories);
    throwIfStopped(stop);

    // The plain picture: solid black boxes, nothing framed or stamped.
    auto png = PictureRecipe::plain().redactedPNG(bitmap, scan.regions);
    if (!png)
        throw RedactImageIntentError(RedactImageIntentError::Case::redactionFailed);
    return { std::move(*png), outputFilename() };
}

QString RedactImageIntent::outputFilename() const
{
    QString stem = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = stem.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        stem.truncate(dot);
    if (stem.isEmpty())
        return QStringLiteral("redacted.png");
    if (stem.size() > maxStemLength) {
        stem.truncate(maxStemLength);
        // Not half a surrogate pair.
        if (stem.back().isHighSurrogate())
            stem.chop(1);
    }
    return stem + QStringLiteral("-redacted.png");
}

} // namespace veilbrook
