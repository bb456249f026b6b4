// The maker's settings file, the addresses ShellOpen agrees to open, and the messenger link
// with its signature key (a key: never shown, never logged).
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "chrome/MakerSettings.h"
#include "chrome/ShellOpen.h"

using chrome::MakerSettings;

namespace {

// Lower-case letters and digits, the form the parser accepts: rows further down show capitals and
// an inner blank leaving the key unset. The log test searches for this exact text.
const QString kToken = QStringLiteral("9f8e7d6c5b4a39281706f5e4d3c2b1a0");

// While it lives, opened addresses land in a list instead of reaching the desktop. The handler
// holds a pointer to this object, so the object must stay where it was made, and the destructor
// puts the earlier handler back.
struct OpenRecorder {
    QList<QUrl> opened;
    // Read at the time of each call, so a test can change the outcome halfway through.
    bool answer = true;
    chrome::ShellOpenHandler before;
    OpenRecorder() {
        before = chrome::setShellOpenHandler([this](const QUrl& u) {
            opened.append(u);
            return answer;
        });
    }
    ~OpenRecorder() { chrome::setShellOpenHandler(before); }
};

// Every message that reaches the log while it lives.
QStringList* g_messages = nullptr;
// Qt takes a plain function pointer as message handler, which cannot carry an object along; the
// list is therefore reached through the global pointer.
void recordMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (g_messages) g_messages->append(text);
}
// Use one at a time: there is a single global pointer, and the end of an inner recorder would set
// it to null while the outer one still expects messages.
struct LogRecorder {
    QStringList messages;
    QtMessageHandler before;
    LogRecorder() {
        // Set before the handler goes in, so the first message already has a list to go to. The
        // destructor undoes the two steps in the opposite order.
        g_messages = &messages;
        before = qInstallMessageHandler(recordMessage);
    }
    ~LogRecorder() {
        qInstallMessageHandler(before);
        g_messages = nullptr;
    }
};

// Settings with a fixed number and, unless a row replaces them, a link with both placeholders and
// a key. Passing QString() leaves that value unset.
MakerSettings messenger(
    const QString& link = QStringLiteral("https://chat.example.com/open?uin={number}&sig={token}"),
    const QString& token = kToken) {
    MakerSettings s;
    s.contactNumber = QStringLiteral("12345678");
    s.messengerLink = link;
    s.messengerToken = token;
    return s;
}

}  // namespace

class TestMakerSettings : public QObject {
    Q_OBJECT
private slots:
    void parse();
    void valuesNotOfTheirKindAreUnset_data();
    void valuesNotOfTheirKindAreUnset();
    void readFile();
    void openableAddresses_data();
    void openableAddresses();
    void messengerAddress_data();
    void messengerAddress();
    void messengerKeyNeverLogged();
};

void TestMakerSettings::parse() {
    // One text holds the variations the parser has to take: a byte order mark, both kinds of line
    // end, a section line, keys in any case, blanks around the equals sign, both comment signs, an
    // unknown key and a line without a value.
    const QByteArray text =
        "\xEF\xBB\xBF# the maker's values\r\n"
        "[maker]\r\n"
        "ForumUrl = https://forum.example.com/bbs/\r\n"
        "contactnumber=12345678\r\n"
        "; a comment\n"
        "MESSENGERLINK=https://chat.example.com/open?uin={number}&sig={token}\n"
        "MessengerToken=" +
        kToken.toLatin1() +
        "\n"
        "NoticeServer=http://notice.example.com:8080\n"
        "Unknown=whatever\n"
        "no equals sign\n";
    const MakerSettings s = chrome::parseMakerSettings(text);
    QCOMPARE(s.forumUrl, QStringLiteral("https://forum.example.com/bbs/"));
    QCOMPARE(s.contactNumber, QStringLiteral("12345678"));
    QCOMPARE(s.messengerLink,
             QStringLiteral("https://chat.example.com/open?uin={number}&sig={token}"));
    QCOMPARE(s.messengerToken, kToken);
    QCOMPARE(s.noticeServer, QStringLiteral("http://notice.example.com:8080"));

    // Empty input is no error; it gives settings with nothing set.
    const MakerSettings none = chrome::parseMakerSettings("");
    QVERIFY(none.forumUrl.isEmpty() && none.contactNumber.isEmpty() &&
            none.messengerLink.isEmpty() && none.messengerToken.isEmpty() &&
            none.noticeServer.isEmpty());
}

