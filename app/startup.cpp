#include "app/startup.h"

#include "app/kevraversion.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>

void setUpApplication()
{
    QApplication::setApplicationName(QStringLiteral("Kevra Control"));
    QApplication::setApplicationVersion(QLatin1String(Kevra::Version));
    QApplication::setOrganizationName(QStringLiteral("KevraControl"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/KevraControl.png")));

    // A face that does not load is skipped; Qt then falls back to a system face.
    for (const char* face : {"Regular", "Medium", "SemiBold", "Bold"})
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/IBMPlexSans-%1.otf").arg(QLatin1String(face)));
    QFont font(QStringLiteral("IBM Plex Sans"));
    font.setPointSizeF(13);
    QApplication::setFont(font);
}
