/*
 * Pairs one fixed message with whichever kind the caller passes.
 */
#include "VeilbrookAppKit/HistoryStoreError.h"

namespace veilbrook {

HistoryStoreError::HistoryStoreError(Kind kind)
    : Error("The history's encryption key is unavailable.")
    , m_kind(kind)
{
}

} // namespace veilbrook
