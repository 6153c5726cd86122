/*
 * Checks three pieces of state behind the selection overlay: the filter that turns shareable
 * content into targets, the session that holds mode, hover and pending rectangle, and the preview
 * image. The filter is called as a plain function on hand-built windows. The other two announce
 * changes by signal, so their tests count emissions through a QSignalSpy.
 */
#include "Capture/SelectionOverlayModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

ScreenWindow window(
    std::uint32_t id, QRectF frame, std::optional<ScreenApplication> owner, bool overrideRedirect = false)
{
    ScreenWindow w;
    w.windowID = id;
    w.frame = frame;
    w.title = QStringLiteral("Window %1").arg(id);
    w.owner = std::move(owner);
    w.overrideRedirect = overrideRedirect;
    return w;
}

ScreenApplication app(const char* wmClass, bool thisProcess = false)
{
    return { 42, QString::fromLatin1(wmClass), QString::fromLatin1(wmClass).toLower(), thisProcess };
}

} // namespace

TEST(SelectionOverlayModelTest, TargetsAreOwnedNormalWindowsLargerThan40PointsNeitherHiddenNorOurOwn)
{
    ShareableContent content;
    content.windows = {
        window(1, { 0, 0, 41, 300 }, app("Editor")),
        window(2, { 0, 0, 40, 300 }, app("Editor")),
        window(3, { 0, 0, 300, 40 }, app("Editor")),
        window(4, { 0, 0, 500, 500 }, app("VeilBrook", true)),
        window(5, { 0, 0, 500, 500 }, app("SecretNotes")),
        window(6, { 0, 0, 500, 500 }, std::nullopt),
        window(7, { 0, 0, 500, 500 }, app("Editor"), true),
        window(8, { 10, 20, 300, 200 }, app("Terminal")),
    };
    // The second argument excludes by window id: 5 would pass on frame, owner and flag. Windows 2
    // and 3 have one side of exactly 40, so the limit is strict on both axes; 1 passes at 41.
    const auto targets = windowTargets(content, { 5 });
    ASSERT_EQ(targets.size(), 2U);
    EXPECT_EQ(targets[0], (WindowTarget { 1, { 0, 0, 41, 300 }, QStringLiteral("Window 1") }));
    EXPECT_EQ(targets[1].id, 8U);
}

TEST(SelectionOverlayModelTest, TheSessionTellsOnlyRealChanges)
{
    SelectionSession session(SelectionMode::area, {});
    QSignalSpy changed(&session, &SelectionSession::changed);
    // These three calls repeat the starting values of a new session: area mode, no hover, nothing
    // pending.
    session.setMode(SelectionMode::area);
    session.setHoveredWindowID(std::nullopt);
    session.setPending(std::nullopt, std::nullopt);
    EXPECT_EQ(changed.count(), 0);
    session.setPending(QRectF(1, 2, 4, 4), 7);
    session.setPending(QRectF(1, 2, 4, 4), 7);
    session.setMode(SelectionMode::window);
    session.setHoveredWindowID(3);
    // Four calls, three signals: the repeated setPending is silent.
    EXPECT_EQ(changed.count(), 3);
}

TEST(SelectionOverlayModelTest, APreviewSetToAnEqualImageTellsNothing)
{
    QImage red(4, 4, QImage::Format_RGBA8888_Premultiplied);
    red.fill(Qt::red);
    DisplayPreview preview(red);
    QSignalSpy changed(&preview, &DisplayPreview::changed);
    // copy() makes separate pixel data, so the images must be compared by content.
    preview.setFrame(red.copy());
    EXPECT_EQ(changed.count(), 0);
    QImage blue = red.copy();
    blue.fill(Qt::blue);
    preview.setFrame(blue);
    preview.setFrame(std::nullopt);
    preview.setFrame(std::nullopt);
    EXPECT_EQ(changed.count(), 2);
}
