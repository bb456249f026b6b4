// tdx2dzh: the main window.
//
//   tdx2dzh [--tdx DIR] [--dzh DIR] [--dzh-name NAME] [--run | --quit-after-load] [--verbose]
//           [--version]
//
// --tdx and --dzh store the folders in the settings file before the window opens, as typing them
// into the two boxes would. The other options are for unattended runs (scripts, CI): after the
// first read, --dzh-name chooses that Dazhihui data name, --run presses 开始转 and quits when the
// run ends (exit status 0 only when it went to its end), --quit-after-load quits at once. Both
// print the operation log, oldest line first, on stdout. --verbose (or TDX2DZH_QT_DEBUG=1) shows
// Qt's own warnings on stderr, which are otherwise kept from the user's console.
#include <QApplication>
#include <QCommandLineParser>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include "app/AppSettings.h"
#include "app/ConsoleOutput.h"
#include "app/Form1.h"
#include "app/QtTranslation.h"
#include "app/QuietMasks.h"
#ifdef TDX2DZH_HAVE_SINGLE_INSTANCE
#include "app/SingleInstance.h"
#endif
#include "app/WinePlatform.h"
#include "codec/text.h"

namespace {

// A terminal is shown the log as tdx2dzh-cli shows it: each line one line that moves no cursor,
// whatever a crafted name in it holds.
std::string printableLine(const QString& text) { return codec::printableLine(text.toUtf8().toStdString()); }
// A message's own line breaks are kept.
std::string printableLines(const QString& text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    std::string out;
    for (qsizetype i = 0; i < lines.size(); ++i) out += (i > 0 ? "\n" : "") + printableLine(lines[i]);
    return out;
}

void printLog(const app::Form1& form) {
    const QStringList lines = form.logLines();
    QString text;
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        text += QString::fromStdString(printableLine(*it)) + QLatin1Char('\n');
    app::printOut(text);
}

}  // namespace

