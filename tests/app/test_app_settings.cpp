// The settings file as the window uses it: never created at start-up, written on every change
// of a folder box, read back by the next start, GBK on disk, values cut at 1439 bytes, no keys
// smuggled in through a line break, and the user's configuration folder (made when missing)
// when the program's folder cannot be written.
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "AppTestSupport.h"
#include "codec/gbk.h"

using namespace apptest;

namespace {

const std::string kFile = "洛岑_通达信_转_大智慧_自定义数据_setup.ini";

std::unique_ptr<app::Form1> startWithIni(const QString& appFolder, MessageRecorder& messages) {
    app::Form1Options o;
    o.appFolder = appFolder;
    o.messageBox = messages.fn();
    auto form = std::make_unique<app::Form1>(std::move(o));
    form->show();
    if (!waitForFirstRead(*form))
        qWarning("the first read did not finish");
    return form;
}

// A path as the program spells it: with the system's own separators.
std::string nativePath(const QString& folder) {
    return app::withTrailingSeparator(folder).toStdString();
}
std::string iniPath(const QTemporaryDir& dir) { return nativePath(dir.path()) + kFile; }
// The settings file in the user's configuration folder `config`: a folder of our own in it on
// Linux, the folder itself (%APPDATA%) on Windows.
std::string inConfigFolder(const QString& config) {
#ifdef Q_OS_WIN
    return nativePath(config) + kFile;
#else
    return nativePath(config + QStringLiteral("/tdx2dzh")) + kFile;
#endif
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size())),
                  std::ios::binary | std::ios::trunc)
        << bytes;
}

bool exists(const std::string& path) {
    return std::filesystem::exists(
        std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size())));
}

// The user's configuration folder pointed at a folder of the test, and put back afterwards.
class ConfigFolderVariable {
public:
    explicit ConfigFolderVariable(const QString& folder) : m_old(qgetenv(kName)) {
        qputenv(kName, QDir::toNativeSeparators(folder).toUtf8());
    }
    ~ConfigFolderVariable() {
        if (m_old.isNull())
            qunsetenv(kName);
        else
            qputenv(kName, m_old);
    }
    ConfigFolderVariable(const ConfigFolderVariable&) = delete;
    ConfigFolderVariable& operator=(const ConfigFolderVariable&) = delete;

private:
#ifdef Q_OS_WIN
    static constexpr const char* kName = "APPDATA";
#else
    static constexpr const char* kName = "XDG_CONFIG_HOME";
#endif
    QByteArray m_old;
};

}  // namespace

class TestAppSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void programFolder();
    void roundTrip();
    void longValueComesBackCut();
    void lineBreakAddsNoKey();
    void unwritableProgramFolder();
    void missingConfigFolderMadeOnFirstWrite();
    void folderGbkCannotSpell();
    void dazhihuiChoiceRememberedPerTongdaxinDataSet();
    void aUtf8FileIsReadAndWrittenBackUtf8();
    void aLinkOrAFileInNeitherEncodingIsRefusedOnce();
};

void TestAppSettings::programFolder() {
    const QString sep = QDir::separator();
    QCOMPARE(app::withTrailingSeparator(QStringLiteral("/opt/tdx2dzh")),
             QDir::toNativeSeparators(QStringLiteral("/opt/tdx2dzh/")));
    QCOMPARE(app::withTrailingSeparator(QStringLiteral("/opt/tdx2dzh/")),
             QDir::toNativeSeparators(QStringLiteral("/opt/tdx2dzh/")));
    QCOMPARE(app::withTrailingSeparator(QStringLiteral("/")), sep);
    QVERIFY(app::programFolder().endsWith(sep));
    QVERIFY(!app::programFolder().endsWith(sep + sep));
}

void TestAppSettings::roundTrip() {
    QTemporaryDir appDir;
    auto inst = makeInstallation(Layout::SequenceFirst, 4, 10);
    MessageRecorder messages;
    {
        auto form = startWithIni(appDir.path(), messages);
        // First start: empty boxes, and the file is still not there.
        QCOMPARE(form->controls().通达信目录->text(), QString());
        QVERIFY(!exists(iniPath(appDir)));
        QCOMPARE(form->settings().filePath(), iniPath(appDir));
        // The picker assigns the boxes the same way.
        form->controls().通达信目录->setText(inst->tdx);
        form->controls().大智慧根目录->setText(QStringLiteral("D:\\大智慧365"));
        QVERIFY(exists(iniPath(appDir)));
    }
    // GBK, and laid out as the Windows profile functions lay out a file they created.
    const std::string expected = codec::utf8ToGbk("[洛岑_通达信_转_大智慧_自定义数据]\r\n通达信目录=" + inst->tdx.toStdString() +
                                                  "\r\n大智慧目录=D:\\大智慧365\r\n");
    QCOMPARE(readBytes(iniPath(appDir)), expected);

    auto again = startWithIni(appDir.path(), messages);
    QCOMPARE(again->controls().通达信目录->text(), inst->tdx);
    QCOMPARE(again->controls().大智慧根目录->text(), QStringLiteral("D:\\大智慧365"));
    QCOMPARE(again->listCount(again->controls().List4), 4);
    // Start-up wrote nothing.
    QCOMPARE(readBytes(iniPath(appDir)), expected);
}

