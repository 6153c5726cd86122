#pragma once

#include "VeilbrookAppKit/ComplianceGlossary.h"
#include "VeilbrookKit/EntityType.h"

#include <QFrame>

#include <vector>

class QComboBox;
class QLabel;

namespace veilbrook {

// Why a type of identifier must be removed, under the scheme picked (the
// picker shows only when there are two schemes or more), with its reference,
// "Open in glossary" and the disclaimer. A pop-up: a click outside it or
// Escape closes it. When the glossary cannot be read it says so.
class GlossaryPopover : public QFrame {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 340;

    explicit GlossaryPopover(const EntityType& type, QWidget* parent = nullptr);
    // Over the given glossary (nothing: `failure` is shown) and schemes.
    GlossaryPopover(const EntityType& type, const ComplianceGlossary* glossary, const QString& failure,
        std::vector<ComplianceScheme> schemes, QWidget* parent = nullptr);

    ComplianceScheme scheme() const { return m_scheme; }
    void setScheme(ComplianceScheme scheme);
    // The scheme picker, when there is one.
    QComboBox* schemePicker() const { return m_picker; }

signals:
    // "Open in glossary": the term of the type ("id-" and its identifier).
    void glossaryRequested(const QString& term);

private:
    void refresh();

    EntityType m_type;
    const ComplianceGlossary* m_glossary;
    QString m_failure;
    std::vector<ComplianceScheme> m_schemes;
    ComplianceScheme m_scheme = ComplianceScheme::hipaa;
    QComboBox* m_picker = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_rationale = nullptr;
    QLabel* m_reference = nullptr;
};

} // namespace veilbrook
