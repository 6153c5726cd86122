/*
 * Keeps a copy in memory of the tool's logged runs and logging switch, and signals a change only
 * when a value really differs. refresh() asks for the folder, applies retention, then loads, sorts
 * and publishes; setLogging() writes to disk before it publishes.
 */
#include "CommandLine/CLIHistoryStore.h"

#include "VeilbrookPlatform/AtomicFile.h"
#include "VeilbrookPlatform/ThreadAffinity.h"

#include <algorithm>

namespace veilbrook {

CLIHistoryStore::CLIHistoryStore(QObject* parent)
    : CLIHistoryStore(&CLIUsageLog::containerForApp, &QDateTime::currentDateTimeUtc, parent)
{
}

CLIHistoryStore::CLIHistoryStore(ContainerProvider container, Clock clock, QObject* parent)
    : QObject(parent)
    , m_container(std::move(container))
    , m_clock(std::move(clock))
{
}

void CLIHistoryStore::refresh(int retentionDays)
{
    assertOwnThread(this);
    // Asked anew on each call, so a folder that appears or vanishes is noticed. Without one, both
    // properties fall back to empty and off.
    const auto folder = m_container();
    if (!folder) {
        setRecords({});
        setLoggingEnabledValue(false);
        return;
    }
    try {
        CLIUsageLog::applyRetention(retentionDays, m_clock(), *folder);
    } catch (const Error&) {
        // The list shows whatever can still be read.
    }
    auto records = CLIUsageLog::loadRecords(*folder);
    // Runs with equal timestamps keep the order in which they were loaded.
    std::stable_sort(records.begin(), records.end(),
        [](const CLIUsageRecord& a, const CLIUsageRecord& b) { return a.timestamp > b.timestamp; });
    setRecords(std::move(records));
    const auto config = CLIUsageLog::loadConfig(*folder);
    // A missing config counts as logging off.
    setLoggingEnabledValue(config && config->loggingEnabled);
}

void CLIHistoryStore::setLogging(bool enabled)
{
    assertOwnThread(this);
    const auto folder = m_container();
    if (!folder)
        return;
    try {
        CLIUsageLog::writeConfig({ enabled }, *folder);
        // Reached only if the write did not throw.
        setLoggingEnabledValue(enabled);
    } catch (const Error&) {
        const auto config = CLIUsageLog::loadConfig(*folder);
        setLoggingEnabledValue(config && config->loggingEnabled);
    }
}

void CLIHistoryStore::setRecords(std::vector<CLIUsageRecord> records)
{
    assertOwnThread(this);
    if (records == m_records)
        return;
    m_records = std::move(records);
    emit recordsChanged();
}

void CLIHistoryStore::setLoggingEnabledValue(bool value)
{
    if (value == m_loggingEnabled)
        return;
    m_loggingEnabled = value;
    emit loggingEnabledChanged();
}

} // namespace veilbrook
