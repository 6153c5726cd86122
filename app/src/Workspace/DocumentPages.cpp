#include "Workspace/DocumentPages.h"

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
    if (m_currentIndex == index)
        return false;
    m_currentIndex = index;
    return true;
}

bool DocumentPages::setGroupID(const QUuid& id)
{
    if (m_groupID == id)
        return false;
    m_groupID = id;
    return true;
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
