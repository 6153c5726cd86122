// A folder batch over a generated folder of 1,000 files, through the
// workspace model as the window runs it: planning, then every file read,
// detected with the application's full detector list, written into
// "Redacted", audited and kept in the history (saved once at the end).
//
// Two folders: 1,000 text notes of about 4 KB, and 1,000 mixed files (400
// notes, 400 CSV extracts, 200 PNG screenshots with text). Figures are printed
// as counters: files_per_s, peak_rss_mb (the process's peak resident size so
// far), longest_stall_ms (the longest time the GUI thread spent away from its
// event loop), succeeded, failed.
#include "VeilbrookAppKit/AuditStore.h"
#include "VeilbrookAppKit/DetectionStack.h"
#include "VeilbrookAppKit/HistoryStore.h"
#include "VeilbrookAppKit/InMemoryAuditAnchor.h"
#include "VeilbrookKit/SecretKeyStore.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "Workspace/WorkspaceFolderBatch.h"
#include "Workspace/WorkspaceModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>

namespace {

using namespace veilbrook;

// Eight given and eight family names make 64 possible people. None holds a comma, so csv() can
// write them without quotes.
const QStringList given { "Maren", "Tobiah", "Oriel", "Vesna", "Caius", "Ilsa", "Dorian", "Femke" };
const QStringList family { "Quillfeather", "Ostrander", "Vantwest", "Brightwell", "Karsdottir", "Pellingham",
    "Zoltanek", "Abernathy" };

QString person(QRandomGenerator& random)
{
    return given[random.bounded(given.size())] + u' ' + family[random.bounded(family.size())];
}

// About `bytes` of terse visit notes with invented identifiers.
QByteArray note(QRandomGenerator& random, int bytes)
{
    QString text;
    // Whole visits are added, so a note ends with the visit that reaches the size and is a little
    // longer than asked for. The text is ASCII, so characters and bytes agree.
    while (text.size() < bytes) {
        // bounded(n) stays below n: months are 1 to 12 and days 1 to 28, so the date exists in any
        // month. The number after MRN has eight digits.
        text += QStringLiteral("Pt: %1  MRN %2  DOB %3/%4/19%5\n")
                    .arg(person(random))
                    .arg(40000000 + random.bounded(9999999))
                    .arg(1 + random.bounded(12), 2, 10, QLatin1Char('0'))
                    .arg(1 + random.bounded(28), 2, 10, QLatin1Char('0'))
                    .arg(40 + random.bounded(59));
        text += QStringLiteral("S: 3d productive cough, low-grade fever. No SOB at rest. Wife reports poor sleep.\n"
                               "O: T 38.1, HR 96, BP 132/84, SpO2 95% RA. Crackles R base.\n");
        // The ranges 200 to 998 and 1000 to 9998 keep the phone number's parts three and four
        // digits wide without padding.
        text += QStringLiteral("A/P: CAP, start amoxicillin 1 g TID x5d. Call back (555) %1-%2 if worse.\n\n")
                    .arg(200 + random.bounded(799))
                    .arg(1000 + random.bounded(8999));
    }
    return text.toUtf8();
}

QByteArray csv(QRandomGenerator& random, int rows)
{
    QString text = QStringLiteral("patient_name,mrn,dob,phone,diagnosis\n");
    // The fixed 0 and 1 in the pattern pad the date: month 1 to 8 and day 10 to 18, so the values
    // run from 1940-01-10 to 1998-08-18 and are real dates in ISO form.
    for (int i = 0; i < rows; ++i)
        text += QStringLiteral("%1,%2,19%3-0%4-1%5,(555) %6-%7,J18.9\n")
                    .arg(person(random))
                    .arg(40000000 + random.bounded(9999999))
                    .arg(40 + random.bounded(59))
                    .arg(1 + random.bounded(8))
                    .arg(random.bounded(9))
                    .arg(200 + random.bounded(799))
                    .arg(1000 + random.bounded(8999));
    return text.toUtf8();
}

QImage screenshot(QRandomGenerator& random)
{
    QImage image(900, 240, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(22);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(20, 50, QStringLiteral("Patient: %1").arg(person(random)));
    painter.drawText(20, 100,
        QStringLiteral("MRN %1   Phone (555) %2-%3")
            .arg(40000000 + random.bounded(9999999))
            .arg(200 + random.bounded(799))
            .arg(1000 + random.bounded(8999)));
    painter.drawText(20, 150, QStringLiteral("Seen 03/14/2026 for follow-up of CAP."));
    return image;
}

// The folder: 1,000 notes, or 400 notes, 400 CSV files and 200 pictures.
void makeFolder(const QString& folder, bool mixed)
{
    // A fixed seed, so a folder of the same kind has the same contents on each run.
    QRandomGenerator random(7);
    QDir().mkpath(folder);
    for (int i = 0; i < 1000; ++i) {
        // In the mixed folder, 0 and 1 are notes, 2 and 3 CSV files and 4 a picture. Over 1,000
        // files that makes 400, 400 and 200. Otherwise the kind stays 0, a note.
        const int kind = mixed ? i % 5 : 0;
        // Four digits with leading zeros, as in item0007, so that order by name is the order of
        // creation.
        const QString stem = QDir(folder).filePath(QStringLiteral("item%1").arg(i, 4, 10, QLatin1Char('0')));
        if (kind == 4) {
            screenshot(random).save(stem + QStringLiteral(".png"), "PNG");
            continue;
        }
        QFile file(stem + (kind >= 2 ? QStringLiteral(".csv") : QStringLiteral(".txt")));
        if (file.open(QIODevice::WriteOnly))
            file.write(kind >= 2 ? csv(random, 40) : note(random, 4096));
    }
}

double peakResidentMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux counts in units of 1024 bytes, hence the division. The value is a high-water mark that
    // never falls: it includes making the folder, and the second benchmark in a process cannot
    // show less than the first.
    return double(usage.ru_maxrss) / 1024.0;
}

// The longest gap between two turns of the GUI thread's event loop.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        // With interval 0 the timer fires once per turn of the event loop, so the time between two
        // firings is what the other work on this thread took.
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            // Firings at 10, 12 and 95 ms leave gaps of 10, 2 and 83, so 83 is kept. A gap is
            // counted when the next firing ends it; a stall still going on when the value is read
            // is not in it.
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        // Started first, so the callback reads a running clock. m_last is 0 at that moment, which
        // makes the first gap run from construction.
        m_clock.start();
        m_timer.start();
    }
    double longestMilliseconds() const { return double(m_longest) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

void BM_FolderBatch(benchmark::State& state)
{
    QTemporaryDir root;
    // The three variables are set before the stores and the workspace are made, so that data,
    // settings and cache paths resolved from them lie in the temporary directory.
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath("data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath("config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root.filePath("cache")));
    const QString folder = root.filePath(QStringLiteral("Exports"));
    // Done before the loop, so making the files is not in the time.
    makeFolder(folder, state.range(0) == 1);

    auto keys = std::make_shared<InMemoryKeyStore>();
    UserDefaults defaults(root.filePath("settings.json"));
    HistoryStore history(*keys);
    AuditStore audit(keys, root.filePath("data"), std::make_shared<InMemoryAuditAnchor>(std::nullopt, false));
    WorkspaceEnvironment env;
    env.keyStore = keys;
    // A plain pointer to a local. The settings are declared before the workspace and so outlive
    // it.
    env.defaults = &defaults;
    // Declared after the history and audit stores it is given, and so destroyed before them.
    WorkspaceModel workspace(history, audit, DetectionStack::make(false), env);

    for (auto _ : state) {
        // Output of an earlier pass is removed and the history emptied, so each pass starts from
        // the same folder. This comes before the clock starts and is not in files_per_s.
        QDir(QDir(folder).filePath(QStringLiteral("Redacted"))).removeRecursively();
        history.clear();
        StallMeter meter;
        QElapsedTimer clock;
        clock.start();
        // Empty until the batch has ended, and so also the signal that ends the wait below.
        std::optional<FolderBatchReport> report;
        // The run is started from the callback of the plan, so the clock covers both. The
        // callbacks refer to the local report, which stays alive because the loop below does not
        // end before it is filled.
        workspace.folderBatch().plan(folder, [&](FolderBatchPlan plan) {
            workspace.folderBatch().run(plan, [&](FolderBatchReport r) { report = std::move(r); });
        });
        // Turns the GUI thread's event loop, which delivers the callbacks and lets the meter's
        // timer fire. There is no timeout.
        while (!report)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        // Failed files count as handled: 990 succeeded and 10 failed in 50 s give 20 files per
        // second.
        state.counters["files_per_s"] = double(report->succeeded + report->failed.size()) / seconds;
        state.counters["succeeded"] = report->succeeded;
        state.counters["failed"] = double(report->failed.size());
        state.counters["longest_stall_ms"] = meter.longestMilliseconds();
        state.counters["peak_rss_mb"] = peakResidentMegabytes();
    }
}
// 0: text notes only; 1: notes, CSV and pictures.
BENCHMARK(BM_FolderBatch)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Falls back to the offscreen platform just when there is neither a display nor a chosen
    // platform, so on a desktop the batch runs with the real one. It must be set before
    // QApplication is constructed.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
