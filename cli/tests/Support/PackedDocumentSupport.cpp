/*
 * Runs outside programs for the document tests and builds, unpacks and repacks the files they work
 * on, below one temporary folder per fixture. The calls to the tool, pandoc, zip and unzip go
 * through runTool, which hands back exit code and output for the caller to check. A usual path is
 * unpackedPandoc, then edit on the unpacked parts, pack, redact, and zipContents to search the
 * result.
 */
#include "Support/PackedDocumentSupport.h"

#include "VeilbrookTestSupport/FileFixtureSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace veilbrook::testing {

ToolRun runTool(const QString& program, const QStringList& args, const QString& workingDirectory,
    const QByteArray& input, const QProcessEnvironment& env)
{
    QProcess p;
    // An empty environment leaves the child with the one inherited from the test process.
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    if (!workingDirectory.isEmpty())
        p.setWorkingDirectory(workingDirectory);
    p.start(program, args);
    p.write(input);
    // Signals end of input; a program that reads standard input to its end would otherwise wait
    // until the time-out.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(180000)) << program.toStdString();
    // A crashed program has no meaningful exit code, so it reports -1 and fails checks for 0.
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
        p.readAllStandardError() };
}

void PackedDocumentFixture::write(const QString& name, const QByteArray& data) const
{
    QDir().mkpath(QFileInfo(path(name)).path());
    veilbrook::test::writeFileBytes(path(name), data);
}

QByteArray PackedDocumentFixture::read(const QString& name) const
{
    return veilbrook::test::fileBytes(path(name));
}

ToolRun PackedDocumentFixture::tool(const QString& input, const QString& output) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", path("data"));
    env.insert("XDG_CONFIG_HOME", path("config"));
    return runTool(QStringLiteral(VEILBROOK_CLI_PATH), { "--doc", path(input), path(output) }, {}, {}, env);
}

void PackedDocumentFixture::redact(const QString& input, const QString& output) const
{
    const ToolRun r = tool(input, output);
    // A failed ASSERT leaves only this function; the calling test runs on unless it checks for
    // fatal failures itself.
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
}

QByteArray PackedDocumentFixture::zipContents(const QString& name) const
{
    const ToolRun list = runTool("unzip", { "-Z1", path(name) });
    EXPECT_EQ(list.exitCode, 0);
    const QString into = path(name + ".unpacked");
    EXPECT_EQ(runTool("unzip", { "-o", "-q", path(name), "-d", into }).exitCode, 0);
    // Starts with the entry names, so a search also finds text left in a name.
    QByteArray all = list.out;
    // Hidden is needed for dot files such as _rels/.rels in a docx.
    for (QDirIterator it(into, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        QFile f(it.next());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        all += f.readAll() + "\n";
    }
    return all;
}

QString PackedDocumentFixture::unpackedPandoc(const QString& markdown, const QString& ext) const
{
    const QString made = path("pandoc." + ext);
    EXPECT_EQ(runTool("pandoc", { "-s", "-f", "markdown", "-o", made }, dir.path(), markdown.toUtf8()).exitCode, 0);
    const QString into = path("src-" + ext);
    EXPECT_EQ(runTool("unzip", { "-o", "-q", made, "-d", into }).exitCode, 0);
    return into;
}

void PackedDocumentFixture::pack(const QString& folder, const QString& name, const QStringList& first) const
{
    if (!first.isEmpty()) {
        ASSERT_EQ(runTool("zip", QStringList { "-q", "-X", "-0", path(name) } + first, folder).exitCode, 0);
    }
    // Updates the archive begun above, so the entries of `first` keep their place at the front.
    ASSERT_EQ(runTool("zip", { "-q", "-X", "-r", path(name), "." }, folder).exitCode, 0);
}

void PackedDocumentFixture::edit(const QString& file, const QByteArray& before, const QByteArray& insert)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    QByteArray xml = f.readAll();
    f.close();
    // Only the first match counts: with `</a>` as `before`, `<a></a>` gives 3 and becomes
    // `<a>X</a>`.
    const qsizetype at = xml.indexOf(before);
    ASSERT_GE(at, 0) << before.toStdString() << " in " << file.toStdString();
    xml.insert(at, insert);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(xml);
}

} // namespace veilbrook::testing
