#pragma once

#include <QObject>
#include <QThread>

namespace veilbrook {

// Observable stores live on the thread that made them (the GUI thread); their
// changes and signals come from there only. A call from another thread is a
// programming error, caught here in debug builds.
inline void assertOwnThread([[maybe_unused]] const QObject* object)
{
    Q_ASSERT_X(QThread::currentThread() == object->thread(), object->metaObject()->className(), "used off its thread");
}

} // namespace veilbrook
