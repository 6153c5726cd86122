#pragma once

#include <QString>

#include <vector>

namespace veilbrook {

// One stretch of a styled text whose characters share one set of attributes.
// `style` names those attributes; readers of a document format also use it
// to know where in the file the run's characters are written back. A
// negative style marks characters that have no place of their own in the
// file (paragraph breaks, tabs) and are not written back.
struct StyledRun {
    QString text;
    int style = -1;

    friend bool operator==(const StyledRun&, const StyledRun&) = default;
};

// A small styled text: its characters are the runs' texts in order. Empty
// runs are kept, so that a run emptied by a replacement still writes back.
class StyledText {
public:
    StyledText() = default;
    explicit StyledText(std::vector<StyledRun> runs);

    void append(const QString& text, int style);

    // The plain characters.
    QString string() const;
    // Length in UTF-16 code units.
    qsizetype length() const { return m_length; }
    // The style in force at a UTF-16 position (precondition: 0 <= position < length()).
    int attributesAt(qsizetype position) const;
    // Replaces `length` code units from `location` with `text` carrying `style`.
    // Positions outside the text are clamped.
    void replace(qsizetype location, qsizetype length, const QString& text, int style);

    // One replacement of many made in a single pass.
    struct Edit {
        qsizetype location = 0;
        qsizetype length = 0;
        QString text;
    };
    // Makes every edit at once, in time linear in the text and the edits:
    // each edit's code units are removed from every run they touch and its
    // text goes into the run holding its location, in that run's style.
    // Edits come in order of location and do not overlap; each lies inside
    // the text (an edit of no length may stand at its end), and edits of no
    // length at one location are written in the order given.
    void replaceEach(const std::vector<Edit>& edits);

    const std::vector<StyledRun>& runs() const { return m_runs; }

    friend bool operator==(const StyledText& a, const StyledText& b) { return a.m_runs == b.m_runs; }

private:
    std::vector<StyledRun> m_runs;
    qsizetype m_length = 0;
};

} // namespace veilbrook
