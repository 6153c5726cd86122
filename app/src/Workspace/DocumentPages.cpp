/*
 * Reads and edits the shown page through one bounds check, so an index of -1, or one that setPages
 * left past the end, counts as no page shown.
 */
#include "Workspace/DocumentPages.h"

#include "Workspace/AssignChanged.h"

#include <utility>

namespace veilbrook {

const DocumentPage* DocumentPages::currentPage() const
{
    return holds(m_currentIndex) ? &m_pages[static_cast<std::size_t>(m_currentIndex)] : nullptr;
}

bool DocumentPages::currentIsFinal() const
{
    const DocumentPage* page = currentPage();
    return page && page->isFinal;
}

bool DocumentPages::setCurrentIndex(int index)
{
    // Stored without a range check; currentPage and keep test it when they use it.
    return assignChanged(m_currentIndex, index);
}

bool DocumentPages::setGroupID(const QUuid& id)
{
    return assignChanged(m_groupID, id);
}

bool DocumentPages::keep(std::vector<DetectedEntity> regions, std::vector<Annotation> annotations)
{
    if (!holds(m_currentIndex))
        return false;
    DocumentPage& page = m_pages[static_cast<std::size_t>(m_currentIndex)];
    page.regions = std::move(regions);
    page.annotations = std::move(annotations);
    return true;
}

} // namespace veilbrook
