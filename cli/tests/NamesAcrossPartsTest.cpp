// A name found in one part of a file is a name in every other part the reader read: a list label of a rich-text
// document, a signal label of an EDF recording whose annotations name the patient, the last chunk of a text read a
// chunk at a time. Invented people.

#include "Support/PackedDocumentSupport.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace {

using veilbrook::testing::runTool;
using veilbrook::testing::ToolRun;

QByteArray field(const QByteArray& text, int width)
{
    return text.leftJustified(width, ' ', true);
}

// An EDF+ recording of one signal and the annotations, whose header names no one: the patient is named only in an
// annotation, and `label` is the signal's label.
QByteArray recording(const QByteArray& label, const QByteArray& annotation)
{
    QByteArray edf = field("0", 8) + field("X X X X", 80) + field("Startdate X X X X", 80) + "04.03.24" + "10.20.30"
        + field("768", 8) + field("EDF+C", 44) + field("1", 8) + field("1", 8) + field("2", 4);
    edf += field(label, 16) + field("EDF Annotations", 16) + field("AgAgCl", 80) + field("", 80) + field("uV", 8)
        + field("", 8) + field("-3200", 8) + field("-1", 8) + field("3200", 8) + field("1", 8) + field("-32768", 8)
        + field("-32768", 8) + field("32767", 8) + field("32767", 8) + field("HP:0.1Hz", 80) + field("", 80)
        + field("4", 8) + field("60", 8) + field("", 64);
    return edf + QByteArray(8, '\x01')
        + (QByteArray("+0\x14\x14", 4) + '\0' + "+0.5\x14" + annotation + '\x14' + '\0').leftJustified(120, '\0');
}

QByteArray listedNote(
    const QByteArray& body, const QByteArray& label, const QByteArray& item = "Bloods repeated at noon.")
{
    return R"({\rtf1\ansi\deff0{\fonttbl{\f0 Helvetica;}}
{\*\listtable{\list\listtemplateid1{\listlevel\levelnfc23{\leveltext\leveltemplateid1 \'01\u8226 ?;}{\levelnumbers;}}\listid1}}
{\*\listoverridetable{\listoverride\listid1\listoverridecount0\ls1}}
\pard )" + body
        + R"(\par
\pard\ls1{\listtext )"
        + label + R"(\tab})" + item + R"(\par
})";
}

class NamesAcrossPartsTest : public veilbrook::testing::PackedDocumentFixture { };

// Lines of a routine chart, several times as long as the chunks the tool is told to read, so that a text's first
// and last lines are never read together.
QByteArray filler()
{
    QByteArray day;
    for (int hour = 0; hour < 24; ++hour)
        day += QByteArray::number(hour * 100).rightJustified(4, '0')
            + " vitals stable overnight, tolerating diet, plan unchanged. bp 118/76 hr 72.\n";
    return day.repeated(8);
}

} // namespace

