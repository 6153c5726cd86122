// The cards as a user meets them on an X desktop with a window manager: the
// test runs a child case of this program on a display of its own, which
// makes a capture, finds its card's window, copies, pins and opens it.
#include "Capture/CaptureCoordinator.h"
#include "Capture/CaptureStore.h"
#include "Cards/CaptureCard.h"
#include "Cards/CaptureOverlayController.h"
#include "Cards/CaptureOverlayView.h"
#include "MainWindow/MainWindow.h"
#include "Shell/AppServices.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "VeilbrookTestSupport/PrivateDisplaySupport.h"
#include "Workspace/WorkspaceModel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// This must spell the suite and name of the child test below exactly, since the parent passes it
// as the filter. After a rename on one side only, the child process would select no test, which
// the parent notices through its check for one passed test.
const QString kChild = QStringLiteral("CardsOnScreenChild.DISABLED_ACaptureCardCopiesPinsAndOpens");

// Stops at the first program that is not found on PATH, so a single missing tool is enough to skip
// the parent test.
bool haveTools(std::initializer_list<const char*> tools)
{
    for (const char* tool : tools)
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    return true;
}

// Runs a program while this process keeps answering X (it may own the
// clipboard being read); its standard output, or nothing when it failed.
std::optional<QByteArray> runAnswering(const QString& program, const QStringList& arguments, int timeoutMs = 30000)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return std::nullopt;
    QByteArray output;
    // qWaitFor keeps the event loop turning between polls. A blocking waitForFinished here would
    // leave xclip's request for the clipboard unanswered, as the owner being asked is this same
    // process.
    const bool ended = QTest::qWaitFor(
        [&] {
            output += process.readAllStandardOutput();
            return process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    // Output gathered before the time limit is dropped, so a caller never takes a partial answer
    // for a whole one. The short wait after the kill lets the process end before its QProcess is
    // destroyed.
    if (!ended) {
        process.kill();
        process.waitForFinished(2000);
        return std::nullopt;
    }
    // Picks up whatever was buffered after the last poll had read.
    output += process.readAllStandardOutput();
    // A non-zero exit counts as no answer. The search for the card's window relies on this to tell
    // "not there yet" from a match.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return output;
}

// Draws the same picture on each call. The child test uses it once as the capture and once more as
// the unredacted source that the text recognition is checked against.
QImage notePicture()
{
    QImage image(900, 200, QImage::Format_RGBA8888_Premultiplied);
    // A new QImage holds uninitialised pixels, so the fill has to come before any drawing.
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels keeps the text equally large whatever resolution the display reports.
    font.setPixelSize(44);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(30, 0, 860, 200), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("SSN 512-44-9081"));
    return image;
}

} // namespace

// Sets up the display, the window manager and a private set of folders, then runs the child test
// in a process of its own and judges it by exit code and output. A missing tool or display skips
// the test, while everything after that point counts as a failure.
TEST(CardsOnScreen, ACaptureCardCopiesThePictureRedactedPinsItOnTopAndOpensItEditable)
{
    if (!haveTools({ "xdotool", "xprop", "xclip", "tesseract", "openbox" }))
        GTEST_SKIP() << "needs xdotool, xprop, xclip, tesseract and openbox";
    // Declared first so that it is destroyed last: the window manager and the child are both
    // clients of this display.
    PrivateDisplay display;
    if (!display.failure().isEmpty())
        GTEST_SKIP() << display.failure().toStdString();
    QTemporaryDir home;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Together with the forced xcb platform this keeps the child on the private display, even when
    // the tests are started from a Wayland session.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // For "DATA" this sets XDG_DATA_HOME to the "data" folder inside the temporary home, and
    // likewise for the other two, so the child neither reads nor changes the files of the user
    // running the tests.
    for (const char* name : { "DATA", "CONFIG", "CACHE" })
        env.insert(QStringLiteral("XDG_%1_HOME").arg(QString::fromLatin1(name)),
            home.filePath(QString::fromLatin1(name).toLower()));
    QProcess windowManager;
    windowManager.setProcessEnvironment(env);
    windowManager.setStandardOutputFile(QProcess::nullDevice());
    windowManager.setStandardErrorFile(QProcess::nullDevice());
    windowManager.start(QStringLiteral("openbox"), {});
    ASSERT_TRUE(windowManager.waitForStarted(5000));
    // waitForStarted only tells that the process runs. The pause gives openbox time to take charge
    // of the display before the child maps its windows.
    QTest::qWait(500);

    QProcess child;
    child.setProcessEnvironment(env);
    // With both channels merged, the failure messages below show the child's error output in place
    // among its test results.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Starts this same test program again. The DISABLED_ prefix keeps the child test out of
    // ordinary runs, so it has to be asked for by flag as well as by filter.
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + kChild });
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool ended = child.waitForFinished(240000);
    if (!ended)
        child.kill();
    const QByteArray output = child.readAll();
    // The window manager is stopped before the assertions, because a failing ASSERT returns from
    // the test at once and would skip this step.
    windowManager.terminate();
    windowManager.waitForFinished(5000);
    ASSERT_TRUE(ended) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // An exit code of 0 alone is not enough: a run in which the filter matched nothing, or the
    // test was skipped, can give it too.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// Follows one capture through its whole life in a single process: scanned, shown as a card,
