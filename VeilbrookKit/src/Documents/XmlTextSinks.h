#pragma once

#include "VeilbrookKit/StyledDocument.h"
#include "VeilbrookKit/StyledText.h"

#include <QHash>
#include <QScopeGuard>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace veilbrook {

// While a markup document is walked: the styled text being built and, for
// each style, where its characters go back into the markup. A style is the
// index of its sink; separators (breaks, tabs) carry no sink.
class XmlTextSinks {
public:
    using Sink = std::function<void(const QString&)>;

    void text(const QString& characters, Sink sink)
    {
        add(characters, [sink = std::move(sink)](const QString& t) {
            sink(t);
            return t;
        });
    }
    void separator(const QString& characters)
    {
        if (characters.isEmpty())
            return;
        m_text.append(characters, -1);
        m_stretches.push_back({ -1, characters });
        if (!m_inValue && !m_wordsBreak && !m_words.isEmpty())
            m_words += characters;
    }
    // A blank line before the next part, unless nothing came yet.
    void partBreak()
    {
        if (m_text.length() > 0) {
            m_text.append(QStringLiteral("\n\n"), -1);
            m_stretches.push_back({ -1, QStringLiteral("\n\n") });
        }
        if (!m_inValue && !m_words.isEmpty())
            m_wordsBreak = true;
    }

    // A value of its own (an attribute, a property), after a blank line.
    // One written without spaces (an id, a bookmark, a link's path) is also
    // read in a spelled-out form, "marcus-delgado" or "MarcusDelgado" as
    // "Marcus Delgado", so that a name made into a slug is still found; when
    // only that form has something redacted, the value is written from it.
    //
    // A value met again (a font named on every run) is read once and
    // written back to every place that holds it.
    void value(const QString& characters, Sink sink)
    {
        if (characters.trimmed().isEmpty())
            return;
        // A value is read for what it may give away, never shown as words.
        m_inValue = true;
        const auto wordsAgain = qScopeGuard([this] { m_inValue = false; });
        if (const auto seen = m_values.constFind(characters); seen != m_values.constEnd()) {
            (*seen)->push_back(std::move(sink));
            return;
        }
        auto places = std::make_shared<std::vector<Sink>>();
        places->push_back(std::move(sink));
        m_values.insert(characters, places);
        sink = [places](const QString& t) {
            for (const Sink& place : *places)
                place(t);
        };
        partBreak();
        const SpelledOut shown = spelledOut(characters);
        if (shown.text == characters) {
            text(characters, std::move(sink));
            return;
        }
        auto redacted = std::make_shared<QString>();
        // The spelled-out form is read, never shown: what is written (and
        // shown as the document's text) is the one value it decides on.
        add(
            characters,
            [redacted](const QString& t) {
                *redacted = t;
                return QString();
            },
            false);
        m_text.append(QStringLiteral("\n\n"), -1);
        add(shown.text, [redacted, characters, shown, sink = std::move(sink)](const QString& t) {
            QString written;
            if (t == shown.text && *redacted == characters)
                written = characters;
            else if (*redacted != characters)
                written = withoutBrackets(*redacted);
            else
                written = withoutBrackets(shown.aligned ? mergedBack(characters, shown.text, t) : t);
            sink(written);
            return written;
        });
    }

    struct SpelledOut {
        QString text;
        bool aligned = true; // character for character with the value
    };

    // `value` with no spaces but with separators (- _ . +) or words joined
    // in capitals: separators as spaces, a space between joined words, and
    // the first letter of each word in capitals. Anything else as it is.
    static SpelledOut spelledOut(const QString& value)
    {
        constexpr qsizetype longest = 512;
        if (value.size() > longest)
            return { value };
        SpelledOut out { value };
        bool wordStart = true;
        bool separated = false;
        for (qsizetype i = 0; i < out.text.size(); ++i) {
            QChar& c = out.text[i];
            if (c.isSpace())
                return { value };
            if (c == u'-' || c == u'_' || c == u'.' || c == u'+') {
                c = u' ';
                wordStart = true;
                separated = true;
                continue;
            }
            if (wordStart && c.isLower())
                c = c.toUpper();
            wordStart = !c.isLetterOrNumber();
        }
        // "MarcusDelgado": a space where a capital follows a small letter.
        for (qsizetype i = out.text.size() - 1; i > 0; --i) {
            if (out.text[i].isUpper() && out.text[i - 1].isLower()) {
                out.text.insert(i, u' ');
                out.aligned = false;
                separated = true;
            }
        }
        return separated ? out : SpelledOut { value };
    }