TEST_F(NamesAcrossPartsTest, ANameInOnePartIsCoveredInEveryOther)
{
    struct Row {
        const char* what;
        const char* file;
        QByteArray data;
        QByteArray gone; // the name, in no letter case anywhere in the output
        QByteArray kept; // what stays as written
    };
    const Row rows[] = {
        { "a surname given first with a comma, then in a list label", "list.rtf",
            listedNote("Lights off at ten. Vardanyan, Tigran slept well.", "Vardanyan:"), "vardanyan",
            "Bloods repeated at noon." },
        { "a surname glued to an electrode in a signal label, the name only in an annotation", "night.edf",
            recording("EEG O2-Vardanyan", "Lights off. Vardanyan, Tigran asleep"), "vardanyan", "EDF Annotations" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        write(row.file, row.data);
        const QString output = QStringLiteral("out-") + row.file;
        const bool medical = QString::fromLatin1(row.file).endsWith(QLatin1String(".edf"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", path("data"));
        const ToolRun run = medical
            ? runTool(QStringLiteral(VEILBROOK_CLI_PATH), { "--deid", path(row.file), path(output) }, {}, {}, env)
            : tool(row.file, output);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QByteArray out = read(output);
        EXPECT_FALSE(out.toLower().contains(row.gone)) << out.toStdString();
        EXPECT_TRUE(out.contains(row.kept)) << out.toStdString();
        if (medical) {
            // The label keeps its field's length.
            ASSERT_EQ(out.size(), row.data.size());
            EXPECT_TRUE(out.mid(256, 16).startsWith("EEG O2-")) << out.mid(256, 16).toStdString();
        }
    }
}

TEST_F(NamesAcrossPartsTest, ANameEstablishedInTheFirstChunkIsANameInTheLast)
{
    struct Row {
        const char* what;
        QByteArray first; // the first chunk's line
        QByteArray last; // the last chunk's line
        std::vector<QByteArray> hidden; // gone from the last line
        std::vector<QByteArray> kept; // still in the last line
    };
    const Row rows[] = {
        { "a label before word-names", "Name: Hope Carpenter", "HOPE CARPENTER AWARE. carpenter called back.",
            { "HOPE", "CARPENTER", "carpenter" }, { "AWARE.", "called back." } },
        { "a title before a surname in capitals", "Dr KOVAC rounded this morning.", "kovac aware of labs.", { "kovac" },
            { "aware of labs." } },
        { "a given name and a surname, then a log-in made of them", "Seen with Lily Park today.",
            "note entered by parkl", { "parkl" }, { "note entered by" } },
        { "a surname given first, then the given name alone", "Chen, Meiling", "pain 3/10 (Meiling)", { "Meiling" },
            { "pain 3/10 (" } },
        { "a name established beside an eponym joined by a hyphen",
            "Dr Harris reviewed the film: Salter-Harris II fracture.",
            "Salter-Harris II fracture healing; Harris aware.", { "Harris aware" },
            { "Salter-Harris II fracture healing" } },
        { "a name established beside an eponym of two words without their hyphen",
            "Dr Harris reviewed the film: Salter Harris II fracture.",
            "Salter Harris II fracture healing; SALTER HARRIS TYPE 2 on film; Harris aware.", { "Harris aware" },
            { "Salter Harris II fracture healing", "SALTER HARRIS TYPE 2 on film" } },
        // Weak evidence stays in its chunk.
        { "a lower-case word after an abbreviation read as a title", "echo: moderate mr. hemodynamics stable.",
            "hemodynamics stable through the shift.", {}, { "hemodynamics stable through the shift." } },
        { "a phrase of another language holding a listed surname", "verdacht auf mrbus parkinson.",
            "mrbus noted, auf review.", {}, { "mrbus noted, auf review." } },
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", path("data"));
    env.insert("VEILBROOK_TEXT_CHUNK", "4096");
    const QByteArray marker = "Later that week.\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QByteArray text = row.first + '\n' + filler() + marker + row.last + '\n' + filler();
        const ToolRun run = runTool(QStringLiteral(VEILBROOK_CLI_PATH), {}, {}, text, env);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const qsizetype at = run.out.indexOf(marker);
        ASSERT_GE(at, 0) << run.out.toStdString();
        const QByteArray last = run.out.mid(at + marker.size()).split('\n').front();
        for (const QByteArray& fragment : row.hidden)
            EXPECT_FALSE(last.contains(fragment)) << fragment.toStdString() << " left in: " << last.toStdString();
        for (const QByteArray& fragment : row.kept)
            EXPECT_TRUE(last.contains(fragment)) << fragment.toStdString() << " lost in: " << last.toStdString();
    }
}

TEST_F(NamesAcrossPartsTest, AListLabelNamingSomeoneEndsAtItsTab)
{
    struct Row {
        const char* what;
        QByteArray label;
        QByteArray item; // the list item after the label, kept as written
        QByteArray gone; // the name, in no letter case anywhere in the output
    };
    const Row rows[] = {
        { "a given name, then a capitalised ordinary word", "Rosalind", "Follow up in two weeks.", "rosalind" },
        { "a surname in capitals", "QUENNELL", "Review bloods at noon.", "quennell" },
        { "the whole name, then an ordinary word", "Rosalind Quennell", "Bloods repeated.", "quennell" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        write("label.rtf", listedNote("Patient: Rosalind Quennell was seen on the ward.", row.label, row.item));
        const ToolRun run = tool("label.rtf", "out-label.rtf");
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QByteArray out = read("out-label.rtf");
        EXPECT_FALSE(out.toLower().contains(row.gone)) << out.toStdString();
        EXPECT_TRUE(out.contains(row.item)) << out.toStdString();
    }
}

// Where a long text is cut decides which words a name found in one part reaches, so the cuts never follow the number
// of cores the tool may use: a note read on one core comes out as on many. The weakly named word's two mentions lie
// further apart than one part reaches and closer than two.
TEST_F(NamesAcrossPartsTest, ALongTextComesOutTheSameOnOneCoreAsOnMany)
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    ASSERT_EQ(sched_getaffinity(0, sizeof cores, &cores), 0);
    if (CPU_COUNT(&cores) < 2)
        GTEST_SKIP() << "this process may use one core only";
    int first = 0;
    while (!CPU_ISSET(first, &cores))
        ++first;

    const QByteArray text = "echo: moderate mr. hemodynamics stable.\n" + filler().repeated(12)
        + "hemodynamics stable through the shift.\n" + filler().repeated(30);
    ASSERT_GT(text.size(), 160 * 1024);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", path("data"));
    env.remove("VEILBROOK_TEXT_CHUNK");
    const ToolRun many = runTool(QStringLiteral(VEILBROOK_CLI_PATH), {}, {}, text, env);
    const ToolRun one = runTool(QStringLiteral("taskset"),
        { QStringLiteral("-c"), QString::number(first), QStringLiteral(VEILBROOK_CLI_PATH) }, {}, text, env);
    ASSERT_EQ(many.exitCode, 0) << many.err.toStdString();
    ASSERT_EQ(one.exitCode, 0) << one.err.toStdString();
    EXPECT_TRUE(one.out == many.out);
}
