#pragma once

#include "VeilbrookKit/StyledText.h"

#include <QString>

#include <functional>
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
        m_text.append(characters, static_cast<int>(m_sinks.size()));
        m_sinks.push_back(std::move(sink));
    }
    void separator(const QString& characters)
    {
        if (!characters.isEmpty())
            m_text.append(characters, -1);
    }
    // A blank line before the next part, unless nothing came yet.
    void partBreak()
    {
        if (m_text.length() > 0)
            separator(QStringLiteral("\n\n"));
    }

    const StyledText& styledText() const { return m_text; }

    // Writes the runs of `redacted` back: each sink gets the characters of
    // all runs of its style, in order.
    void writeBack(const StyledText& redacted) const
    {
        std::vector<QString> texts(m_sinks.size());
        for (const StyledRun& run : redacted.runs())
            if (run.style >= 0 && static_cast<std::size_t>(run.style) < texts.size())
                texts[static_cast<std::size_t>(run.style)] += run.text;
        for (std::size_t i = 0; i < m_sinks.size(); ++i)
            m_sinks[i](texts[i]);
    }

private:
    StyledText m_text;
    std::vector<Sink> m_sinks;
};

} // namespace veilbrook
