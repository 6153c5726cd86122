/*
 * Tests that screen capture is allowed only while the X server named by $DISPLAY answers. The same
 * access object is asked under several values of the variable, so its answer has to follow the
 * environment at each call.
 */
#include "Capture/ScreenCaptureAccess.h"

#include "VeilbrookTestSupport/PrivateDisplaySupport.h"

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

// Points $DISPLAY elsewhere for one test.
class DisplayVariable {
public:
    explicit DisplayVariable(const QByteArray& value)
        : m_previous(qgetenv("DISPLAY"))
        , m_wasSet(qEnvironmentVariableIsSet("DISPLAY"))
    {
        qputenv("DISPLAY", value);
    }
    ~DisplayVariable()
    {
        if (m_wasSet)
            qputenv("DISPLAY", m_previous);
        else
            qunsetenv("DISPLAY");
    }
    DisplayVariable(const DisplayVariable&) = delete;
    DisplayVariable& operator=(const DisplayVariable&) = delete;

private:
    // qgetenv() gives an empty array both for an unset and for an empty variable, so the flag
    // decides between restoring and unsetting.
    QByteArray m_previous;
    bool m_wasSet;
};

} // namespace

TEST(ScreenCaptureAccessTest, CapturingIsAllowedExactlyWhenTheXDisplayCanBeListed)
{
    ScreenCaptureAccess& access = ScreenCaptureAccess::system();
    {
        const DisplayVariable unreachable(":4093");
        EXPECT_FALSE(access.preflight());
        EXPECT_FALSE(access.request());
    }
    {
        const DisplayVariable none("");
        EXPECT_FALSE(access.preflight());
    }
    test::PrivateDisplay display;
    if (!display.failure().isEmpty())
        GTEST_SKIP() << display.failure().toStdString();
    // Declared after the display, so $DISPLAY is restored before that server goes away.
    const DisplayVariable reachable(display.name().toLocal8Bit());
    EXPECT_TRUE(access.preflight());
    EXPECT_FALSE(access.settingsLocation());
}
