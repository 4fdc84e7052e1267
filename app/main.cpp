#include "app/filelogger.h"
#include "app/mainwindow.h"
#include "app/messagehandler.h"
#include "app/signalwatcher.h"
#include "app/startup.h"
#include "app/wheelguard.h"

#include <QApplication>
#include <QDebug>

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

    // Outlives the window, so a second signal during its teardown still ends the process.
    SignalWatcher stopSignals;

    // Destroyed only after the log file is closed, so its teardown writes nothing there.
    MainWindow window(nullptr, false);
    // A stop signal ends the program the way closing its window does: the window saves.
    QObject::connect(&stopSignals, &SignalWatcher::stopRequested, &window, [&window](int signal) {
        qInfo().noquote() << "Kevra Control:" << SignalWatcher::signalName(signal)
                          << "received - saving and closing as when the window is closed";
        window.close();
        QCoreApplication::quit();
    });
    window.show();
    const int result = app.exec();
    logger->close();
    return result;
}
