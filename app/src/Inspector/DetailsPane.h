#pragma once

#include "VeilbrookKit/OutputMode.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QToolButton;
class QVBoxLayout;

namespace veilbrook {

class BackdropControls;
class FindingsList;
class InspectorSection;
class RedactionStyleControls;
class TypeFilterPopover;
class UserDefaults;
class VideoTrackingNote;
class DetailsPaneModel;

// The details inspector, the window's right-hand column: the findings with
// their switches and, for a picture, the redaction style and the backdrop;
// for text in pseudonymise mode a note on what that mode is not. A view over
// the workspace model: it reads everything from it and changes it only
// through its operations.
class DetailsPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumPaneWidth = 360;
    static constexpr int idealPaneWidth = 440;
    static constexpr int maximumPaneWidth = 520;

    enum class Part { redactedInformation, redactionStyle, background, complianceNote };
    struct Content {
        bool hasImage = false;
        bool isFinalized = false;
        bool hasPages = false;
        OutputMode mode = OutputMode::redact;
    };
    // What the pane shows for a content, top to bottom.
    static std::vector<Part> partsFor(const Content& content);

    DetailsPane(DetailsPaneModel& model, UserDefaults& defaults, QWidget* parent = nullptr);

    // What the pane shows now, top to bottom.
    std::vector<Part> parts() const { return m_parts; }
    InspectorSection* section(Part part) const;
    FindingsList* findingsList() const { return m_findings; }
    // The clip's scan note below the findings; shown only while a clip is loaded.
    VideoTrackingNote* videoTrackingNote() const { return m_videoNote; }
    RedactionStyleControls* styleControls() const { return m_style; }
    BackdropControls* backdropControls() const { return m_backdrop; }
    QToolButton* typeFilterButton() const { return m_filterButton; }
    // The type filter while it is open.
    TypeFilterPopover* typeFilter() const;
    void showTypeFilter();

    QSize sizeHint() const override;

signals:
    // A finding's badge asks for a glossary term.
    void glossaryRequested(const QString& term);

private:
    void refreshParts();
    void refreshFilterButton();

    DetailsPaneModel& m_model;
    std::vector<Part> m_parts;
    InspectorSection* m_info;
    InspectorSection* m_styleSection;
    InspectorSection* m_backgroundSection;
    QWidget* m_complianceNote;
    FindingsList* m_findings;
    VideoTrackingNote* m_videoNote;
    RedactionStyleControls* m_style;
    BackdropControls* m_backdrop;
    QToolButton* m_filterButton;
    QPointer<TypeFilterPopover> m_filter;
};

} // namespace veilbrook
