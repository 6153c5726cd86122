#include "Foundation/BackgroundWork.h"

#include <QEventLoop>
#include <QImage>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <future>

namespace veilbrook {
namespace {

// Qt's image code splits a large conversion or scaling over Qt's global
// thread pool and waits for the parts. Work that waits, off its own thread,
// for such code (as the image road waits for its face detector) must not
// hold that pool's threads, or a machine with one core never finishes it.
TEST(BackgroundWork, WorkWaitingOnQtImageCodeFinishesWhenQtsPoolHasOneThread)
{
    QThreadPool* qtPool = QThreadPool::globalInstance();
    const int threads = qtPool->maxThreadCount();
    qtPool->setMaxThreadCount(1);
    int width = 0;
    {
        QEventLoop loop;
        QObject context;
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        runInBackground(
            &context,
            [] {
                auto detector = std::async(std::launch::async, [] {
                    QImage image(2400, 1600, QImage::Format_RGBA8888_Premultiplied);
                    image.fill(Qt::white);
                    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
                    const QImage smaller = grey.scaled(1200, 800, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                    return smaller.width() * 2;
                });
                return detector.get();
            },
            [&](int done) {
                width = done;
                loop.quit();
            });
        loop.exec();
    }
    qtPool->setMaxThreadCount(threads);
    EXPECT_EQ(width, 2400);
}

} // namespace
} // namespace veilbrook
