#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QListWidget;
class QStackedWidget;
class QVBoxLayout;

namespace veilbrook {

class ComplianceGlossary;

// The glossary window: the concepts and the identifier terms in a list, the
// selected term's explanation beside it. Read-only; "Done" closes it. When
// the glossary cannot be read, the window says so instead of listing terms.
class GlossaryView : public QDialog {
    Q_OBJECT
public:
    static constexpr int windowWidth = 720;
    static constexpr int windowHeight = 560;

    // Opens at `initialTerm` (a term key such as "pii" or "id-email"); a key
    // that names no term selects nothing and shows "Select a term".
    explicit GlossaryView(const QString& initialTerm, QWidget* parent = nullptr);
    // The same over a given glossary, or over a reading failure's sentence.
    GlossaryView(const ComplianceGlossary* glossary, const QString& failure, const QString& initialTerm,
        QWidget* parent = nullptr);

    // The key of the term shown, after resolving the requested one; nothing
    // without a selection.
    const std::optional<QString>& selection() const { return m_selection; }
    void setSelection(const std::optional<QString>& key);

private:
    void buildList();
    void showDetail();

    const ComplianceGlossary* m_glossary;
    QString m_failure;
    std::optional<QString> m_selection;
    QListWidget* m_list = nullptr;
    QStackedWidget* m_detail = nullptr;
    QLabel* m_placeholder = nullptr;
    QWidget* m_termPage = nullptr;
    QVBoxLayout* m_termLayout = nullptr;
    bool m_syncing = false;
};

} // namespace veilbrook
