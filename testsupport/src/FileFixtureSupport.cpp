/*
 * Reads and writes whole fixture files; a failed open for writing ends only the helper, so the
 * calling test goes on.
 */
#include "VeilbrookTestSupport/FileFixtureSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace veilbrook::test {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFileBytes(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

} // namespace veilbrook::test
