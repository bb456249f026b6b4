// tdx2dzh: the main window.
#include <QApplication>

#include "app/Form1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app::Form1 form;
    form.show();
    return QApplication::exec();
}
