#pragma once

#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/OutputMode.h"
#include "VeilbrookKit/Pseudonymiser.h"
#include "VeilbrookKit/RedactionResult.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace veilbrook {

class RedactionPipeline;

// The redacted text with where its tokens stand (UTF-16 offsets, in order)
// and the token that replaced each replaced finding: what the text output shows.
struct TextRedaction {
    QString text;
    std::vector<TextRange> tokenRanges;
    QHash<QUuid, QString> tokens;
};

// What a text detection hands back from its worker thread: the findings
// switched by the categories, and their redaction, made under the mode,
// categories and key the run started with.
struct TextDetection {
    std::vector<DetectedEntity> findings;
    OutputMode mode = OutputMode::redact;
    QString disabledCategories;
    // The key of the pseudonyms; nothing outside pseudonymise mode.
    std::optional<QByteArray> pseudonymKey;
    // Nothing when the output was withheld (the keys had not arrived).
    std::optional<TextRedaction> redaction;
};

// The text road of the workspace: the input typed or pasted, the findings of
// the text last detected with their switches, and its redacted output; with
// the work that detects and redacts a text on any thread.
//
// Its state announces nothing: each setter tells whether it changed, and the
// model that owns the road announces it. The output is tied to the findings
// it was made of: a redaction under way off the GUI thread applies only while
// neither the findings nor the output were set since it began.
class TextRoad {
public:
    // --- Work, on any thread -------------------------------------------------
    // Switches each finding on or off by the categories stored in `disabled`.
    static void switchByPolicy(std::vector<DetectedEntity>& findings, const QString& disabled);
    static TextRedaction redact(const QString& text, const std::vector<DetectedEntity>& findings, OutputMode mode,
        const Pseudonymiser* pseudonymiser);
    // Detects `text`, switches its findings by `disabled` and, unless
    // `withheld`, redacts them under `mode` with `pseudonymiser`. Throws what
    // the pipeline throws.
    static TextDetection detect(const RedactionPipeline& pipeline, const QString& text, OutputMode mode, bool withheld,
        const Pseudonymiser* pseudonymiser, const QString& disabled);
    // Whether a detection's redaction still holds: made under `mode`,
    // `disabled` and the key of `current` (when it used one), and withheld
    // exactly when output is withheld now.
    static bool madeUnder(const TextDetection& detection, OutputMode mode, const QString& disabled, bool withheld,
        const Pseudonymiser* current);

    // --- State ----------------------------------------------------------------
    const QString& input() const { return m_input; }
    const std::vector<DetectedEntity>& findings() const { return m_findings; }
    const QString& redacted() const { return m_redacted; }
    const QHash<QUuid, QString>& tokens() const { return m_tokens; }
    const std::vector<TextRange>& tokenRanges() const { return m_tokenRanges; }
    // The text the findings were found in (and that is redacted).
    const QString& processedInput() const { return m_processedInput; }

    bool setInput(const QString& text);
    // New findings make a redaction under way stale.
    void setFindings(std::vector<DetectedEntity> findings);
    // Whatever sets the output last is the output: before it is set, a
    // redaction still under way is dropped. Whether one was.
    bool dropPendingRedaction();
    bool setRedacted(const QString& text);
    bool setTokenRanges(std::vector<TextRange> tokenRanges);
    bool setTokens(const QHash<QUuid, QString>& tokens);
    bool setProcessedInput(const QString& text);

    // A redaction off the GUI thread begins; the output is withheld until it
    // is in. Gives the mark to check it against when it arrives.
    quint64 beginPendingRedaction();
    bool redactionPending() const { return m_redactionPending; }
    // Whether the redaction begun with `mark` still applies.
    bool stillAwaits(quint64 mark) const { return mark == m_generation && m_redactionPending; }

    // Whether the output may be offered: there is one, none is under way,
    // and it is of the input shown (or `final`: restored as it was saved).
    bool offersOutput(bool final) const;

    // Redactions made on the GUI thread (after an edit of the findings, or of
    // a detection whose mode or categories changed while it ran).
    int ownThreadRedactions() const { return m_ownThreadRedactions; }
    void countOwnThreadRedaction() { ++m_ownThreadRedactions; }

private:
    QString m_input;
    std::vector<DetectedEntity> m_findings;
    QString m_redacted;
    QHash<QUuid, QString> m_tokens;
    std::vector<TextRange> m_tokenRanges;
    QString m_processedInput;
    int m_ownThreadRedactions = 0;
    bool m_redactionPending = false;
    quint64 m_generation = 0;
};

} // namespace veilbrook
