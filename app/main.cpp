#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kevra Control"));
    QApplication::setOrganizationName(QStringLiteral("KevraControl"));
    return 0;
}
