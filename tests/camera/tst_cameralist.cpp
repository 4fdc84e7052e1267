/*
 * Checks the camera registry at three levels: the live list with its signals and look-ups, the
 * JSON form of one camera and of the whole list, and the file that holds them. The tests build
 * cameras with a small helper, put them into a list of their own, and count signals with spies
 * created just before the step under test, so that earlier additions are not counted. Files go
 * into temporary folders that vanish with the test. The one thing the tests share is the memory of
 * index warnings already given, which outlives a single list.
 */
#include "camera/cameralist.h"
#include "tests/support/fulldisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The name is derived from the id ("a" gives "Cam a"). Address and MAC stay empty unless given,
// and every field not named here keeps the default of Camera, so a test that cares about model,
// status or the disconnected flag sets it itself.
Camera makeCamera(const QString& id, int index, const QString& ip = QString(), const QString& mac = QString())
{
    Camera camera;
    camera.id = id;
    camera.name = QStringLiteral("Cam ") + id;
    camera.ip = ip;
    camera.index = index;
    camera.mac = mac;
    return camera;
}

// Keeps the order of the given list, so comparing the result checks the sorting as well as the
// membership.
QStringList idsOf(const QList<Camera>& cameras)
{
    QStringList ids;
    for (const Camera& camera : cameras)
        ids << camera.id;
    return ids;
}

} // namespace

