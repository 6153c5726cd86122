// Large pastes in the main window: the time from a paste to the redacted text
// shown in the output pane, and the longest stretch the GUI thread spends
// without returning to its event loop (what the user feels as a frozen
// window). Detection uses the library's full detector list; the stores are
// private to the run. Also times clearing the workspace afterwards.
//
// Figures are printed as counters: paste_to_output_ms (the first of the
// output in view), output_filled_ms (both panes hold their whole text),
// longest_stall_ms, clear_stall_ms, findings.
#include "DesignSystem/TextFiller.h"
#include "Intake/InputPane.h"
#include "Intake/InputTextEditor.h"
#include "MainWindow/ContentView.h"
#include "Output/RedactedPane.h"
#include "VeilbrookAppKit/AuditStore.h"
#include "VeilbrookAppKit/DetectionStack.h"
#include "VeilbrookAppKit/HistoryStore.h"
#include "VeilbrookAppKit/InMemoryAuditAnchor.h"
#include "VeilbrookKit/SecretKeyStore.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "Workspace/WorkspaceModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace veilbrook;

// Terse clinical notes with invented identifiers, one visit a paragraph.
QString noteText(qsizetype bytes)
{
    static const QStringList given { "Maren", "Tobiah", "Oriel", "Vesna", "Caius", "Ilsa", "Dorian", "Femke" };
    static const QStringList family { "Quillfeather", "Ostrander", "Vantwest", "Brightwell", "Karsdottir", "Pellingham",
        "Zoltanek", "Abernathy" };
    QRandomGenerator random(42);
    QString text;
    text.reserve(bytes + 512);
    int visit = 0;
    while (text.size() < bytes) {
        const QString name = given[random.bounded(given.size())] + u' ' + family[random.bounded(family.size())];
        ++visit;
        text += QStringLiteral("Pt: %1  MRN %2  DOB %3/%4/19%5\n")
                    .arg(name)
                    .arg(40000000 + random.bounded(9999999))
                    .arg(1 + random.bounded(12), 2, 10, QLatin1Char('0'))
                    .arg(1 + random.bounded(28), 2, 10, QLatin1Char('0'))
                    .arg(40 + random.bounded(59));
        text += QStringLiteral("S: 3d productive cough, low-grade fever. No SOB at rest. Wife reports poor sleep.\n");
        text += QStringLiteral("O: T 38.1, HR 96, BP 132/84, SpO2 95%% RA. Crackles R base.\n");
        text += QStringLiteral("A/P: CAP, start amoxicillin 1 g TID x5d. Call back (555) %1-%2 if worse. "
                               "F/u Dr. %3 on 0%4/1%5/2026.\n\n")
                    .arg(200 + random.bounded(799))
                    .arg(1000 + random.bounded(8999))
                    .arg(family[random.bounded(family.size())])
                    .arg(1 + random.bounded(8))
                    .arg(random.bounded(9));
    }
    return text;
}

// Measures the longest gap between two turns of the GUI thread's event loop.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return double(m_longest) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

void pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_PasteIntoMainWindow(benchmark::State& state)
{
    QTemporaryDir root;
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath("data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath("config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root.filePath("cache")));
    const QString text = noteText(state.range(0) * 1024 * 1024);

    auto keys = std::make_shared<InMemoryKeyStore>();
    UserDefaults defaults(root.filePath("settings.json"));
    HistoryStore history(*keys);
    AuditStore audit(keys, root.filePath("data"), std::make_shared<InMemoryAuditAnchor>(std::nullopt, false));
    WorkspaceEnvironment env;
    env.keyStore = keys;
    env.defaults = &defaults;
    WorkspaceModel workspace(history, audit, DetectionStack::make(false), env);
    ContentView view(workspace, history, defaults);
    view.resize(1180, 720);
    view.show();
    QCoreApplication::processEvents();
    QPlainTextEdit* output = view.redactedPane()->textOutput();

    StallMeter meter;
    for (auto _ : state) {
        meter.start();
        QElapsedTimer clock;
        clock.start();
        workspace.setInputText(text);
        pumpUntil(
            [&] {
                return !workspace.isProcessing() && workspace.hasOutput() && output->document()->characterCount() > 1
                    && view.redactedPane()->isVisible();
            },
            600000);
        const double shown = double(clock.nsecsElapsed()) / 1e6;
        pumpUntil(
            [&] {
                return !view.redactedPane()->textFiller()->isFilling()
                    && !view.inputPane()->editor()->filler()->isFilling();
            },
            600000);
        state.counters["output_filled_ms"] = double(clock.nsecsElapsed()) / 1e6;
        // Let the last updates (highlights, layout) run before the stall is read.
        pumpUntil([] { return false; }, 200);
        state.counters["paste_to_output_ms"] = shown;
        state.counters["longest_stall_ms"] = meter.stop();
        state.counters["findings"] = double(workspace.entities().size());

        meter.start();
        workspace.clear();
        pumpUntil([&] { return !workspace.isProcessing() && workspace.redactedText().isEmpty(); }, 60000);
        pumpUntil([] { return false; }, 400);
        state.counters["clear_stall_ms"] = meter.stop();
    }
}
BENCHMARK(BM_PasteIntoMainWindow)->Arg(1)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
