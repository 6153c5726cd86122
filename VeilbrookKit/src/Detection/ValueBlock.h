#pragma once

// Private to the detection library: the values of a detector's findings
// copied into one allocation.

#include <QString>

#include <algorithm>

namespace veilbrook {

// Copies of parts of a text held in one block, each ended with a NUL as a
// string's data is, and each a string of its own over its part of the block,
// sharing the block as copies of one string share theirs: one allocation
// instead of one a value. Changing a value copies it first, as it would a
// shared string; the block goes with the last of them.
class ValueBlock {
public:
    // Room for values of `units` units in all, `values` of them.
    ValueBlock(qsizetype units, qsizetype values)
        : m_block(units + values, Qt::Uninitialized)
        , m_at(m_block.data_ptr().data())
        , m_end(m_at + m_block.size())
    {
    }

    // A copy of the `length` units at `from`; the block must have room left for it.
    QString copy(const char16_t* from, qsizetype length)
    {
        Q_ASSERT(length >= 0 && length < m_end - m_at);
        std::copy_n(from, length, m_at);
        m_at[length] = 0;
        QString::DataPointer& shared = m_block.data_ptr();
        shared.d_ptr()->ref();
        QString value(QString::DataPointer(shared.d_ptr(), m_at, length));
        m_at += length + 1;
        return value;
    }

private:
    QString m_block;
    char16_t* m_at;
    char16_t* m_end;
};

} // namespace veilbrook