// copied, pinned, then opened in the main window. The steps depend on each other, and opening
// comes last because it takes the capture out of the store.
TEST(CardsOnScreenChild, DISABLED_ACaptureCardCopiesPinsAndOpens)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    QTemporaryDir dir;
    AppServices services;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    // Set before any main window exists, because the raiser below hands these settings to the
    // window it builds.
    defaults.setValue(stored::settingOnboardingDone, true);
    std::unique_ptr<MainWindow> window;
    // The window is built on the first raise and reused afterwards. Until then it stays null,
    // which lets the check after the open button prove that the click came through here.
    services.setMainWindowRaiser([&] {
        if (!window)
            window = std::make_unique<MainWindow>(MainWindow::Services { .workspace = services.workspace(),
                                                      .history = services.history(),
                                                      .cliHistory = services.cliHistory(),
                                                      .router = services.router(),
                                                      .captureStore = &services.captureStore() },
                defaults);
        window->show();
        window->raise();
    });

    // A capture puts a card on screen; its scan finishes with the number found.
    CaptureCoordinator& capture = services.capture();
    capture.ingest(notePicture(), CaptureKind::area, std::nullopt);
    ASSERT_EQ(services.captureStore().items().size(), 1u);
    CaptureItem* item = services.captureStore().items().front();
    // Waits for any end of the scan, not just success, so a scan that ends otherwise is reported
    // by the next line instead of running into the time limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->scanState().phase != ScanState::Phase::scanning; }, 120000));
    ASSERT_EQ(item->scanState().phase, ScanState::Phase::done);
    ASSERT_GE(item->scanState().detections, 1);
    // The regions and the redacted picture are copied now, while the item is still in the store.
    // They are compared later, the regions after opening has removed the item.
    const std::vector<DetectedEntity> regions = item->regions();
    const QImage redacted = *item->redacted();

    CaptureOverlayController* cards = services.cardPanel();
    ASSERT_NE(cards, nullptr);
    ASSERT_NE(cards->panel(), nullptr);
    // The name is anchored at both ends and hidden windows are left out, so a match means the card
    // panel itself is on screen.
    const auto found = [&] {
        return runAnswering(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                QStringLiteral("^VeilBrook Capture Cards$") });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return found().has_value(); }, 10000)) << "the card's window never showed";
    // xdotool prints one decimal window id per line. Trimming removes the final newline, which
    // would otherwise add an empty entry to the list.
    const QList<QByteArray> ids = found()->trimmed().split('\n');
    EXPECT_TRUE(ids.contains(QByteArray::number(cards->panel()->winId())));
    CaptureCard* card = cards->view()->captureCard(item->id);
    ASSERT_NE(card, nullptr);

    // Copy: the clipboard holds the redacted PNG, and the number cannot be read from it.
    card->copyButton()->click();
    EXPECT_TRUE(card->copied());
    const auto png = runAnswering(QStringLiteral("xclip"),
        { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), QStringLiteral("image/png"),
            QStringLiteral("-o") });
    ASSERT_TRUE(png.has_value());
    const QImage pasted = QImage::fromData(*png, "PNG");
    ASSERT_FALSE(pasted.isNull());
    // QImage treats pictures of different formats as unequal, so both sides are brought to one
    // format before their pixels are compared.
    EXPECT_EQ(pasted.convertToFormat(QImage::Format_RGBA8888), redacted.convertToFormat(QImage::Format_RGBA8888));
    const QString pastedPath = dir.filePath(QStringLiteral("pasted.png"));
    ASSERT_TRUE(pasted.save(pastedPath));
    const QString sourcePath = dir.filePath(QStringLiteral("source.png"));
    ASSERT_TRUE(notePicture().save(sourcePath));
    // The control for the check below: the number must be readable in the unredacted picture, or
    // failing to find it in the pasted one would prove nothing.
    const auto before = runAnswering(QStringLiteral("tesseract"), { sourcePath, QStringLiteral("stdout") }, 120000);
    ASSERT_TRUE(before.has_value());
    ASSERT_TRUE(before->contains("512-44-9081")) << before->toStdString();
    const auto after = runAnswering(QStringLiteral("tesseract"), { pastedPath, QStringLiteral("stdout") }, 120000);
    ASSERT_TRUE(after.has_value());
    // Looks for the last four digits only, so a number that is partly covered or partly misread
    // still fails.
    EXPECT_FALSE(after->contains("9081")) << after->toStdString();

    // Pin: an always-on-top window of the redacted picture.
    card->pinButton()->click();
    QWidget* pin = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("pin"))
            pin = widget;
    ASSERT_NE(pin, nullptr);
    const QString pinID = QString::number(pin->winId());
    // Polled because the window manager handles the new window in its own time, so the state may
    // not be there straight after the click.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto state = runAnswering(
                QStringLiteral("xprop"), { QStringLiteral("-id"), pinID, QStringLiteral("_NET_WM_STATE") });
            return state && state->contains("_NET_WM_STATE_ABOVE");
        },
        10000))
        << "the pin is not kept above other windows";

    // Open in VeilBrook: the main window takes the capture over with its regions.
    card->openButton()->click();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    WorkspaceModel& workspace = services.workspace();
    // The sizes must match before the loop, which indexes both lists with one counter. Equal ids
    // then show that the same regions were carried over, not merely as many of them.
    ASSERT_EQ(workspace.imageRegions().size(), regions.size());
    for (std::size_t i = 0; i < regions.size(); ++i)
        EXPECT_EQ(workspace.imageRegions()[i].id, regions[i].id);
    EXPECT_TRUE(workspace.redactedImage().has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return services.captureStore().items().empty(); }, 2000));
    // The last card gone, the panel goes too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cards->panel()->isVisible(); }, 5000));
    // Taken down while it is the active window.
    window->activateWindow();
    // Gives the activation time to arrive, so that the window really is active when it is
    // destroyed.
    QTest::qWait(100);
    // The window holds pointers into the services, so it has to go before they do.
    window.reset();
}
