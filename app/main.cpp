#include "app/filelogger.h"
#include "app/messagehandler.h"
#include "app/wheelguard.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kevra Control"));
    QApplication::setApplicationVersion(QStringLiteral("1.2.4"));
    QApplication::setOrganizationName(QStringLiteral("KevraControl"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/KevraControl.png")));

    for (const char* face : {"Regular", "Medium", "SemiBold", "Bold"})
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/IBMPlexSans-%1.otf").arg(QLatin1String(face)));
    QFont font(QStringLiteral("IBM Plex Sans"));
    font.setPointSizeF(13);
    QApplication::setFont(font);

    FileLogger* logger = FileLogger::instance();
    logger->open();
    installMessageHandler();
    if (wantsVerboseLogging(QApplication::arguments()))
        logger->verbose = true;

    auto* guard = new WheelGuard(&app);
    app.installEventFilter(guard);

    logger->close();
    return 0;
}
