#pragma once

#include "FolderBatch/FolderBatchRecords.h"
#include "VeilbrookKit/DetectionTier.h"
#include "VeilbrookKit/EntityType.h"
#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "VeilbrookKit/OutputMode.h"
#include "VeilbrookKit/Pseudonymiser.h"
#include "VeilbrookKit/RedactionPipeline.h"
#include "VeilbrookKit/TextRedactor.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace veilbrook {

class DecodedDocument;

// The outcome of one file: its output, or why there is none (a
// FolderItemError, Cancelled when detection was cancelled, or any other
// error, which the runner treats like a failed write).
struct FolderItemResult {
    std::optional<FolderItemOutput> output;
    std::exception_ptr error;
};

// Turns one file of a folder batch into its redacted form. Called on the GUI
// thread; the result arrives there, later, through `done`.
class FolderItemProcessor {
public:
    using Completion = std::function<void(FolderItemResult)>;
    virtual ~FolderItemProcessor() = default;
    virtual void process(const QString& path, Completion done) = 0;
};

// The application's processor: plain and structured text comes back as
// redacted text in its own format, an image as a PNG with every finding
// painted over, a one-page PDF as a one-page PDF of its painted page; styled
// documents and longer PDFs are refused. The detection set-up, mode and tier
// are fixed when it is made; the category policy is asked for every finding.
//
// Reading, decoding, detection and painting run on the thread pool, one at a
// time for a file, so that a batch holds one file in memory; the policy and
// the text replacement run on the GUI thread.
class LiveFolderItemProcessor : public FolderItemProcessor {
public:
    // Longest side of the preview made for images, in pixels.
    static constexpr int defaultThumbnailMaxDimension = 512;
    // Files larger than this are not read (unreadable).
    static constexpr qint64 maxFileBytes = 256LL * 1024 * 1024;

    struct Setup {
        ImageRedactionPipeline imagePipeline;
        std::shared_ptr<const RedactionPipeline> textPipeline;
        OutputMode mode = OutputMode::redact;
        DetectionTier tier = DetectionTier::deterministic;
        // Present in pseudonymise mode.
        std::optional<Pseudonymiser> pseudonymiser;
        // Whether findings of a type are redacted; asked on the GUI thread.
        std::function<bool(const EntityType&)> policyAllows;
        int thumbnailMaxDimension = defaultThumbnailMaxDimension;
    };

    explicit LiveFolderItemProcessor(Setup setup);
    ~LiveFolderItemProcessor() override;

    void process(const QString& path, Completion done) override;

    const Setup& setup() const { return m_setup; }

private:
    struct ReadResult;
    void carryOn(const QString& path, std::shared_ptr<ReadResult> read, const Completion& done);
    void redactText(
        const QString& text, const QString& extension, const std::optional<QString>& fingerprint, Completion done);
    void redactImage(const QImage& image, bool isPDF, const std::optional<QString>& fingerprint, Completion done);
    bool allows(const EntityType& type) const;

    Setup m_setup;
    TextRedactor m_textRedactor;
    // Receives the background work's results; dropped with the processor, so
    // that nothing arrives after it is gone.
    std::unique_ptr<QObject> m_context;
};

} // namespace veilbrook
