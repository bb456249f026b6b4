// One window per settings file: a second start finds the first through the local socket named
// after the settings file, asks it forward and ends; another settings file, or a first copy
// that has gone, opens a window of its own. The socket lives only in a folder of the user's
// own, and neither end trusts a peer of another user.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "app/SingleInstance.h"

namespace {

// The second start asks from a thread of its own: it waits for the first copy's answer, which
// this thread's event loop gives.
bool askFromAnotherStart(const QString& settingsPath, app::SingleInstance::Options options = {},
                         QString* problem = nullptr) {
    std::atomic<int> answer{-1};
    std::thread second([&] {
        app::SingleInstance other(settingsPath, options);
        answer = other.askRunningCopy() ? 1 : 0;
        if (problem) *problem = other.problem();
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

#ifndef Q_OS_WIN
    void theChannelIsOnlyInAFolderOfTheUsersOwn() {
        QTemporaryDir dir;
        const QString settings = dir.filePath(QStringLiteral("s_setup.ini"));
        const QString good = dir.filePath(QStringLiteral("good")), open = dir.filePath(QStringLiteral("open")),
                      link = dir.filePath(QStringLiteral("link")), file = dir.filePath(QStringLiteral("file")),
                      strange = dir.filePath(QStringLiteral("strange")), fresh = dir.filePath(QStringLiteral("new/run"));
        QVERIFY(QDir().mkdir(good) && QDir().mkdir(open) && QDir().mkdir(strange));
        QVERIFY(::chmod(QFile::encodeName(good).constData(), 0700) == 0);
        QVERIFY(::chmod(QFile::encodeName(open).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(strange).constData(), 0700) == 0);
        QVERIFY(QFile::link(good, link));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // Another user's folder: only root can make one in a test.
        const bool asRoot = ::geteuid() == 0 && ::chown(QFile::encodeName(strange).constData(), 4242, 4242) == 0;
        struct Case {
            const char* what;
            QStringList folders;
            QString channelIn;   // empty: no place at all
        };
        const QList<Case> cases = {
            {"a private folder", {good, fresh}, good},
            {"others may enter: the next one", {open, good}, good},
            {"a link to a private folder: the next one", {link, fresh}, fresh},
            {"a file where the folder would be", {file, good}, good},
            {"a missing folder is made for the user alone", {fresh}, fresh},
            {"no folder fits", {open, link, file}, QString()},
        };
        for (const Case& c : cases) {
            app::SingleInstance single(settings, {.channelFolders = c.folders, .trustedUser = {}});
            if (c.channelIn.isEmpty()) {
                QVERIFY2(single.channel().isEmpty(), c.what);
                QVERIFY2(!single.problem().isEmpty(), c.what);
                QVERIFY2(!single.askRunningCopy(), c.what);
                QVERIFY2(!single.serve([] {}), c.what);
                continue;
            }
            QCOMPARE(QFileInfo(single.channel()).path(), c.channelIn);
            QVERIFY2(single.problem().isEmpty(), c.what);
            QCOMPARE(QFileInfo(c.channelIn).permissions() & (QFile::ReadGroup | QFile::ExeOther | QFile::ReadOther),
                     QFile::Permissions());
        }
        if (asRoot) {
            app::SingleInstance single(settings, {.channelFolders = QStringList{strange, good}, .trustedUser = {}});
            QCOMPARE(QFileInfo(single.channel()).path(), good);
        }
    }

    void aFileSquattedAtTheNameIsNoWindowAndNoObstacle() {
        QTemporaryDir dir;
        const QString settings = dir.filePath(QStringLiteral("s_setup.ini"));
        const app::SingleInstance::Options options{.channelFolders = QStringList{dir.path()}, .trustedUser = {}};
        app::SingleInstance first(settings, options);
        QFile squat(first.channel());
        QVERIFY(squat.open(QIODevice::WriteOnly));
        squat.close();
        QVERIFY(!askFromAnotherStart(settings, options));
        int forward = 0;
        QVERIFY(first.serve([&] { ++forward; }));
        QVERIFY(first.problem().isEmpty());
        QVERIFY(askFromAnotherStart(settings, options));
        QTRY_COMPARE(forward, 1);
    }
#endif

    void aPeerOfAnotherUserIsNeverTrusted() {
        QTemporaryDir dir;
        const QString settings = dir.filePath(QStringLiteral("s_setup.ini"));
        app::SingleInstance::Options mine;
#ifndef Q_OS_WIN
        mine.channelFolders = QStringList{dir.path()};
        const unsigned stranger = ::geteuid() + 1;
#else
        const unsigned stranger = 1;
#endif
        app::SingleInstance::Options suspicious = mine;
        suspicious.trustedUser = stranger;

        // A window that takes every caller for a stranger is not brought forward by one.
        int forward = 0;
        {
            app::SingleInstance first(settings, suspicious);
            QVERIFY(first.serve([&] { ++forward; }));
            (void)askFromAnotherStart(settings, mine);
            QTest::qWait(200);
            QCOMPARE(forward, 0);
        }
        // A start that takes the listener for a stranger's neither ends nor asks: it opens its
        // own window, and says why.
        app::SingleInstance first(settings, mine);
        QVERIFY(first.serve([&] { ++forward; }));
        QString problem;
        QVERIFY(!askFromAnotherStart(settings, suspicious, &problem));
        QVERIFY(!problem.isEmpty());
        QTest::qWait(100);
        QCOMPARE(forward, 0);
        QVERIFY(askFromAnotherStart(settings, mine));
        QTRY_COMPARE(forward, 1);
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
