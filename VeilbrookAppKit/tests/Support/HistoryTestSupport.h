#pragma once

// Shared fixture of the history tests: private data and cache folders, a
// fixed history key, and helpers to read the sealed file from outside the store.

#include "VeilbrookAppKit/HistoryCipher.h"
#include "VeilbrookAppKit/HistorySession.h"
#include "VeilbrookAppKit/HistoryStore.h"
#include "VeilbrookKit/SecretKeyStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <ostream>

// Readable failure messages for texts and lists of texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace veilbrook::test {

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<HistoryStore> makeStore();
    std::unique_ptr<HistoryStore> makeStoreWithoutKey();

    QString dataDir() const; // <XDG_DATA_HOME>/VeilBrook
    QString historyFile() const; // dataDir()/history.json
    QString videosDir() const; // dataDir()/videos
    QString scratchDir() const; // <XDG_CACHE_HOME>/VeilBrook/DecryptedVideoScratch

    // The decrypted JSON array of history.json.
    nlohmann::json readStoredArray() const;
    // Seals `json` under the fixture's key into history.json.
    void writeStoredJson(const QByteArray& json) const;

    QString writeFile(const QString& path, const QByteArray& bytes) const;
    static QByteArray readAll(const QString& path);
    static QStringList entries(const QString& dir);

    QByteArray m_key;
    QTemporaryDir m_root;
    QByteArray m_oldData, m_oldCache;
};

// A small opaque image of one colour.
QImage solidImage(int width, int height, QColor colour);

HistorySession textSession(const QString& text, const QDateTime& date = QDateTime::currentDateTimeUtc());
HistorySession imageSession(const QDateTime& date = QDateTime::currentDateTimeUtc());
HistorySession videoSession(const QString& filename, const QDateTime& date = QDateTime::currentDateTimeUtc());
HistorySession documentSession(int pages, const QDateTime& date = QDateTime::currentDateTimeUtc());

} // namespace veilbrook::test
