#include "support/SkipReport.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

// Every test process runs with its own data, config and cache directories so
// that nothing touches the user's real store or settings.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString dir = home.path() + "/" + QString::fromLatin1(var).toLower();
        qputenv(var, dir.toLocal8Bit());
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillmere");
    auto* skips = new testsupport::SkipReport; // the listener list owns it
    ::testing::UnitTest::GetInstance()->listeners().Append(skips);
    return skips->exitCode(RUN_ALL_TESTS());
}
