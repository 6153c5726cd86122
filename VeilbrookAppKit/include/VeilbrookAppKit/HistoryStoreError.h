/*
 * Carries why a history store operation failed, as a kind set at construction for catchers to
 * read.
 */
#pragma once

#include "VeilbrookKit/Error.h"

namespace veilbrook {

class HistoryStoreError : public Error {
public:
    enum class Kind { encryptionUnavailable };

    explicit HistoryStoreError(Kind kind);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace veilbrook