    // A name made of words without spaces keeps that form when a token
    // replaces part of it: "[NAME_1]" is written "NAME_1".
    static QString withoutBrackets(QString value)
    {
        value.remove(u'[');
        value.remove(u']');
        value.replace(u' ', u'-');
        return value;
    }

    // `original` with the stretch that redaction changed in `shown` (its
    // spelled-out form, of the same length) taken from `redacted`.
    static QString mergedBack(const QString& original, const QString& shown, const QString& redacted)
    {
        qsizetype prefix = 0;
        while (prefix < shown.size() && prefix < redacted.size() && shown[prefix] == redacted[prefix])
            ++prefix;
        qsizetype suffix = 0;
        while (suffix < shown.size() - prefix && suffix < redacted.size() - prefix
            && shown[shown.size() - 1 - suffix] == redacted[redacted.size() - 1 - suffix])
            ++suffix;
        return original.left(prefix) + redacted.mid(prefix, redacted.size() - prefix - suffix) + original.right(suffix);
    }

    const StyledText& styledText() const { return m_text; }

    // The document's words as a reader sees them: the text of its body and
    // of the other places people write in (headers, notes, comments), each
    // place after a blank line, without the values read only to find what
    // they may give away (attributes, names of styles, link targets).
    QString words() const { return m_words.trimmed(); }

    // Writes the runs of `redacted` back: each sink gets the characters of
    // all runs of its style, in order.
    void writeBack(const StyledText& redacted) const
    {
        std::vector<QString> texts(m_sinks.size());
        for (const StyledRun& run : redacted.runs())
            if (run.style >= 0 && static_cast<std::size_t>(run.style) < texts.size())
                texts[static_cast<std::size_t>(run.style)] += run.text;
        m_written.assign(m_sinks.size(), QString());
        for (std::size_t i = 0; i < m_sinks.size(); ++i)
            m_written[i] = m_sinks[i](texts[i]);
    }

    // After writeBack: the text as it was written, the values as their
    // sinks wrote them and without the forms read only to find identifiers.
    QString writtenText() const
    {
        QString out;
        for (const Stretch& stretch : m_stretches) {
            if (stretch.sink < 0)
                out += stretch.separator;
            else if (static_cast<std::size_t>(stretch.sink) < m_written.size())
                out += m_written[static_cast<std::size_t>(stretch.sink)];
        }
        return out;
    }

private:
    // A sink that also answers what it wrote.
    using WritingSink = std::function<QString(const QString&)>;
    // A part of the text in order: a sink's characters, or a separator.
    struct Stretch {
        int sink;
        QString separator;
    };

    void add(const QString& characters, WritingSink sink, bool shown = true)
    {
        // What is read is what is detected: past these the run ends with its
        // reason instead of growing without bound.
        if (m_text.length() + characters.size() > StyledDocument::maxTextLength
            || m_sinks.size() >= StyledDocument::maxTextRuns)
            throw StyledDocumentError("the document holds more text than can be redacted in one run");
        const int index = static_cast<int>(m_sinks.size());
        m_text.append(characters, index);
        if (!m_inValue && !characters.isEmpty()) {
            if (m_wordsBreak)
                m_words += QStringLiteral("\n\n");
            m_wordsBreak = false;
            m_words += characters;
        }
        m_sinks.push_back(std::move(sink));
        if (shown)
            m_stretches.push_back({ index, {} });
    }

    StyledText m_text;
    std::vector<WritingSink> m_sinks;
    std::vector<Stretch> m_stretches;
    mutable std::vector<QString> m_written;
    QHash<QString, std::shared_ptr<std::vector<Sink>>> m_values;
    QString m_words;
    bool m_wordsBreak = false;
    bool m_inValue = false;
};

} // namespace veilbrook
