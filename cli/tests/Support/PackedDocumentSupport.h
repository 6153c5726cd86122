#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace veilbrook::testing {

// What a program run in a test printed and how it ended.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs `program` to its end (three minutes at most), feeding it `input`.
ToolRun runTool(const QString& program, const QStringList& args, const QString& workingDirectory = {},
    const QByteArray& input = {}, const QProcessEnvironment& env = {});

// Documents made, unpacked, edited, packed again and redacted by the tool in
// a folder of the test's own.
class PackedDocumentFixture : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    void write(const QString& name, const QByteArray& data) const;
    QByteArray read(const QString& name) const;

    // `--doc input output` with the tool, its settings in the test's folder.
    ToolRun tool(const QString& input, const QString& output) const;
    // The same, which must succeed.
    void redact(const QString& input, const QString& output) const;

    // Every entry name and every byte of a zip container, unpacked.
    QByteArray zipContents(const QString& name) const;
    // A pandoc document unpacked, so that parts can be added before packing again.
    QString unpackedPandoc(const QString& markdown, const QString& ext) const;
    // Zips `folder` into `name`, the entries `first` first and stored.
    void pack(const QString& folder, const QString& name, const QStringList& first = {}) const;
    // Inserts `insert` into `file` just before `before`.
    static void edit(const QString& file, const QByteArray& before, const QByteArray& insert);

    QTemporaryDir dir;
};

} // namespace veilbrook::testing
