#pragma once

#include "Workspace/DocumentPage.h"

#include <QUuid>

#include <utility>
#include <vector>

namespace veilbrook {

// The pages of the document open in the workspace, the page shown, and the
// identifier of the session the document forms. No document is open while
// there are no pages. Announces nothing: the model that owns it says what
// changed.
class DocumentPages {
public:
    const std::vector<DocumentPage>& pages() const { return m_pages; }
    bool isOpen() const { return !m_pages.empty(); }
    int currentIndex() const { return m_currentIndex; }
    const QUuid& groupID() const { return m_groupID; }

    // Whether `index` names a page.
    bool holds(int index) const { return index >= 0 && index < static_cast<int>(m_pages.size()); }
    // Whether showing page `index` would change the page shown.
    bool canGoTo(int index) const { return holds(index) && index != m_currentIndex; }
    // The page shown; none without a document or while no page is shown.
    const DocumentPage* currentPage() const;
    // The page shown is a finished output reopened from the history.
    bool currentIsFinal() const;

    // Replaces the pages; the index shown is left as it is.
    void setPages(std::vector<DocumentPage> pages) { m_pages = std::move(pages); }
    // Whether the index changed.
    bool setCurrentIndex(int index);
    // Shows no page, so that the next page loaded is loaded even when it is
    // the index recorded before.
    void showNoPage() { m_currentIndex = -1; }
    // Whether the identifier changed.
    bool setGroupID(const QUuid& id);
    // Keeps the edits of the page shown; false when no page is shown.
    bool keep(std::vector<DetectedEntity> regions, std::vector<Annotation> annotations);

private:
    std::vector<DocumentPage> m_pages;
    int m_currentIndex = 0;
    QUuid m_groupID = QUuid::createUuid();
};

} // namespace veilbrook
