// Time and peak memory of the command-line tool redacting a 20-page PDF and
// a Word document of about 2 MB, against the programs that only read the same
// files: pdftoppm with tesseract for the PDF, docx2txt for the Word file. Each
// program runs as a child process; the counters "seconds", "peak_mb" and
// "ratio" (the tool's time over the reader's) come from its resource usage.
// For the Word file, "read_seconds" and "read_ratio" also give the time this
// library takes only to read it (no detection, no writing) against docx2txt,
// beside the whole run's.
#include "VeilbrookKit/StyledDocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <vector>

// Declared by the program itself, as POSIX asks, and handed to the child as its environment.
extern char** environ;

namespace {

// The defaults describe a failure, so returning {} for a program that could not be started or
// waited for needs nothing more.
struct ChildRun {
    bool ok = false;
    double seconds = 0;
    double peakMegabytes = 0;
};

// Runs a program with its output thrown away; its peak resident size is
// the child's own.
ChildRun runChild(const QStringList& command, const QString& workingDirectory)
{
    // Two passes: this vector owns the encoded bytes and is complete before pointers into it are
    // taken. It must stay unchanged until the spawn has returned.
    std::vector<QByteArray> args;
    for (const QString& a : command)
        args.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    // posix_spawnp finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const QByteArray directory = QFile::encodeName(workingDirectory);
    // The directory changes in the child alone, so commands can use plain names such as notes.docx
    // while this process stays where it is.
    posix_spawn_file_actions_addchdir_np(&actions, directory.constData());
    QElapsedTimer timer;
    // Started right before the spawn, so the seconds are elapsed time from the start of the
    // program until its exit has been collected, not processor time.
    timer.start();
    pid_t pid = 0;
    // A bare name such as pdftoppm is looked up in PATH; one with a slash, as tool() returns, is
    // used as it is.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return {};
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return {};
    // A run counts as good just when the program exits by itself with status 0. ru_maxrss is in
    // units of 1024 bytes on Linux, so 204,800 becomes 200.
    return { WIFEXITED(status) && WEXITSTATUS(status) == 0, static_cast<double>(timer.nsecsElapsed()) / 1e9,
        static_cast<double>(usage.ru_maxrss) / 1024 };
}

QString tool()
{
    // Built on the directory of this executable and not on the current one, since the child
    // changes its directory before the program starts. applicationDirPath needs the application
    // object made in main.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../cli/veilbrook"));
}

// Visit notes of invented patients, each with a name, record number, birth
// date, phone, mail address and street address, as Markdown.
QByteArray visitNotes(qsizetype bytes)
{
    const char* names[] = { "Harriet Pennock", "Tobias Wrenfield", "Lucia Ferraz", "Emeka Adeyemi" };
    const char* words[] = { "patient", "seen", "today", "for", "follow", "up", "of", "hypertension", "and", "diabetes",
        "medication", "reviewed", "labs", "ordered", "plan", "discussed", "with", "family" };
    // A fixed seed gives the same text on each run, so figures can be compared between runs.
    QRandomGenerator random(7);
    QByteArray out;
    for (int i = 0; out.size() < bytes; ++i) {
        const QByteArray name = names[i % 4];
        out += "## Visit " + QByteArray::number(i) + "\n\n" + name + " (MRN " + QByteArray::number(4820000 + i)
            + ", DOB 04/" + QByteArray::number(i % 28 + 10) + "/1958, phone (508) 555-"
            + QByteArray::number(1000 + i % 9000) + ")";
        // 120 filler words for each visit. The bound 18 is the number of entries in words and has
        // to change with it.
        for (int w = 0; w < 120; ++w)
            out += QByteArray(" ") + words[random.bounded(18)];
        out += ". Contact " + name.left(name.indexOf(' ')).toLower()
            + "@mail.example.\n\n| Field | Value |\n|---|---|\n" + "| Address | " + QByteArray::number(10 + i % 900)
            + " Birch Lane, Quincy MA 02169 |\n\n";
    }
    return out;
}

// Twenty letter pages of 48 lines of text each, in Helvetica.
QByteArray twentyPages()
{
    const char* names[] = { "Harriet Pennock", "Tobias Wrenfield", "Lucia Ferraz", "Emeka Adeyemi" };
    // Position i in this list becomes PDF object i + 1: 1 is the catalog, 2 the page tree and 3
    // the font. The page tree stays empty until the page numbers are known.
    QList<QByteArray> objects { "<< /Type /Catalog /Pages 2 0 R >>", {},
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>" };
    QByteArray kids;
    for (int p = 0; p < 20; ++p) {
        QByteArray content;
        // Each line has an absolute position, from y = 750 down to 750 - 47 * 15 = 45, inside the
        // 792-point page. The brackets around 508 need no escape, because a PDF string may hold
        // balanced ones.
        for (int l = 0, y = 750; l < 48; ++l, y -= 15)
            content += "BT /F1 10 Tf 1 0 0 1 50 " + QByteArray::number(y) + " Tm (" + names[(p + l) % 4] + ", MRN "
                + QByteArray::number(4820000 + p * 100 + l) + ", DOB 04/" + QByteArray::number(l % 18 + 10)
                + "/1958, phone (508) 555-" + QByteArray::number(1000 + l) + ", seen for follow up.) Tj ET\n";
        // The number that the next appended object will get. The content stream must follow
        // directly, as /Contents points to page + 1: page 0 takes objects 4 and 5, the last page
        // 42 and 43.
        const qsizetype page = objects.size() + 1;
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + QByteArray::number(page + 1)
            + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        // The length covers the content alone; the line break before endstream is not part of it.
        objects.append("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
        kids += QByteArray::number(page) + " 0 R ";
    }
    // The count must equal the number of pages made by the loop above.
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 20 >>";
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Taken before the object is written, so it points at the object's number. The first is 9,
        // the length of the header line.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // One entry more than there are objects, because entry 0 is the head of the free list: 43
    // objects give 44.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // A cross-reference entry is exactly 20 bytes, so the padding and the blank before the line
    // break matter: offset 9 becomes 0000000009 00000 n.
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// A ratio above 1 means that the tool took longer than the reader. Each call overwrites the
// counters, so the last iteration's figures remain.
void report(benchmark::State& state, const ChildRun& ours, const ChildRun& reader)
{
    state.counters["seconds"] = ours.seconds;
    state.counters["peak_mb"] = ours.peakMegabytes;
    state.counters["reader_seconds"] = reader.seconds;
    state.counters["reader_peak_mb"] = reader.peakMegabytes;
    state.counters["ratio"] = reader.seconds > 0 ? ours.seconds / reader.seconds : 0;
}

void BM_WordDocumentAgainstDocx2txt(benchmark::State& state)
{
    QTemporaryDir dir;
    QFile notes(dir.filePath(QStringLiteral("notes.md")));
    if (!notes.open(QIODevice::WriteOnly) || notes.write(visitNotes(11'700'000)) < 0) {
        state.SkipWithError("the notes could not be written");
        return;
    }
    // Closing writes out what is still buffered, before pandoc opens the file by name.
    notes.close();
    // The conversion is done once, ahead of the loop, and is in none of the times.
    if (!runChild({ "pandoc", notes.fileName(), "-o", dir.filePath(QStringLiteral("notes.docx")) }, dir.path()).ok) {
        state.SkipWithError("pandoc could not make the Word file");
        return;
    }
    state.counters["docx_mb"] = static_cast<double>(QFileInfo(dir.filePath(QStringLiteral("notes.docx"))).size()) / 1e6;
    for (auto _ : state) {
        const ChildRun reader = runChild({ "docx2txt", "notes.docx", "notes.txt" }, dir.path());
        const ChildRun ours = runChild({ tool(), "--doc", "notes.docx", "out.docx" }, dir.path());
        // Checked before the library reads the file and before a time is set, so a failed program
        // leaves no figures for its iteration.
        if (!reader.ok || !ours.ok) {
            state.SkipWithError("a program failed");
            break;
        }
        QFile::remove(dir.filePath(QStringLiteral("out.docx")));
        // This read happens inside the running process, so it has no program start in its time,
        // while docx2txt's time does.
        QElapsedTimer timer;
        timer.start();
        const auto read = veilbrook::StyledDocument::read(dir.filePath(QStringLiteral("notes.docx")));
        const double readSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(ours.seconds);
        report(state, ours, reader);
        state.counters["text_mchars"] = static_cast<double>(read->text().length()) / 1e6;
        state.counters["read_seconds"] = readSeconds;
        state.counters["read_ratio"] = reader.seconds > 0 ? readSeconds / reader.seconds : 0;
    }
}

void BM_TwentyPagePdfAgainstPdftoppmAndTesseract(benchmark::State& state)
{
    QTemporaryDir dir;
    QFile pdf(dir.filePath(QStringLiteral("pages.pdf")));
    if (!pdf.open(QIODevice::WriteOnly) || pdf.write(twentyPages()) < 0) {
        state.SkipWithError("the PDF could not be written");
        return;
    }
    pdf.close();
    for (auto _ : state) {
        // At 300 dots per inch a page of 612 by 792 points becomes 2550 by 3300 pixels.
        ChildRun reader = runChild({ "pdftoppm", "-r", "300", "-gray", "-png", "pages.pdf", "page" }, dir.path());
        // The pages are read one after another, so their seconds add up while the peak is the
        // largest of any one program. If pdftoppm failed, ok stays false whatever the later reads
        // return.
        for (const QString& page : QDir(dir.path()).entryList({ QStringLiteral("page-*.png") })) {
            const ChildRun ocr = runChild({ "tesseract", page, "-" }, dir.path());
            reader.ok = reader.ok && ocr.ok;
            reader.seconds += ocr.seconds;
            reader.peakMegabytes = std::max(reader.peakMegabytes, ocr.peakMegabytes);
        }
        const ChildRun ours = runChild({ tool(), "--doc", "pages.pdf", "out.pdf" }, dir.path());
        if (!reader.ok || !ours.ok) {
            state.SkipWithError("a program failed");
            break;
        }
        QFile::remove(dir.filePath(QStringLiteral("out.pdf")));
        state.SetIterationTime(ours.seconds);
        report(state, ours, reader);
    }
}

} // namespace

// With manual time, just the tool's own seconds count; making the files and running the readers do
// not.
BENCHMARK(BM_WordDocumentAgainstDocx2txt)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_TwentyPagePdfAgainstPdftoppmAndTesseract)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv)
{
    // Must exist before the benchmarks run, because tool() asks it for the directory of the
    // executable.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
