// Exports through the text form: a FHIR-style JSON bundle and a CSV roster.
// The redacted output is still a document of the same shape (the same keys
// at the same places, the same header and widths), and none of the
// identifiers planted in the fixture is left.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// EXPECT rather than ASSERT, because an ASSERT can only leave a function that returns void. If the
// file does not open, the test is marked failed and goes on with empty bytes.
QByteArray readExport(const QString& name)
{
    QFile file(QStringLiteral(VEILBROOK_TEST_DATA "/exports/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// Runs the tool as a filter, with no arguments: the text goes in on standard input and comes back
// on standard output. The resources are taken from the source tree.
QByteArray redacted(const QByteArray& input)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VEILBROOK_RESOURCES"), QStringLiteral(VEILBROOK_SOURCE_DIR "/VeilbrookKit/resources"));
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(VEILBROOK_CLI_PATH), {});
    EXPECT_TRUE(tool.waitForStarted(10000));
    tool.write(input);
    // Signals the end of the input; a tool that reads to the end would otherwise wait until the
    // time limit below.
    tool.closeWriteChannel();
    EXPECT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    return tool.readAllStandardOutput();
}

// Every key of the document with the path that leads to it, in order.
void collectKeys(const QJsonValue& value, const QString& path, QStringList& out)
{
    // {"name": [{"given": "x"}]} yields /name and then /name[0]/given. Plain values add no entry,
    // so their replacement does not show in the list. QJsonObject gives its keys sorted, so their
    // order in the text is not compared.
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            out << path + QLatin1Char('/') + it.key();
            collectKeys(it.value(), path + QLatin1Char('/') + it.key(), out);
        }
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            collectKeys(array[i], path + QLatin1Char('[') + QString::number(i) + QLatin1Char(']'), out);
    }
}

// The root has to be an object: anything else gives an empty list. Bytes that do not parse give
// one too, but the failed check has then already marked the test.
QStringList keysOf(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << json.toStdString();
    QStringList keys;
    collectKeys(document.object(), QString(), keys);
    return keys;
}

// The search respects case, so the planted values have to be spelled as in the fixture.
void expectNoneLeft(const QByteArray& output, const std::initializer_list<const char*>& planted)
{
    for (const char* value : planted)
        EXPECT_FALSE(output.contains(value)) << value << " left in\n" << output.toStdString();
}

} // namespace

TEST(ExportRedaction, AJsonBundleKeepsItsKeysAndLosesItsIdentifiers)
{
    const QByteArray input = readExport(QStringLiteral("bundle.json"));
    const QByteArray output = redacted(input);
    EXPECT_EQ(keysOf(output), keysOf(input));
    expectNoneLeft(output,
        { "pat-66120", "pat-66131", "7714209", "7714388", "Mbatha", "Thandeka", "Bishop", "Hunter", "1962-07-19",
            "1979-02-03", "555-0182", "Orchard Row", "Kestrel Court", "93721", "93277" });
    // What is not about a person stays as written.
    for (const char* kept : { "\"resourceType\": \"Observation\"", "\"id\": \"obs-2\"", "\"value\": 142",
             "\"status\": \"final\"", "Systolic blood pressure" })
        EXPECT_TRUE(output.contains(kept)) << kept;
}

TEST(ExportRedaction, ACsvRosterKeepsItsHeaderAndShapeAndLosesItsIdentifiers)
{
    const QByteArray input = readExport(QStringLiteral("roster.csv"));
    const QByteArray output = redacted(input);
    // Trimming drops the final line break, which would otherwise add an empty last row.
    const QList<QByteArray> in = input.trimmed().split('\n');
    const QList<QByteArray> out = output.trimmed().split('\n');
    // The loop below indexes both lists with one row number, so a difference in length has to end
    // the test here.
    ASSERT_EQ(out.size(), in.size()) << output.toStdString();
    EXPECT_EQ(out[0], in[0]);
    for (qsizetype row = 1; row < out.size(); ++row) {
        // A plain split that knows no quoting: a comma inside a cell, or in a placeholder, counts
        // as a new column and shows as a different width.
        const QList<QByteArray> cells = out[row].split(',');
        const QList<QByteArray> was = in[row].split(',');
        ASSERT_EQ(cells.size(), was.size()) << out[row].toStdString();
        // Ward, bed, visits and status are no identifiers.
        for (qsizetype column = 4; column < cells.size(); ++column)
            EXPECT_EQ(cells[column], was[column]) << out[row].toStdString();
    }
    expectNoneLeft(output,
        { "M-5502", "M-5503", "Okoro", "Chidinma", "Hill", "Rose", "Price", "Grace", "Fairweather", "Idris", "Bishop",
            "Dale", "1958-11-02", "1990-05-27", "1944-01-30", "1971-08-09", "1985-12-15" });
}
