#include "FolderBatch/FolderItemProcessor.h"

#include "Foundation/BackgroundWork.h"
#include "VeilbrookAppKit/PictureRecipe.h"
#include "VeilbrookAppKit/Sha256.h"
#include "VeilbrookKit/DecodedDocument.h"
#include "VeilbrookKit/DocumentDecoder.h"
#include "VeilbrookKit/EntityCounts.h"
#include "VeilbrookKit/ImageDownscaler.h"
#include "VeilbrookKit/ImageRedactor.h"
#include "VeilbrookKit/PDFAssembler.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace veilbrook {

namespace {

// A result that carries an error.
template <typename E> FolderItemResult failure(E error)
{
    return { std::nullopt, std::make_exception_ptr(std::move(error)) };
}

// What detection that did not succeed ended with, as the processor reports
// it: a cancellation as a cancellation, a failure as a detection failure with
// its words.
template <typename T> std::exception_ptr detectionError(const Outcome<T>& outcome)
{
    if (outcome.cancelled())
        return std::make_exception_ptr(Cancelled());
    return std::make_exception_ptr(FolderItemError::detectionFailed(outcome.failureText()));
}

// What other work that did not succeed ended with: a cancellation as a
// cancellation, a failure as itself.
template <typename T> std::exception_ptr workError(const Outcome<T>& outcome)
{
    return outcome.cancelled() ? std::make_exception_ptr(Cancelled()) : outcome.failure();
}

// The number of pages of a PDF file; 0 when it does not open.
int pdfPageCount(const QString& path)
{
    const auto pdf = DocumentDecoder::PdfPages::open(path);
    return pdf ? pdf->count() : 0;
}

} // namespace

// The file read once: its fingerprint and its decoded form, both from the
// same bytes.
struct LiveFolderItemProcessor::ReadResult {
    std::optional<QString> fingerprint;
    std::optional<DecodedDocument> decoded;
    // The file was read whole and holds no byte.
    bool empty = false;
};

LiveFolderItemProcessor::LiveFolderItemProcessor(Setup setup)
    : m_setup(std::move(setup))
    , m_context(std::make_unique<QObject>())
{
}

LiveFolderItemProcessor::~LiveFolderItemProcessor() = default;

bool LiveFolderItemProcessor::allows(const EntityType& type) const
{
    return !m_setup.policyAllows || m_setup.policyAllows(type);
}

void LiveFolderItemProcessor::process(const QString& path, Completion done)
{
    const QString extension = QFileInfo(path).suffix();
    const QString lowered = extension.toLower();
    if (DocumentDecoder::richTextExtensions().contains(lowered)) {
        // Answered from the event loop, like every other outcome.
        QMetaObject::invokeMethod(
            m_context.get(), [done] { done(failure(FolderItemError::richText())); }, Qt::QueuedConnection);
        return;
    }
    const auto read = [this, path, done] {
        runInBackground(
            m_context.get(),
            [path]() -> std::shared_ptr<ReadResult> {
                auto result = std::make_shared<ReadResult>();
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly) || file.size() > maxFileBytes)
                    return result;
                // One read serves both the fingerprint and the decoder, so the
                // audit describes exactly the bytes that were redacted.
                const QByteArray bytes = file.read(maxFileBytes + 1);
                if (file.error() != QFileDevice::NoError || bytes.size() > maxFileBytes)
                    return result;
                if (bytes.isEmpty()) {
                    result->empty = true;
                    return result;
                }
                result->fingerprint = sha256Hex(bytes);
                result->decoded = DocumentDecoder::decode(bytes, path);
                return result;
            },
            [this, path, done](const Outcome<std::shared_ptr<ReadResult>>& read) {
                // A file that does not decode is unreadable.
                if (!read.succeeded()) {
                    done(failure(FolderItemError::unreadable()));
                    return;
                }
                carryOn(path, read.value(), done);
            },
            QThread::HighPriority);
    };
    if (lowered != QLatin1String("pdf")) {
        read();
        return;
    }
    runInBackground(
        m_context.get(),
        [path] {
            // -1: a file of no bytes, which is no PDF of no pages.
            const QFileInfo info(path);
            return info.isFile() && info.size() == 0 ? -1 : pdfPageCount(path);
        },
        [read, done](int pages) {
            if (pages < 0)
                done(failure(FolderItemError::empty()));
            else if (pages == 0)
                done(failure(FolderItemError::unreadable()));
            else if (pages > 1)
                done(failure(FolderItemError::multiPage()));
            else
                read();
        },
        QThread::HighPriority);
}

void LiveFolderItemProcessor::carryOn(const QString& path, std::shared_ptr<ReadResult> read, const Completion& done)
{
    if (read->empty) {
        done(failure(FolderItemError::empty()));
        return;
    }
    if (!read->decoded) {
        done(failure(FolderItemError::unreadable()));
        return;
    }
    const QString extension = QFileInfo(path).suffix();
    if (read->decoded->isText()) {
        const QString text = read->decoded->textValue();
        read->decoded.reset();
        redactText(text, extension, read->fingerprint, done);
        return;
    }
    const auto& pages = read->decoded->imagesValue();
    if (pages.size() != 1) {
        // Every page is redacted or none: a file of several pages or frames
        // is refused whole rather than written with pages left out.
        done(failure(FolderItemError::multiPage()));
        return;
    }
    const QImage image = pages.front().cgImage();
    read->decoded.reset();
    redactImage(image, extension.toLower() == QLatin1String("pdf"), read->fingerprint, done);
}