void TestMakerSettings::valuesNotOfTheirKindAreUnset_data() {
    QTest::addColumn<QString>("line");
    QTest::newRow("forum: file") << QStringLiteral("ForumUrl=file:///etc/passwd");
    QTest::newRow("forum: program") << QStringLiteral("ForumUrl=C:\\Windows\\notepad.exe");
    // The scheme is right, but without a host the address is still refused.
    QTest::newRow("forum: no host") << QStringLiteral("ForumUrl=https://");
    QTest::newRow("forum: javascript") << QStringLiteral("ForumUrl=javascript:alert(1)");
    QTest::newRow("notice: ftp") << QStringLiteral("NoticeServer=ftp://notice.example.com");
    // The scheme is not filled in for a bare host name.
    QTest::newRow("notice: bare host") << QStringLiteral("NoticeServer=notice.example.com");
    QTest::newRow("notice: blank inside")
        << QStringLiteral("NoticeServer=http://notice example.com");
    QTest::newRow("number: letters") << QStringLiteral("ContactNumber=12345abc");
    QTest::newRow("number: 16 digits") << QStringLiteral("ContactNumber=1234567890123456");
    // The link is checked when it is parsed, with its placeholder still in it.
    QTest::newRow("link: messenger scheme")
        << QStringLiteral("MessengerLink=tencent://message/?uin={number}");
    QTest::newRow("key: capitals") << QStringLiteral("MessengerToken=ABCDEF");
    QTest::newRow("key: blank inside") << QStringLiteral("MessengerToken=abc def");
}

void TestMakerSettings::valuesNotOfTheirKindAreUnset() {
    QFETCH(QString, line);
    const MakerSettings s = chrome::parseMakerSettings(line.toUtf8());
    // Looks at all five fields, so a refused value cannot turn up under another name either.
    QVERIFY(s.forumUrl.isEmpty() && s.contactNumber.isEmpty() && s.messengerLink.isEmpty() &&
            s.messengerToken.isEmpty() && s.noticeServer.isEmpty());
}

void TestMakerSettings::readFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = chrome::makerSettingsPath(dir.path());
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("tdx2dzh_maker.ini"));
    // A file that does not exist reads like an empty one.
    QVERIFY(chrome::readMakerSettings(path).noticeServer.isEmpty());  // missing

    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("NoticeServer=https://notice.example.com\n");
    f.close();
    QCOMPARE(chrome::readMakerSettings(path).noticeServer,
             QStringLiteral("https://notice.example.com"));

    // A file larger than any settings file: nothing of it is taken.
    QVERIFY(f.open(QIODevice::Append));
    // The good line of 40 bytes stays at the front, so the file is now 40 bytes over the limit. A
    // reader that merely stopped at the limit would still find the server; an empty result shows
    // the file was refused whole.
    f.write(QByteArray(chrome::kMakerSettingsMaxBytes, '#'));
    f.close();
    QVERIFY(chrome::readMakerSettings(path).noticeServer.isEmpty());
}

void TestMakerSettings::openableAddresses_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("opened");
    QTest::newRow("http") << QStringLiteral("http://forum.example.com/") << true;
    QTest::newRow("https with path and query")
        << QStringLiteral("https://forum.example.com/a?b=1") << true;
    QTest::newRow("scheme in capitals") << QStringLiteral("HTTPS://forum.example.com") << true;
    // Outer blanks are dropped, whereas the blank inside an address in the last row refuses it.
    QTest::newRow("blanks around") << QStringLiteral("  https://forum.example.com  ") << true;
    QTest::newRow("mailto") << QStringLiteral("mailto:maker@example.com") << true;
    // A mail address has no host to check, so the part after the colon must not be empty instead.
    QTest::newRow("mailto without address") << QStringLiteral("mailto:") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("file") << QStringLiteral("file:///C:/Windows/System32/calc.exe") << false;
    QTest::newRow("drive path") << QStringLiteral("C:\\Windows\\System32\\calc.exe") << false;
    QTest::newRow("share path") << QStringLiteral("\\\\server\\share\\run.bat") << false;
    QTest::newRow("relative") << QStringLiteral("calc.exe") << false;
    // Three slashes leave the host empty and make the rest a path.
    QTest::newRow("http without host") << QStringLiteral("http:///etc/passwd") << false;
    QTest::newRow("ftp") << QStringLiteral("ftp://files.example.com/") << false;
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
    QTest::newRow("messenger scheme") << QStringLiteral("tencent://message/?uin=12345678") << false;
    QTest::newRow("blank inside") << QStringLiteral("https://forum.example.com/a b") << false;
}