int main(int argc, char** argv) {
    // Before the application: its platform plug-in may warn while it starts.
    const bool verbose = app::qtMessagesWanted(argc, argv);
    bool console = verbose && app::useParentConsoleForOutput();
    app::installQtMessagePolicy(verbose);
    app::useFreeTypeFontsUnderWine();
    QApplication app(argc, argv);
    app::installQtTranslation(app);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("通达信自定义数据 转 大智慧自定义数据\n"
                       "退出码: 0 正常结束; 1 --run 的转换没有完成, 或没有 --dzh-name 的大智慧数据名; 2 用法错误。"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption tdxOption(QStringLiteral("tdx"), QStringLiteral("先把通达信目录存入设置文件"),
                                       QStringLiteral("DIR"));
    const QCommandLineOption dzhOption(QStringLiteral("dzh"), QStringLiteral("先把大智慧目录存入设置文件"),
                                       QStringLiteral("DIR"));
    const QCommandLineOption dzhNameOption(QStringLiteral("dzh-name"),
                                           QStringLiteral("读取完成后选择这个大智慧数据名"), QStringLiteral("NAME"));
    const QCommandLineOption runOption(QStringLiteral("run"),
                                       QStringLiteral("读取完成后按“开始转”，转换结束后退出并输出操作日志"));
    const QCommandLineOption quitOption(QStringLiteral("quit-after-load"),
                                        QStringLiteral("读取完成后退出并输出操作日志"));
    const QCommandLineOption verboseOption(
        QStringLiteral("verbose"), QStringLiteral("在启动它的控制台上也显示 Qt 自己的警告 (与环境变量 TDX2DZH_QT_DEBUG=1 相同)"));
    parser.addOptions({tdxOption, dzhOption, dzhNameOption, runOption, quitOption, verboseOption});
    const bool parsed = parser.parse(QCoreApplication::arguments()) && parser.positionalArguments().isEmpty();
    if (!parsed || parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")) ||
        parser.isSet(QStringLiteral("version")) || parser.isSet(runOption) || parser.isSet(quitOption))
        console = app::useParentConsoleForOutput() || console;
    if (!parsed) {
        const QString error = parser.errorText().isEmpty() ? QStringLiteral("多余的参数") : parser.errorText();
        app::printErr(QStringLiteral("tdx2dzh: ") + error + QLatin1Char('\n') + parser.helpText());
        return 2;
    }
    // --help-all (added by addHelpOption) gives the same text: the Qt options are Qt's own.
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        app::printOut(parser.helpText());
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        app::printOut(QStringLiteral("tdx2dzh " TDX2DZH_VERSION "\n"));
        return 0;
    }
    const bool run = parser.isSet(runOption);
    const bool quitAfterLoad = parser.isSet(quitOption);

    auto settings = app::makeIniSettings(app::programFolder());
#ifdef TDX2DZH_HAVE_SINGLE_INSTANCE
    // One window per settings file: a second start brings the first one forward and changes
    // nothing. Unattended runs (--run, --quit-after-load) are left to the Dazhihui folder's lock.
    const bool interactive = !run && !quitAfterLoad;
    app::SingleInstance single(QString::fromStdString(settings->filePath()));
    if (interactive && single.askRunningCopy()) {
        app::printErr(QStringLiteral("tdx2dzh: 这个设置文件的窗口已经打开, 已把它带到前面\n"));
        return 0;
    }
#endif
    if (parser.isSet(tdxOption))
        settings->writeValue(app::kTdxFolderKey, parser.value(tdxOption).toStdString());
    if (parser.isSet(dzhOption))
        settings->writeValue(app::kDzhFolderKey, parser.value(dzhOption).toStdString());

    app::Form1Options options;
    options.settings = std::move(settings);
    if (run || quitAfterLoad) {
        // Nobody is there to press OK: the message goes to stderr.
        options.messageBox = [](QWidget*, const QString& caption, const QString& text) {
            app::printErr(caption + QStringLiteral(": ") + QString::fromStdString(printableLines(text)) + QLatin1Char('\n'));
        };
    }
    app::Form1 form(std::move(options));
    if (console) app::closeOnConsoleInterrupt(&form);
#ifdef TDX2DZH_HAVE_SINGLE_INSTANCE
    if (interactive) {
        (void)single.serve([&form] { app::bringWindowForward(&form); });
        // The window opens all the same; a second one on this settings file would go unnoticed.
        if (const QString problem = single.problem(); !problem.isEmpty()) {
            app::printErr(QStringLiteral("tdx2dzh: ") + QString::fromStdString(printableLine(problem)) + QLatin1Char('\n'));
            form.appendLog(" " + problem.toStdString());
        }
    }
#endif
    int status = 0;
    QObject::connect(&form, &app::Form1::firstReadFinished, &form, [&] {
        const auto& u = form.controls();
        if (parser.isSet(dzhNameOption)) {
            const int i = u.大智慧数据名->findText(parser.value(dzhNameOption));
            if (i < 0) {
                app::printErr(QStringLiteral("tdx2dzh: 没有大智慧数据名 ") +
                              QString::fromStdString(codec::printable(parser.value(dzhNameOption).toUtf8().toStdString())) +
                              QLatin1Char('\n'));
                status = 1;
            } else {
                u.大智慧数据名->setCurrentIndex(i);
                emit u.大智慧数据名->activated(i);   // as the user's choice
            }
        }
        if (!run && !quitAfterLoad)
            return;
        // After the handlers of this tick have returned, as a click of the user would come.
        QTimer::singleShot(0, &form, [&] {
            if (run && status == 0) {
                u.Command4->click();
                if (form.lastRunEnd() != convert::RunResult::End::Completed)
                    status = 1;
            }
            printLog(form);
            form.close();
        });
    });
    form.show();
    const int rc = QApplication::exec();
    return status != 0 ? status : rc;
}
