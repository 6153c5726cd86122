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

// What detection failed with, as the processor reports it: a cancellation as
// a new cancellation, anything else as a detection failure with its words.
std::exception_ptr detectionError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return std::make_exception_ptr(Cancelled());
    } catch (const std::exception& e) {
        return std::make_exception_ptr(FolderItemError::detectionFailed(QString::fromUtf8(e.what())));
    } catch (...) {
        return std::make_exception_ptr(FolderItemError::detectionFailed(QStringLiteral("unknown error")));
    }
}

// The number of pages of a PDF file; 0 when it does not open.
int pdfPageCount(const QString& path)
{
    const auto pdf = DocumentDecoder::PdfPages::open(path);
    return pdf ? pdf->count() : 0;
}

template <typename T> struct Attempt {
    std::optional<T> value;
    std::exception_ptr error;
};

} // namespace

// The file read once: its fingerprint and its decoded form, both from the
// same bytes.
struct LiveFolderItemProcessor::ReadResult {
    std::optional<QString> fingerprint;
    std::optional<DecodedDocument> decoded;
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
                result->fingerprint = sha256Hex(bytes);
                try {
                    result->decoded = DocumentDecoder::decode(bytes, path);
                } catch (...) {
                    result->decoded.reset();
                }
                return result;
            },
            [this, path, done](const std::shared_ptr<ReadResult>& result) { carryOn(path, result, done); },
            QThread::HighPriority);
    };
    if (lowered != QLatin1String("pdf")) {
        read();
        return;
    }
    runInBackground(
        m_context.get(), [path] { return pdfPageCount(path); },
        [read, done](int pages) {
            if (pages == 0)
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
    using Findings = Attempt<std::vector<DetectedEntity>>;
    runInBackground(
        m_context.get(),
        [pipeline = m_setup.textPipeline, text]() -> Findings {
            try {
                return { pipeline->detect(text), nullptr };
            } catch (...) {
                return { std::nullopt, std::current_exception() };
            }
        },
        [this, text, extension, fingerprint, done](const Findings& found) {
            if (!found.value) {
                done({ std::nullopt, detectionError(found.error) });
                return;
            }
            // The rule typed text follows: a finding is switched on exactly
            // when the user's categories let its type be redacted, whatever
            // its disposition.
            std::vector<DetectedEntity> findings = *found.value;
            for (auto& finding : findings)
                finding.isEnabled = allows(finding.type);
            using Redacted = Attempt<FolderItemOutput>;
            runInBackground(
                m_context.get(),
                [redactor = m_textRedactor, mode = m_setup.mode, pseudonymiser = m_setup.pseudonymiser,
                    tier = m_setup.tier, text, extension, fingerprint, findings = std::move(findings)]() -> Redacted {
                    try {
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
                        return { std::move(output), nullptr };
                    } catch (...) {
                        return { std::nullopt, std::current_exception() };
                    }
                },
                [done](const Redacted& redacted) {
                    done({ redacted.value, redacted.error });
                },
                QThread::HighPriority);
        },
        QThread::HighPriority);
}

void LiveFolderItemProcessor::redactImage(
    const QImage& image, bool isPDF, const std::optional<QString>& fingerprint, Completion done)
{
    using Regions = Attempt<std::vector<DetectedEntity>>;
    runInBackground(
        m_context.get(),
        [pipeline = m_setup.imagePipeline, image]() -> Regions {
            try {
                ImageRegionScan scan = PictureRecipe::scan(pipeline, image);
                if (!scan.notChecked.empty()) {
                    // Not known to be clean: nothing is written.
                    QStringList names;
                    for (const SkippedImageCheck& check : scan.notChecked)
                        names << check.name();
                    throw FolderItemError::detectionFailed(
                        names.join(QStringLiteral(" or ")) + QStringLiteral(" could not be checked"));
                }
                return { std::move(scan.regions), nullptr };
            } catch (const FolderItemError&) {
                return { std::nullopt, std::current_exception() };
            } catch (...) {
                return { std::nullopt, detectionError(std::current_exception()) };
            }
        },
        [this, image, isPDF, fingerprint, done](const Regions& found) {
            if (!found.value) {
                done({ std::nullopt, found.error });
                return;
            }
            std::vector<DetectedEntity> regions = *found.value;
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
                    try {
                        // The plain picture: solid black boxes, nothing framed or stamped.
                        const PictureRecipe recipe = PictureRecipe::plain();
                        const auto painted = recipe.painted(image, regions);
                        if (!painted)
                            return rendered;
                        if (const auto small = ImageDownscaler::thumbnail(*painted, maxDimension))
                            rendered.preview = ImageRedactor::encodePNG(*small);
                        rendered.content
                            = isPDF ? PDFAssembler::pdfData({ recipe.finished(*painted).image }) : recipe.png(*painted);
                    } catch (...) {
                        rendered.content.reset();
                    }
                    return rendered;
                },
                [this, regions, isPDF, fingerprint, done](const Rendered& rendered) {
                    if (!rendered.content) {
                        done(failure(FolderItemError::renderFailed()));
                        return;
                    }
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
