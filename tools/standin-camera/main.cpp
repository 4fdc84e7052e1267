// standin-camera: one or more stand-in Blackmagic cameras a person can point Kevra Control at.
//
// Each camera serves the REST control API ("http://IP/control/api/v1/...") and the event
// WebSocket ("ws://IP/control/api/v1/event/websocket") on one address and port, starts with a
// realistic camera state, keeps what it is told (PUT), reports changes to subscribed sockets
// and stores presets in memory.
//
// Usage:
//   standin-camera [--address 127.0.0.2] [--port 80] [--count 1] [--product "Studio Camera 4K Pro"]
//                  [--version 8.6.1] [--server BlackmagicDesign] [--not-camera]
//                  [--settings FILE] [--verbose]
//
//   --count N        N cameras on consecutive addresses from --address (127.0.0.2 .. 127.0.0.N+1)
//   --server TEXT    the HTTP Server header; "" sends none
//   --not-camera     "camera/id" answers 404, as on a recorder or a converter
//   --settings FILE  the bytes a saved preset holds (a real .cset file makes the preset tools work)
//   --verbose        print every request and WebSocket message
//
// Port 80 and addresses other than 127.0.0.1 usually need a private network namespace:
//   scripts/netns-exec build/tools/standin-camera --count 4 &
// then, in the same namespace, "curl http://127.0.0.2/control/api/v1/system/product".
// To use it with the application, run both inside one namespace, or pick a free port on
// 127.0.0.1 (--address 127.0.0.1 --port 8080) and add the camera as "127.0.0.1:8080".
// Ctrl-C ends it.

#include "tests/support/standincamera.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("standin-camera"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in Blackmagic camera (REST API and event WebSocket)."));
    parser.addHelpOption();
    const QCommandLineOption addressOpt("address", "First address to listen on.", "ip", "127.0.0.2");
    const QCommandLineOption portOpt("port", "TCP port.", "port", "80");
    const QCommandLineOption countOpt("count", "Number of cameras on consecutive addresses.", "n", "1");
    const QCommandLineOption productOpt("product", "Product name.", "name", "Studio Camera 4K Pro");
    const QCommandLineOption versionOpt("version", "Software version.", "text", "8.6.1");
    const QCommandLineOption serverOpt("server", "HTTP Server header (empty: none).", "text", "BlackmagicDesign");
    const QCommandLineOption notCameraOpt("not-camera", "Answer 404 on camera/id.");
    const QCommandLineOption settingsOpt("settings", "File whose bytes saved presets hold.", "file");
    const QCommandLineOption verboseOpt("verbose", "Print every request.");
    parser.addOptions(
        {addressOpt, portOpt, countOpt, productOpt, versionOpt, serverOpt, notCameraOpt, settingsOpt, verboseOpt});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    bool ok = false;
    const QHostAddress first(parser.value(addressOpt));
    const uint port = parser.value(portOpt).toUInt(&ok);
    if (first.protocol() != QAbstractSocket::IPv4Protocol || !ok || port == 0 || port > 65535) {
        err << "standin-camera: need an IPv4 --address and a --port from 1 to 65535\n";
        return 2;
    }
    const int count = parser.value(countOpt).toInt(&ok);
    if (!ok || count < 1 || count > 250) {
        err << "standin-camera: --count must be 1 to 250\n";
        return 2;
    }
    QByteArray settings;
    if (parser.isSet(settingsOpt)) {
        QFile f(parser.value(settingsOpt));
        if (!f.open(QIODevice::ReadOnly)) {
            err << "standin-camera: cannot read " << f.fileName() << ": " << f.errorString() << '\n';
            return 2;
        }
        settings = f.readAll();
    }

    std::vector<std::unique_ptr<StandinCamera>> cameras;
    for (int i = 0; i < count; ++i) {
        const QHostAddress address(first.toIPv4Address() + quint32(i));
        auto cam = std::make_unique<StandinCamera>(address.toString(), quint16(port));
        cam->setProductName(parser.value(productOpt));
        cam->setSoftwareVersion(parser.value(versionOpt));
        cam->setServerHeader(parser.value(serverOpt).toUtf8());
        cam->setIsCamera(!parser.isSet(notCameraOpt));
        cam->setCurrentSettings(settings);
        cam->tuning.logRequests = false; // runs for hours; the log would only grow
        if (!cam->listen()) {
            err << "standin-camera: cannot listen on " << address.toString() << ':' << port << ": "
                << cam->errorString() << '\n';
            return 1;
        }
        if (parser.isSet(verboseOpt)) {
            const QString ip = cam->ip();
            QObject::connect(cam.get(), &StandinCamera::requestReceived, cam.get(),
                             [ip](const StandinCamera::Request& r) {
                                 QTextStream(stdout)
                                     << ip << ' ' << r.method << ' ' << r.rawPath
                                     << (r.body.isEmpty() ? QString()
                                                          : QStringLiteral(" (%1 bytes)").arg(r.body.size()))
                                     << Qt::endl;
                             });
            QObject::connect(cam.get(), &StandinCamera::webSocketMessageReceived, cam.get(),
                             [ip](const QString& text) { QTextStream(stdout) << ip << " ws " << text << Qt::endl; });
        }
        out << "Serving \"" << cam->productName() << "\" at " << cam->apiUrl() << " and " << cam->webSocketUrl()
            << Qt::endl;
        cameras.push_back(std::move(cam));
    }
    return app.exec();
}