class TestCameraList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Adding an id that is already there replaces the whole record and starts its state afresh.
    // Both additions announce themselves, so there are two signals of each kind for one camera in
    // the list.
    void addReplacesCameraAndResetsState()
    {
        CameraList list;
        QSignalSpy added(&list, &CameraList::cameraAdded);
        QSignalSpy changed(&list, &CameraList::changed);
        list.addCamera(makeCamera(QStringLiteral("a"), 1, QStringLiteral("127.0.0.2")));
        // Any value other than the default of 800 will do: it has to differ, or the reset checked
        // at the end could not be told from a state that was kept.
        list.state(QStringLiteral("a"))->iso = 3200;

        Camera again = makeCamera(QStringLiteral("a"), 7, QStringLiteral("127.0.0.9"),
                                  QStringLiteral("aa:bb:cc:dd:ee:ff"));
        again.model = QStringLiteral("URSA");
        again.status = Connected;
        list.addCamera(again);

        QCOMPARE(added.count(), 2);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(list.count(), 1);
        const Camera* stored = list.camera(QStringLiteral("a"));
        // A failed QVERIFY returns from the test, so the lines below never follow a null pointer.
        QVERIFY(stored);
        QCOMPARE(stored->index, 7);
        QCOMPARE(stored->ip, QStringLiteral("127.0.0.9"));
        QCOMPARE(stored->model, QStringLiteral("URSA"));
        QCOMPARE(stored->status, int(Connected));
        QCOMPARE(list.state(QStringLiteral("a"))->iso, 800);
    }

    // Removing an id that was never added still emits both signals, with the unknown id as the
    // argument. The spies start after the addition, so the two counted changes are the two
    // removals. The state goes together with the camera.
    void removeAlwaysAnnounces()
    {
        CameraList list;
        list.addCamera(makeCamera(QStringLiteral("a"), 1));
        QSignalSpy removed(&list, &CameraList::cameraRemoved);
        QSignalSpy changed(&list, &CameraList::changed);
        list.removeCamera(QStringLiteral("a"));
        list.removeCamera(QStringLiteral("never-there"));
        QCOMPARE(removed.count(), 2);
        QCOMPARE(removed.at(1).at(0).toString(), QStringLiteral("never-there"));
        QCOMPARE(changed.count(), 2);
        QVERIFY(!list.camera(QStringLiteral("a")));
        QVERIFY(!list.state(QStringLiteral("a")));
    }

    // Unlike adding, updating never creates a camera: the unknown id "b" yields no signal. For a
    // known id the name and index change while the state stays.
    void updateTouchesOnlyRegisteredCameras()
    {
        CameraList list;
        list.addCamera(makeCamera(QStringLiteral("a"), 1));
        // Set so that an update which went through the replacing path of addCamera would show: the
        // flag would be back at its default.
        list.state(QStringLiteral("a"))->recording = true;
        QSignalSpy changed(&list, &CameraList::changed);
        list.updateCamera(QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("127.0.0.3"), 2);
        QCOMPARE(changed.count(), 0);
        list.updateCamera(QStringLiteral("a"), QStringLiteral("Wide"), QStringLiteral("127.0.0.4"), 5);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(list.camera(QStringLiteral("a"))->name, QStringLiteral("Wide"));
        QCOMPARE(list.cameraByIndex(5)->id, QStringLiteral("a"));
        QVERIFY(list.state(QStringLiteral("a"))->recording);
    }

    void lookups()
    {
        CameraList list;
        list.addCamera(
            makeCamera(QStringLiteral("a"), 1, QStringLiteral("127.0.0.2"), QStringLiteral("00:11:22:33:44:55")));
        list.addCamera(makeCamera(QStringLiteral("b"), 2, QStringLiteral("127.0.0.3")));

        QCOMPARE(list.cameraByIp(QStringLiteral("127.0.0.3"))->id, QStringLiteral("b"));
        QVERIFY(!list.cameraByIp(QStringLiteral("127.0.0.03")));
        QCOMPARE(list.cameraByMac(QStringLiteral("00:11:22:33:44:55"))->id, QStringLiteral("a"));
        QVERIFY(!list.cameraByMac(QStringLiteral("00:11:22:33:44:5A")));
        // Camera "b" has an empty MAC: an empty lookup must still find nothing.
        QVERIFY(!list.cameraByMac(QString()));
        QCOMPARE(list.cameraByIndex(1)->id, QStringLiteral("a"));
        QVERIFY(!list.cameraByIndex(3));
        QVERIFY(!list.camera(QStringLiteral("c")));
    }

    // With several cameras on one index the look-up must not depend on the order of adding: "m"
    // comes first here, yet "c" is found because it sorts before "m" and "x".
    void sharedIndexPicksSmallestIdAndWarnsOnce()
    {
        CameraList list;
        for (const char* id : {"m", "c", "x"})
            list.addCamera(makeCamera(QString::fromLatin1(id), 2));
        // The expected message is consumed once, by the first look-up below; any later one meets
        // failOnWarning and fails the test. As the warning is remembered beyond one list, a test
        // running earlier in this process that looks up a shared index 2 would use it up, and this
        // expectation would then go unmet.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("share OSC index 2 - give each camera its own index")));
        QTest::failOnWarning(QRegularExpression(QStringLiteral("share OSC index")));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(list.cameraByIndex(2)->id, QStringLiteral("c"));
        // Repeated lookups and even a new registry give no further warning for index 2.
        CameraList other;
        // Two new ids in a new list, so silence here shows that the memory goes by index and
        // belongs neither to the list nor to the cameras.
        other.addCamera(makeCamera(QStringLiteral("p"), 2));
        other.addCamera(makeCamera(QStringLiteral("q"), 2));
        QCOMPARE(other.cameraByIndex(2)->id, QStringLiteral("p"));
    }

    // The ids are chosen so that only sorting by index passes: the order of adding is three, one,
    // two, and alphabetical order would be one, three, two.
    void allCamerasSortedByIndex()
    {
        CameraList list;
        list.addCamera(makeCamera(QStringLiteral("three"), 3));
        list.addCamera(makeCamera(QStringLiteral("one"), 1));
        list.addCamera(makeCamera(QStringLiteral("two"), 2));
        QCOMPARE(idsOf(list.allCameras()), (QStringList{"one", "two", "three"}));
    }

    void cameraObject_data()
    {
        QTest::addColumn<bool>("disconnected");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QStringList>("keys");
        // The keys written for every camera. The other two, "disconnected" and "mac", appear only
        // when the flag is set or the MAC is not empty, as the rows below show one at a time.
        const QStringList base{"id", "index", "ip", "name"};
        QTest::newRow("plain") << false << QString() << base;
        QTest::newRow("disconnected") << true << QString() << (base + QStringList{"disconnected"});
        QTest::newRow("mac") << false << QStringLiteral("00:11:22:33:44:55") << (base + QStringList{"mac"});
    }

    void cameraObject()
    {
        QFETCH(bool, disconnected);
        QFETCH(QString, mac);
        QFETCH(QStringList, keys);
        Camera camera = makeCamera(QStringLiteral("a"), 4, QStringLiteral("127.0.0.2"), mac);
        camera.disconnected = disconnected;
        // Model and status are filled in so that writing either of them would add a key and break
        // the comparison.
        camera.model = QStringLiteral("never saved");
        camera.status = Connected;
        QStringList written = CameraList::cameraToJson(camera).keys();
        // Both sides are sorted because the rows append the optional key at the end, whereas
        // "disconnected" sorts before "id".
        keys.sort();
        written.sort();
        QCOMPARE(written, keys);
    }

    // Model, firmware and status describe a live connection, so values found in saved data are
    // dropped and the defaults stand. The "disconnected" flag is a separate, saved field and is
    // read.
    void readingIgnoresLiveFields()
    {
        const QJsonObject object{{"id", "a"},       {"name", "A"},       {"ip", "127.0.0.2"}, {"index", 3},
                                 {"model", "URSA"}, {"firmware", "9.9"}, {"status", 2},       {"disconnected", true}};
        const Camera camera = CameraList::cameraFromJson(object);
        QCOMPARE(camera.index, 3);
        QVERIFY(camera.disconnected);
        QVERIFY(camera.model.isEmpty());
        QVERIFY(camera.firmware.isEmpty());
        QCOMPARE(camera.status, int(Disconnected));
    }

    // Blanks around a saved address go when what is left is an address; any other text is kept
    // exactly as saved, so that the next save loses nothing.
    void readingASavedAddress_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("read");
        QTest::newRow("address") << "127.0.0.2"
                                 << "127.0.0.2";
        QTest::newRow("space before") << " 127.0.0.2"
                                      << "127.0.0.2";
        QTest::newRow("tab and line break around") << "\t127.0.0.2\n"
                                                   << "127.0.0.2";
        QTest::newRow(".local name with spaces") << " cam-a.local "
                                                 << "cam-a.local";
        // The leading zero in the last part means that what is left after trimming is no address,
        // so even the outer blanks stay.
        QTest::newRow("refused, spaces kept") << " 127.0.0.03 "
                                              << " 127.0.0.03 ";
        QTest::newRow("two labels before .local") << "cam.studio.local"
                                                  << "cam.studio.local";
        QTest::newRow("space inside") << "127.0.0. 2"
                                      << "127.0.0. 2";
    }

    void readingASavedAddress()
    {
        QFETCH(QString, saved);
        QFETCH(QString, read);
        const Camera camera = CameraList::cameraFromJson(QJsonObject{{"id", "a"}, {"ip", saved}, {"index", 1}});
        QCOMPARE(camera.ip, read);
        // Writing the camera out again must give the text that was read, so a load followed by a
        // save changes nothing further.
        QCOMPARE(CameraList::cameraToJson(camera).value("ip").toString(), read);
    }

    // Loading an array replaces the contents with a single changed signal and no cameraAdded, so a
    // listener that follows only cameraAdded learns nothing of loaded cameras. State is not part
    // of the array: the ISO of 1600 comes back as the default 800.
    void jsonArrayRoundTrip()
    {
        CameraList list;
        Camera a = makeCamera(QStringLiteral("a"), 1, QStringLiteral("127.0.0.2"), QStringLiteral("00:11:22:33:44:55"));
        a.disconnected = true;
        list.addCamera(a);
        list.addCamera(makeCamera(QStringLiteral("b"), 2, QStringLiteral("cam-b.local")));
        list.state(QStringLiteral("a"))->iso = 1600;

        CameraList copy;
        QSignalSpy added(&copy, &CameraList::cameraAdded);
        QSignalSpy changed(&copy, &CameraList::changed);
        copy.fromJsonArray(list.toJsonArray());
        QCOMPARE(added.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(idsOf(copy.allCameras()), (QStringList{"a", "b"}));
        QVERIFY(copy.camera(QStringLiteral("a"))->disconnected);
        QCOMPARE(copy.camera(QStringLiteral("a"))->mac, QStringLiteral("00:11:22:33:44:55"));
        QCOMPARE(copy.camera(QStringLiteral("b"))->ip, QStringLiteral("cam-b.local"));
        QCOMPARE(copy.state(QStringLiteral("a"))->iso, 800);

        // An empty array is a valid load: it clears the list and still announces the change.
        copy.fromJsonArray(QJsonArray());
        QCOMPARE(copy.count(), 0);
        QCOMPARE(changed.count(), 2);
    }

    void badElementsLoadTheGoodOnes()
    {
        // No element is skipped. The number 42 reads as a camera with every field empty, hence the
        // empty id; wrongly typed fields of "b" fall back to an empty text or 0; the second "a"
        // overwrites the first. Four elements thus leave three cameras.
        const QJsonArray array{
            QJsonObject{{"id", "a"}, {"name", "A"}, {"ip", "127.0.0.2"}, {"index", 1}},
            42,
            QJsonObject{{"id", "b"}, {"name", 7}, {"ip", QJsonArray()}, {"index", "x"}},
            QJsonObject{{"id", "a"}, {"name", "A2"}, {"ip", "127.0.0.5"}, {"index", 9}},
        };
        CameraList list;
        list.fromJsonArray(array);
        QCOMPARE(list.count(), 3); // "a" (later wins), "b", and the empty id
        QCOMPARE(list.camera(QStringLiteral("a"))->name, QStringLiteral("A2"));
        QCOMPARE(list.camera(QStringLiteral("b"))->index, 0);
        QVERIFY(list.camera(QStringLiteral("b"))->name.isEmpty());
        QVERIFY(list.camera(QString()));
        QVERIFY(list.state(QString()));
    }

    void fileRoundTrip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cameras.json"));
        CameraList list;
        list.addCamera(makeCamera(QStringLiteral("a"), 1, QStringLiteral("127.0.0.2")));
        QVERIFY(list.save(path));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("\n    \"cameras\": [")); // indented
        const QJsonObject root = QJsonDocument::fromJson(text).object();
        QCOMPARE(root.keys(), QStringList{"cameras"});

        CameraList loaded;
        QSignalSpy changed(&loaded, &CameraList::changed);
        QVERIFY(loaded.load(path));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(loaded.camera(QStringLiteral("a"))->ip, QStringLiteral("127.0.0.2"));
    }

    // Text that is not a JSON object fails the load and leaves the one camera already there. An
    // object without a usable "cameras" array loads as an empty list, so it succeeds and that
    // camera is gone.
    void loadFailures_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("countAfter");
        QTest::newRow("not json") << QByteArray("{ nope") << false << 1;
        QTest::newRow("array at top") << QByteArray("[1,2]") << false << 1;
        QTest::newRow("no cameras key") << QByteArray("{\"other\": 1}") << true << 0;
        QTest::newRow("cameras not an array") << QByteArray("{\"cameras\": {}}") << true << 0;
    }

    void loadFailures()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, ok);
        QFETCH(int, countAfter);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cameras.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing flushes the buffered bytes, without which load() could find an empty or partial
        // file.
        file.close();

        CameraList list;
        list.addCamera(makeCamera(QStringLiteral("kept"), 1));
        QSignalSpy changed(&list, &CameraList::changed);
        QCOMPARE(list.load(path), ok);
        QCOMPARE(list.count(), countAfter);
        // A failed load must be silent: listeners hear of a change only when the list was
        // replaced.
        QCOMPARE(changed.count(), ok ? 1 : 0);
        QVERIFY(!list.load(dir.filePath(QStringLiteral("missing.json"))));
    }

    void saveFailureIsReported()
    {
        QTemporaryDir dir;
        CameraList list;
        list.addCamera(makeCamera(QStringLiteral("a"), 1));
        // Saving does not create missing folders.
        QVERIFY(!list.save(dir.filePath(QStringLiteral("no/such/folder/cameras.json"))));
        // A target that cannot be replaced fails and is left as it was.
        const QString folder = dir.filePath(QStringLiteral("cameras.json"));
        // A folder stands where the file should go, and it is not empty, so it can be neither
        // overwritten by a file nor removed as an empty folder.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/inside")));
        QVERIFY(!list.save(folder));
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/inside")));
    }

    // A write cut short (a full disk) fails, and the saved file stays whole.
    void shortWriteKeepsTheSavedFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cameras.json"));
        CameraList list;
        list.addCamera(makeCamera(QStringLiteral("a"), 1));
        QVERIFY(list.save(path));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray before = saved.readAll();
        // Closed so that the later open() goes by path again and starts at the beginning. A handle
        // kept open could go on reading the old contents after the file had been replaced.
        saved.close();

        // Makes the list differ from the file, so a save that wrongly got through would change the
        // bytes compared below.
        list.addCamera(makeCamera(QStringLiteral("b"), 2));
        {
            // The disk counts as full only while this object lives; the inner block ends that
            // before the file is read back and saved again.
            FullDisk full;
            QVERIFY(full.ok());
            QVERIFY(!list.save(path));
        }
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), before);
        saved.close();
        // And once there is room again the save goes through.
        QVERIFY(list.save(path));
        CameraList reread;
        QVERIFY(reread.load(path));
        QCOMPARE(reread.count(), 2);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCameraList)
#include "tst_cameralist.moc"