void TestAppSettings::longValueComesBackCut() {
    QTemporaryDir appDir;
    writeBytes(iniPath(appDir), codec::utf8ToGbk("[洛岑_通达信_转_大智慧_自定义数据]\r\n通达信目录=") + std::string(2000, 'a') +
                                    codec::utf8ToGbk("\r\n大智慧目录=" + std::string(800, 'b') + "大智慧\r\n"));
    MessageRecorder messages;
    auto form = startWithIni(appDir.path(), messages);
    QCOMPARE(form->controls().通达信目录->text(), QString(1439, u'a'));
    // 800 + 6 bytes fit whole.
    QCOMPARE(form->controls().大智慧根目录->text(), QString(800, u'b') + QStringLiteral("大智慧"));
}

void TestAppSettings::lineBreakAddsNoKey() {
    QTemporaryDir appDir;
    MessageRecorder messages;
    auto form = startWithIni(appDir.path(), messages);
    form->controls().通达信目录->setText(QStringLiteral("D:\\tdx"));
    form->controls().大智慧根目录->setText(QStringLiteral("D:\\dzh\r\n[其它]\r\n通达信目录=C:\\evil"));
    const std::string after = readBytes(iniPath(appDir));
    QVERIFY2(after.find(codec::utf8ToGbk("[其它]")) == std::string::npos, after.c_str());
    auto again = startWithIni(appDir.path(), messages);
    QCOMPARE(again->controls().通达信目录->text(), QStringLiteral("D:\\tdx"));
}

void TestAppSettings::unwritableProgramFolder() {
    QTemporaryDir config;
    const ConfigFolderVariable variable(config.path());
    // A program folder that no one can write into, not even root.
    const QString appFolder = config.path() + QStringLiteral("/missing/bin");
    MessageRecorder messages;
    const std::string inConfig = inConfigFolder(config.path());
    {
        auto form = startWithIni(appFolder, messages);
        QCOMPARE(form->settings().filePath(), inConfig);
        const QString notice = QStringLiteral(" 程序目录不能写入，设置保存在: ") + q(inConfig);
        QCOMPARE(countMessages(*form, notice), 1);
        form->controls().通达信目录->setText(QStringLiteral("D:\\tdx"));
        form->controls().通达信目录->setText(QStringLiteral("D:\\tdx2"));
        QCOMPARE(countMessages(*form, notice), 1);
        QVERIFY(exists(inConfig));
    }
    auto again = startWithIni(appFolder, messages);
    QCOMPARE(again->controls().通达信目录->text(), QStringLiteral("D:\\tdx2"));
}

void TestAppSettings::missingConfigFolderMadeOnFirstWrite() {
    // A new user's configuration folder (~/.config) may not exist yet: the first change of a box
    // makes it, instead of losing the value.
    QTemporaryDir home;
    const QString config = home.path() + QStringLiteral("/.config");
    const ConfigFolderVariable variable(config);
    const QString appFolder = home.path() + QStringLiteral("/missing/bin");
    MessageRecorder messages;
    const std::string inConfig = inConfigFolder(config);
    {
        auto form = startWithIni(appFolder, messages);
        QVERIFY(!QDir(config).exists());   // starting creates nothing
        form->controls().通达信目录->setText(QStringLiteral("D:\\tdx"));
        QVERIFY(exists(inConfig));
    }
    auto again = startWithIni(appFolder, messages);
    QCOMPARE(again->controls().通达信目录->text(), QStringLiteral("D:\\tdx"));
}

void TestAppSettings::folderGbkCannotSpell() {
    QTemporaryDir appDir;
    auto inst = makeInstallation(Layout::SequenceFirst, 4, 10);
    // The same installation in a folder whose name has a character that GBK has not.
    const QString odd = inst->root.filePath(QStringLiteral("通达信\U00020BB7"));
    std::filesystem::rename(std::filesystem::path(inst->tdx.toStdU16String()), std::filesystem::path(odd.toStdU16String()));
    MessageRecorder messages;
    auto form = startWithIni(appDir.path(), messages);
    form->controls().大智慧根目录->setText(QStringLiteral("D:\\大智慧365"));
    const std::string before = readBytes(iniPath(appDir));
    form->controls().通达信目录->setText(odd);
    // It serves this session, the log says that it cannot be kept, and the file stays as it was.
    QCOMPARE(form->listCount(form->controls().List4), 4);
    const QString said = QStringLiteral(" 通达信目录“") + odd +
                         QStringLiteral("”含有GBK编码无法表示的字符: 本次运行中可以使用，但不能保存到设置文件，设置文件保持原样");
    QCOMPARE(countMessages(*form, said), 1);
    QCOMPARE(readBytes(iniPath(appDir)), before);
    // A folder that can be stored again is stored, and said nothing of.
    form->controls().通达信目录->setText(QStringLiteral("D:\\tdx"));
    QCOMPARE(countMessages(*form, said), 1);
    auto again = startWithIni(appDir.path(), messages);
    QCOMPARE(again->controls().通达信目录->text(), QStringLiteral("D:\\tdx"));
    QCOMPARE(again->controls().大智慧根目录->text(), QStringLiteral("D:\\大智慧365"));
}

