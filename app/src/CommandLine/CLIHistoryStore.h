#pragma once

#include "VeilbrookKit/CLIUsageLog.h"

#include <QObject>

#include <functional>
#include <vector>

namespace veilbrook {

// The application's view of the command-line tool's usage log: the runs,
// newest first, and the logging switch. Reads nothing until refreshed.
// GUI thread only.
class CLIHistoryStore : public QObject {
    Q_OBJECT
public:
    using ContainerProvider = std::function<std::optional<QString>()>;
    using Clock = std::function<QDateTime()>;

    explicit CLIHistoryStore(QObject* parent = nullptr);
    CLIHistoryStore(ContainerProvider container, Clock clock, QObject* parent = nullptr);

    const std::vector<CLIUsageRecord>& records() const { return m_records; }
    bool loggingEnabled() const { return m_loggingEnabled; }
    bool isAvailable() const { return m_container().has_value(); }
    // The shared folder of the log, asked afresh; nothing when unavailable.
    std::optional<QString> container() const { return m_container(); }

    // Applies retention (days below 1 read as 3), then reloads both properties.
    void refresh(int retentionDays);
    // Writes the switch; on failure springs back to what the file says.
    void setLogging(bool enabled);
    // After the log was cleared by the command-line tab.
    void setRecords(std::vector<CLIUsageRecord> records);

signals:
    void recordsChanged();
    void loggingEnabledChanged();

private:
    void setLoggingEnabledValue(bool value);

    ContainerProvider m_container;
    Clock m_clock;
    std::vector<CLIUsageRecord> m_records;
    bool m_loggingEnabled = false;
};

} // namespace veilbrook
