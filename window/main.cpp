#include <QApplication>

#include "removal/files/output_file.h"
#include "removal/system/standard_streams.h"
#include "window/font_configuration.h"
#include "window/form1.h"

int main(int argc, char* argv[]) {
    // Started from a desktop with a stream closed, the program's own
    // messages would otherwise go into whatever file took its number.
    tamsel::HoldClosedStandardStreams();
    FontConfigurationReader fonts;  // read while the application connects to the display
    QApplication application(argc, argv);
    fonts.Wait();
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(TAMSEL_APPLICATION_ID));
    // A session that ends the program during a run leaves no partial output.
    tamsel::RemovePendingOutputOnSignals();
    Form1 form;
    form.show();
    return QApplication::exec();
}