void TestAppSettings::dazhihuiChoiceRememberedPerTongdaxinDataSet() {
    QTemporaryDir appDir;
    auto inst = makeInstallation(Layout::Sample, 4, 10);
    writeBytes(iniPath(appDir), codec::utf8ToGbk("[洛岑_通达信_转_大智慧_自定义数据]\r\n通达信目录=" + inst->tdx.toStdString() +
                                                 "\r\n大智慧目录=" + inst->dzh.toStdString() + "\r\n"));
    MessageRecorder messages;
    {
        auto form = startWithIni(appDir.path(), messages);
        const auto& u = form->controls();
        // At start the Dazhihui data set of the Tongdaxin one's name and kind.
        QCOMPARE(u.数据名->currentText(), QStringLiteral("日线指标"));
        QCOMPARE(u.大智慧数据名->currentText(), QStringLiteral("日线指标"));
        // The user's own choice for 日线指标 comes back whenever 日线指标 is chosen.
        chooseItem(u.大智慧数据名, findItem(u.大智慧数据名, QStringLiteral("空数据")));
        chooseItem(u.数据名, findItem(u.数据名, QStringLiteral("题材")));
        QCOMPARE(u.大智慧数据名->currentText(), QStringLiteral("题材"));
        chooseItem(u.数据名, findItem(u.数据名, QStringLiteral("日线指标")));
        QCOMPARE(u.大智慧数据名->currentText(), QStringLiteral("空数据"));
    }
    QVERIFY(readBytes(iniPath(appDir)).find(codec::utf8ToGbk("\r\n数据号1的大智慧数据名=空数据\r\n")) != std::string::npos);
    // And at the next start.
    auto again = startWithIni(appDir.path(), messages);
    QCOMPARE(again->controls().大智慧数据名->currentText(), QStringLiteral("空数据"));
}

void TestAppSettings::aUtf8FileIsReadAndWrittenBackUtf8() {
    // As an editor saves it: UTF-8, with or without its mark.
    auto inst = makeInstallation(Layout::SequenceFirst, 4, 10);
    for (const std::string& mark : {std::string("\xEF\xBB\xBF"), std::string()}) {
        QTemporaryDir appDir;
        const std::string head = mark + "[洛岑_通达信_转_大智慧_自定义数据]\r\n; 我改过\r\n通达信目录=" + inst->tdx.toStdString() + "\r\n";
        writeBytes(iniPath(appDir), head);
        MessageRecorder messages;
        auto form = startWithIni(appDir.path(), messages);
        QCOMPARE(form->controls().通达信目录->text(), inst->tdx);
        QCOMPARE(form->listCount(form->controls().List4), 4);
        form->controls().大智慧根目录->setText(QStringLiteral("D:\\大智慧365"));
        QCOMPARE(readBytes(iniPath(appDir)), head + "大智慧目录=D:\\大智慧365\r\n");
    }
}

void TestAppSettings::aLinkOrAFileInNeitherEncodingIsRefusedOnce() {
#ifndef Q_OS_WIN
    QTemporaryDir appDir, outsideDir;
    const std::string outside = nativePath(outsideDir.path()) + "id_ed25519";
    const std::string secret = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    writeBytes(outside, secret);
    struct Case {
        const char* what;
        bool link;
        std::string bytes;
        QString said;
    };
    const QList<Case> cases = {
        {"a link to an outside file", true, {}, QStringLiteral("设置文件是链接")},
        {"neither GBK nor UTF-8", false, "[洛岑_通达信_转_大智慧_自定义数据]\r\n通达信目录=\x80\xFF\r\n",
         QStringLiteral("设置文件第2行既不是GBK编码也不是UTF-8编码")},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(iniPath(appDir));
        if (c.link)
            std::filesystem::create_symlink(outside, iniPath(appDir));
        else
            writeBytes(iniPath(appDir), c.bytes);
        MessageRecorder messages;
        auto form = startWithIni(appDir.path(), messages);
        QVERIFY2(countStartingWith(*form, QLatin1Char(' ') + c.said) == 1, c.what);
        QCOMPARE(form->controls().通达信目录->text(), QString());
        form->controls().通达信目录->setText(QStringLiteral("D:\\tdx"));
        form->controls().大智慧根目录->setText(QStringLiteral("D:\\dzh"));
        QVERIFY2(countStartingWith(*form, QLatin1Char(' ') + c.said) == 1, c.what);
        // Neither replaced nor written through.
        QCOMPARE(std::filesystem::is_symlink(iniPath(appDir)), c.link);
        QCOMPARE(readBytes(outside), secret);
        if (!c.link) QCOMPARE(readBytes(iniPath(appDir)), c.bytes);
    }
#endif
}

QTEST_MAIN(TestAppSettings)
#include "test_app_settings.moc"