void TestMakerSettings::openableAddresses() {
    QFETCH(QString, target);
    QFETCH(bool, opened);
    OpenRecorder rec;
    QCOMPARE(chrome::ShellOpen(target), opened);
    // A refused address must not reach the handler at all; the return value alone would not show
    // that.
    QCOMPARE(rec.opened.size(), opened ? 1 : 0);
    // A failing desktop handler is a failure, reported to no one.
    rec.answer = false;
    QVERIFY(!chrome::ShellOpen(target));
}

void TestMakerSettings::messengerAddress_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<MakerSettings>("settings");
    QTest::addColumn<QString>("address");
    // The text ends in "%20", which looks like a place marker too. arg() replaces the
    // lowest-numbered marker, here %1, so the encoded blank survives. The row for a link without a
    // key expects no such blank.
    const QString withKey = QStringLiteral("https://chat.example.com/open?uin=%1&sig=") + kToken +
                            QStringLiteral("%20");
    QTest::newRow("number and key")
        << QStringLiteral("12345678") << messenger() << withKey.arg(12345678);
    QTest::newRow("1000 is the least")
        << QStringLiteral("1000") << messenger() << withKey.arg(1000);
    QTest::newRow("999 opens nothing") << QStringLiteral("999") << messenger() << QString();
    // The limit is judged by value, 1000, but the address keeps the digits as typed. The expected
    // text is therefore built from a string; a number would lose the zeros.
    QTest::newRow("leading zeros")
        << QStringLiteral("0001000") << messenger() << withKey.arg(QStringLiteral("0001000"));
    QTest::newRow("letters") << QStringLiteral("12ab5678") << messenger() << QString();
    QTest::newRow("no number") << QString() << messenger() << QString();
    QTest::newRow("no link") << QStringLiteral("12345678") << messenger(QString()) << QString();
    // A link that asks for a key gives no address at all, rather than one with an empty signature.
    QTest::newRow("link wants a key that is not set")
        << QStringLiteral("12345678") << messenger(messenger().messengerLink, QString())
        << QString();
    QTest::newRow("link without a key")
        << QStringLiteral("12345678")
        << messenger(QStringLiteral("https://chat.example.com/u/{number}"), QString())
        << QStringLiteral("https://chat.example.com/u/12345678");
    QTest::newRow("link that is no web address")
        << QStringLiteral("12345678")
        << messenger(QStringLiteral("tencent://message/?uin={number}")) << QString();
}

void TestMakerSettings::messengerAddress() {
    QFETCH(QString, number);
    QFETCH(const MakerSettings, settings);
    QFETCH(QString, address);
    // The number passed in is the one used: the settings hold 12345678 in every row, yet the row
    // with 1000 expects 1000, and an empty number does not fall back on theirs.
    QCOMPARE(chrome::messengerAddress(number, settings), address);
    OpenRecorder rec;
    QCOMPARE(chrome::OpenMessengerContact(number, settings), !address.isEmpty());
    QCOMPARE(rec.opened.size(), address.isEmpty() ? 0 : 1);
}

void TestMakerSettings::messengerKeyNeverLogged() {
    // Its own handler is replaced at once; it is here for its destructor, which puts back the
    // handler from before the test.
    OpenRecorder rec;
    // A desktop that cannot open the link and says so, naming it, as the platforms' own do.
    chrome::setShellOpenHandler([](const QUrl& u) {
        qWarning("Unable to launch '%s'", qPrintable(u.toString()));
        return false;
    });
    {
        LogRecorder log;
        QVERIFY(!chrome::OpenMessengerContact(QStringLiteral("12345678"), messenger()));
        // The message has to arrive with the key taken out, not vanish: one message, still with
        // the number in it.
        QCOMPARE(log.messages.size(), 1);
        QVERIFY(log.messages.first().contains(QStringLiteral("12345678")));
        QVERIFY(!log.messages.first().contains(kToken));
        // After the open, messages pass as they are again.
        qWarning("%s", qPrintable(kToken));
        QCOMPARE(log.messages.last(), kToken);
    }
    // The contact line shows the number, never the key.
    QVERIFY(!chrome::contactLineText(messenger()).contains(kToken));
    QVERIFY(chrome::contactLineText(messenger()).contains(QStringLiteral("12345678")));
}

// The test class is declared in a .cpp file, so the moc file must be included here for its
// Q_OBJECT parts to be built.
QTEST_MAIN(TestMakerSettings)
#include "test_makersettings.moc"
