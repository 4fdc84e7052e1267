#include "app/filelogger.h"
#include "app/mainwindow.h"
#include "app/messagehandler.h"
#include "app/startup.h"
#include "app/wheelguard.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    setUpApplication();

    FileLogger* logger = FileLogger::instance();
    logger->open();
    installMessageHandler();
    if (wantsVerboseLogging(QApplication::arguments()))
        logger->verbose = true;

    auto* guard = new WheelGuard(&app);
    app.installEventFilter(guard);

    // Destroyed only after the log file is closed, so its teardown writes nothing there.
    MainWindow window(nullptr, false);
    window.show();
    const int result = app.exec();
    logger->close();
    return result;
}
