// One window per settings file: a second start finds the first through the local socket named
// after the settings file, asks it forward and ends; another settings file, or a first copy
// that has gone, opens a window of its own.
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include "app/SingleInstance.h"

namespace {

// The second start asks from a thread of its own: it waits for the first copy's answer, which
// this thread's event loop gives.
bool askFromAnotherStart(const QString& settingsPath) {
    std::atomic<int> answer{-1};
    std::thread second([&] {
        app::SingleInstance other(settingsPath);
        answer = other.askRunningCopy() ? 1 : 0;
    });
    (void)QTest::qWaitFor([&] { return answer >= 0; }, 5000);
    second.join();
    return answer == 1;
}

}  // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aSecondStartBringsTheFirstForward() {
        QTemporaryDir dir;
        const QString settings = dir.filePath(QStringLiteral("洛岑_通达信_转_大智慧_自定义数据_setup.ini"));
        int forward = 0;
        {
            app::SingleInstance first(settings);
            QVERIFY(!askFromAnotherStart(settings));   // nobody there yet
            QVERIFY(first.serve([&] { ++forward; }));
            QVERIFY(askFromAnotherStart(settings));
            QTRY_COMPARE(forward, 1);
            QVERIFY(askFromAnotherStart(settings));
            QTRY_COMPARE(forward, 2);
            // Another settings file (another unpacked copy of the program) is another window.
            QVERIFY(!askFromAnotherStart(dir.filePath(QStringLiteral("other_setup.ini"))));
        }
        // The first copy has ended: the next start serves again.
        QVERIFY(!askFromAnotherStart(settings));
        app::SingleInstance next(settings);
        QVERIFY(next.serve([] {}));
    }

    void theNameFollowsTheFileNotItsSpelling() {
        QCOMPARE(app::SingleInstance::serverName(QStringLiteral("C:/程序/a_setup.ini")),
                 app::SingleInstance::serverName(QStringLiteral("C:/程序/./a_setup.ini")));
        QVERIFY(app::SingleInstance::serverName(QStringLiteral("C:/程序/a_setup.ini")) !=
                app::SingleInstance::serverName(QStringLiteral("C:/程序2/a_setup.ini")));
#ifdef Q_OS_WIN
        QCOMPARE(app::SingleInstance::serverName(QStringLiteral("C:\\\\Prog\\\\a_setup.ini")),
                 app::SingleInstance::serverName(QStringLiteral("c:/prog/A_SETUP.ini")));
#endif
    }
};

QTEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
