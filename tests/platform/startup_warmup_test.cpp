#include <QProcess>
#include <gtest/gtest.h>

// The warm-up runs before the application object exists; even when its threads
// are done before main() makes that object, main()'s thread stays Qt's main
// thread (else every event is handled late) and the keychain's library is loaded.
TEST(StartupWarmUpTest, FinishedFirstLeavesQtsMainThreadToMainAndLoadsTheSecretLibrary)
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QUILLMERE_WARMUP_PROBE, QStringList{});
    ASSERT_TRUE(probe.waitForFinished(30000));
    const QString output = QString::fromLocal8Bit(probe.readAll());
    ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_NE(probe.exitCode(), 1) << "a warm-up thread became Qt's main thread\n" << output.toStdString();
    EXPECT_NE(probe.exitCode(), 2) << "the secret-service library was not loaded\n" << output.toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << output.toStdString();
}
