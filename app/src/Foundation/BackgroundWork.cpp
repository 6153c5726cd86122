#include "Foundation/BackgroundWork.h"

namespace veilbrook {

QThreadPool& backgroundPool()
{
    static QThreadPool pool;
    return pool;
}

} // namespace veilbrook
