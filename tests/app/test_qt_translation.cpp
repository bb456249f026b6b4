// Qt's own texts in Chinese: the standard buttons of the window's message boxes read 确定 and
// 取消 (Qt's translation qtbase_zh_CN.qm, beside the program on Windows, Qt's translations
// folder on Linux), whatever the system's language.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "app/QtTranslation.h"

class TestQtTranslation : public QObject {
    Q_OBJECT
private slots:
    void standardButtonsReadChinese() {
        const QString file = app::installQtTranslation(*QCoreApplication::instance());
        QVERIFY2(!file.isEmpty(), qPrintable(QStringLiteral("qtbase_zh_CN.qm not found in ") +
                                             app::qtTranslationFolders().join(QStringLiteral(", ")) +
                                             QStringLiteral(" (Debian: qt6-translations-l10n)")));
        QMessageBox box(QMessageBox::Information, QStringLiteral("标题"), QStringLiteral("文字"),
                        QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
        const struct {
            QMessageBox::StandardButton button;
            const char16_t* text;
        } cases[] = {{QMessageBox::Ok, u"确定"}, {QMessageBox::Cancel, u"取消"}, {QMessageBox::Yes, u"是"},
                     {QMessageBox::No, u"否"}};
        for (const auto& c : cases) {
            // 是(&Y): with its key, where the translation gives one.
            const QString shown = box.button(c.button)->text();
            QVERIFY2(shown.startsWith(QString::fromUtf16(c.text)), qPrintable(shown));
        }
    }
};

QTEST_MAIN(TestQtTranslation)
#include "test_qt_translation.moc"
