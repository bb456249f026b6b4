// picker_demo: the two picker buttons, the two folder boxes and Picture1, wired the way
// PickerPanel.h tells the main window to, with the system's gatherer (under Wine on Linux).
// For looking at the panel by eye (under Xvfb or on a desktop); not a test.
//
//   picker_demo [tdx|dzh]    opens the panel for that target at once
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <cstdio>

#include "picker/PickerPanel.h"

namespace {
constexpr int px(int twips) { return (twips + 7) / 15; }
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setObjectName(QStringLiteral("Form1"));
    window.resize(px(14625), px(8820));
    auto* command5 = new QPushButton(QStringLiteral("进程选择通达信目录"), &window);
    command5->setGeometry(px(120), px(990), px(1935), px(375));
    auto* command6 = new QPushButton(QStringLiteral("进程选择大智慧目录"), &window);
    command6->setGeometry(px(120), px(1360), px(1935), px(375));
    auto* tdxBox = new QLineEdit(&window);
    tdxBox->setGeometry(px(2280), px(1080), px(4215), px(270));
    auto* dzhBox = new QLineEdit(&window);
    dzhBox->setGeometry(px(2280), px(1440), px(4215), px(270));

    auto* picker = new picker::PickerPanel(&window);
    QObject::connect(command5, &QPushButton::clicked, picker,
                     [=] { picker->open(locator::Target::Tongdaxin, command5); });
    QObject::connect(command6, &QPushButton::clicked, picker,
                     [=] { picker->open(locator::Target::Dazhihui, command6); });
    QObject::connect(picker, &picker::PickerPanel::folderChosen, &window,
                     [=](locator::Target target, const QString& folder) {
                         (target == locator::Target::Dazhihui ? dzhBox : tdxBox)->setText(folder);
                         std::printf("chosen: %s\n", folder.toUtf8().constData());
                     });
    QObject::connect(picker, &picker::PickerPanel::logMessage, &window,
                     [](const QString& m) { std::printf("log:%s\n", m.toUtf8().constData()); });
    window.show();
    const QStringList args = app.arguments();
    if (args.size() > 1) (args[1] == QStringLiteral("dzh") ? command6 : command5)->click();
    return app.exec();
}
