// Feeds arbitrary bytes to the OSC packet handler as if they had arrived in one datagram, and
// checks what it hands on: only the argument types of the listener's table, nothing read
// outside the datagram.

#include "control/osc/osclistener.h"

#include <QCoreApplication>
#include <QMetaType>

#include <cstdint>
#include <cstdlib>

#include <ip/IpEndpointName.h>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void checkArguments(const QString&, const QVariantList& args)
{
    for (const QVariant& arg : args) {
        switch (arg.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Double:
        case QMetaType::QString: break;
        default: std::abort();
        }
    }
}

struct Harness {
    Harness()
    {
        qInstallMessageHandler(quiet);
        QObject::connect(&listener, &OscListener::messageReceived, &checkArguments);
    }
    int argc = 1;
    char name[15] = "fuzz_oscpacket";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    OscListener listener;
    OscHandler handler{&listener};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Harness* harness = new Harness; // lives until exit; the thread is never started
    if (size > 65507)                      // no UDP datagram is larger
        return 0;
    harness->handler.ProcessPacket(reinterpret_cast<const char*>(data), int(size), IpEndpointName());
    QCoreApplication::sendPostedEvents(&harness->listener);
    return 0;
}
