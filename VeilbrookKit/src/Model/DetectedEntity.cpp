/*
 * Builds detected entities, gives each a random version 4 UUID, and turns a text finding's locus
 * into offsets. make draws the id from newId and hands everything on to the constructor. The
 * random bits come from one generator per thread, so threads making findings at once share no
 * state and need no lock.
 */
#include "VeilbrookKit/DetectedEntity.h"

#include "VeilbrookKit/GraphemeIndex.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

namespace veilbrook {

// Without an explicit isEnabled the disposition decides: a redact finding starts enabled, a flag
// finding starts disabled.
DetectedEntity::DetectedEntity(QUuid id, EntityType type, QString value, double confidence, DetectionSource source,
    Locus locus, std::optional<QString> tokenLabel, Disposition disposition, std::optional<bool> isEnabled)
    : id(id)
    , type(std::move(type))
    , value(std::move(value))
    , confidence(confidence)
    , source(source)
    , locus(std::move(locus))
    , tokenLabel(std::move(tokenLabel))
    , disposition(disposition)
    , isEnabled(isEnabled.value_or(disposition == Disposition::redact))
{
}

namespace {

// xoshiro256**: a few instructions for 64 random bits, with a period far
// beyond any count of findings; each thread seeds its own from the system.
class IdBits {
public:
    IdBits()
    {
        QRandomGenerator::system()->fillRange(m_state.data(), m_state.size());
        if (std::all_of(m_state.begin(), m_state.end(), [](quint64 word) { return word == 0; }))
            m_state[0] = 1; // the one state the generator cannot leave
    }

    // The result is taken from the old m_state[1], and t must be saved before the xors below
    // change that word.
    quint64 next()
    {
        const quint64 result = rotate(m_state[1] * 5, 7) * 9;
        const quint64 t = m_state[1] << 17;
        m_state[2] ^= m_state[0];
        m_state[3] ^= m_state[1];
        m_state[1] ^= m_state[2];
        m_state[0] ^= m_state[3];
        m_state[2] ^= t;
        m_state[3] = rotate(m_state[3], 45);
        return result;
    }

private:
    // Valid for k from 1 to 63 only, since a shift by 64 would be undefined; the callers use 7 and
    // 45.
    static quint64 rotate(quint64 x, int k) { return (x << k) | (x >> (64 - k)); }

    std::array<quint64, 4> m_state {};
};

} // namespace

QUuid DetectedEntity::newId()
{
    static_assert(sizeof(QUuid) == 16 && std::is_trivially_copyable_v<QUuid>);
    thread_local IdBits bits;
    const std::array<quint64, 2> words { bits.next(), bits.next() };
    // Random fields, with the version (4) and the RFC 4122 variant set.
    QUuid id;
    std::memcpy(static_cast<void*>(&id), words.data(), sizeof id); // trivially copyable, as asserted
    // The top four bits become the version: 0xABCD turns into 0x4BCD.
    id.data3 = static_cast<ushort>((id.data3 & 0x0FFF) | 0x4000);
    id.data4[0] = static_cast<uchar>((id.data4[0] & 0x3F) | 0x80);
    return id;
}

DetectedEntity DetectedEntity::make(
    EntityType type, QString value, double confidence, DetectionSource source, Locus locus, Disposition disposition)
{
    return DetectedEntity(
        newId(), std::move(type), std::move(value), confidence, source, std::move(locus), std::nullopt, disposition);
}

// Indexes the whole text on each call; for many findings in one text, share one GraphemeIndex as
// entityReports does.
std::optional<TextOffsets> DetectedEntity::offsets(const QString& text) const
{
    if (!locus.isText())
        return std::nullopt;
    return GraphemeIndex(text).offsets(locus.range());
}

} // namespace veilbrook