void LiveFolderItemProcessor::redactText(
    const QString& text, const QString& extension, const std::optional<QString>& fingerprint, Completion done)
{
    if (text.isEmpty()) {
        done(failure(FolderItemError::empty()));
        return;
    }
    runInBackground(
        m_context.get(), [pipeline = m_setup.textPipeline, text] { return pipeline->detect(text); },
        [this, text, extension, fingerprint, done](const Outcome<std::vector<DetectedEntity>>& found) {
            if (!found.succeeded()) {
                done({ std::nullopt, detectionError(found) });
                return;
            }
            // The rule typed text follows: a finding is switched on exactly
            // when the user's categories let its type be redacted, whatever
            // its disposition.
            std::vector<DetectedEntity> findings = found.value();
            for (auto& finding : findings)
                finding.isEnabled = allows(finding.type);
            runInBackground(
                m_context.get(),
                [redactor = m_textRedactor, mode = m_setup.mode, pseudonymiser = m_setup.pseudonymiser,
                    tier = m_setup.tier, text, extension, fingerprint, findings = std::move(findings)] {
                    const RedactionResult result
                        = redactor.redact(text, findings, mode, pseudonymiser ? &*pseudonymiser : nullptr);
                    std::vector<DetectedEntity> redacted;
                    std::copy_if(findings.begin(), findings.end(), std::back_inserter(redacted),
                        [](const DetectedEntity& f) { return f.isEnabled; });
                    FolderItemOutput output;
                    output.data = result.redactedText.toUtf8();
                    output.fileExtension = extension.isEmpty() ? QStringLiteral("txt") : extension;
                    output.isImage = false;
                    output.text = result.redactedText;
                    output.redactedCount = static_cast<int>(redacted.size());
                    output.counts = entityCounts(redacted);
                    output.sourceFingerprint = fingerprint;
                    output.mode = mode;
                    output.tier = tier;
                    return output;
                },
                [done](const Outcome<FolderItemOutput>& redacted) {
                    if (redacted.succeeded())
                        done({ redacted.value(), nullptr });
                    else
                        done({ std::nullopt, workError(redacted) });
                },
                QThread::HighPriority);
        },
        QThread::HighPriority);
}

void LiveFolderItemProcessor::redactImage(
    const QImage& image, bool isPDF, const std::optional<QString>& fingerprint, Completion done)
{
    runInBackground(
        m_context.get(), [pipeline = m_setup.imagePipeline, image] { return PictureRecipe::scan(pipeline, image); },
        [this, image, isPDF, fingerprint, done](const Outcome<ImageRegionScan>& found) {
            if (!found.succeeded()) {
                done({ std::nullopt, detectionError(found) });
                return;
            }
            if (!found.value().notChecked.empty()) {
                // Not known to be clean: nothing is written.
                QStringList names;
                for (const SkippedImageCheck& check : found.value().notChecked)
                    names << check.name();
                done(failure(FolderItemError::detectionFailed(
                    names.join(QStringLiteral(" or ")) + QStringLiteral(" could not be checked"))));
                return;
            }
            std::vector<DetectedEntity> regions = found.value().regions;
            for (auto& region : regions)
                region.isEnabled = allows(region.type);
            struct Rendered {
                std::optional<QByteArray> content;
                std::optional<QByteArray> preview;
            };
            runInBackground(
                m_context.get(),
                [image, regions, isPDF, maxDimension = m_setup.thumbnailMaxDimension]() -> Rendered {
                    Rendered rendered;
                    // The plain picture: solid black boxes, nothing framed or stamped.
                    const PictureRecipe recipe = PictureRecipe::plain();
                    const auto painted = recipe.painted(image, regions);
                    if (!painted)
                        return rendered;
                    if (const auto small = ImageDownscaler::thumbnail(*painted, maxDimension))
                        rendered.preview = ImageRedactor::encodePNG(*small);
                    rendered.content
                        = isPDF ? PDFAssembler::pdfData({ recipe.finished(*painted).image }) : recipe.png(*painted);
                    return rendered;
                },
                [this, regions, isPDF, fingerprint, done](const Outcome<Rendered>& outcome) {
                    // Painting or encoding that failed writes nothing.
                    if (!outcome.succeeded() || !outcome.value().content) {
                        done(failure(FolderItemError::renderFailed()));
                        return;
                    }
                    const Rendered& rendered = outcome.value();
                    std::vector<DetectedEntity> redacted;
                    std::copy_if(regions.begin(), regions.end(), std::back_inserter(redacted),
                        [](const DetectedEntity& r) { return r.isEnabled; });
                    FolderItemOutput output;
                    output.data = *rendered.content;
                    output.fileExtension = isPDF ? QStringLiteral("pdf") : QStringLiteral("png");
                    output.isImage = true;
                    output.previewPNG = rendered.preview;
                    output.redactedCount = static_cast<int>(redacted.size());
                    output.counts = entityCounts(redacted);
                    output.sourceFingerprint = fingerprint;
                    output.mode = m_setup.mode;
                    output.tier = m_setup.tier;
                    done({ std::move(output), nullptr });
                },
                QThread::HighPriority);
        },
        QThread::HighPriority);
}

} // namespace veilbrook
