// The decoding of camera JSON without a manager: the colour-wheel reader and the endpoint table
// of a full fetch. The mapping of every endpoint is checked through all its routes in
// tst_cameramanager_state.

#include "camera/camerastatejson.h"

#include <QJsonObject>
#include <QSet>
#include <QTest>

class TestCameraStateJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readColorWheelTakesOnlyPresentKeys()
    {
        ColorWheel wheel{1, 2, 3, 4};
        readColorWheel(QJsonObject{{"blue", 0.5}, {"luma", "x"}}, wheel);
        QCOMPARE(wheel.red, 1.0);
        QCOMPARE(wheel.green, 2.0);
        QCOMPARE(wheel.blue, 0.5);
        QCOMPARE(wheel.luma, 0.0);
    }

    void fullFetchAsksSixtyEndpoints()
    {
        const QStringList endpoints = CameraStateJson::fullFetchEndpoints();
        QCOMPARE(endpoints.size(), 60);
        QCOMPARE(QSet<QString>(endpoints.cbegin(), endpoints.cend()).size(), 60);
        QCOMPARE(endpoints.first(), QStringLiteral("lens/iris"));
        QCOMPARE(endpoints.at(43), QStringLiteral("camera/timingReferenceLock"));
        QCOMPARE(endpoints.at(44), QStringLiteral("monitoring/HDMI/cleanFeed"));
        QCOMPARE(endpoints.last(), QStringLiteral("monitoring/MainSDI/frameGrids"));
        QVERIFY(!endpoints.contains(QStringLiteral("livestreams/0")));
    }
};

QTEST_GUILESS_MAIN(TestCameraStateJson)
#include "tst_camerastatejson.moc"
