// The ATEM mode of SwitcherManager, driven through the fake switcher SDK.

#include "control/switcher/switchermanager.h"
#include "fakeswitchersdk.h"

#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <memory>
#include <thread>

// Drives SwitcherManager's ATEM mode without hardware. Each ATEM test builds a fixture of fake SDK
// objects, hands the manager a discovery factory that leads to them, connects, and then compares
// signals, state, recorded block calls and reference counts. Connection results and SDK
// notifications arrive through the event loop, so tests wait for them, while commands and
// disconnects take effect before they return. The factory must be attached before connecting, and
// the fixture is declared ahead of the manager so that the manager is destroyed first. After every
// test the number of live fake objects must be back to zero.
Q_DECLARE_METATYPE(Atem::Iid)

namespace {

// One fake switcher: inputs 1, 2 and 1000, a mix-effect block on program 2 and preview 1 with
// only the program tally shown. The fixture holds one reference to everything it made.
struct FakeAtem {
    // A new fake starts with one reference, which belongs to the fixture until its destructor
    // gives it back.
    Fake::Switcher* switcher = new Fake::Switcher;
    Fake::MixEffectBlock* block = new Fake::MixEffectBlock;
    // Shared because the discovery factory and the discovery objects it makes keep their own hold
    // on the plan. Tests change its result, reason or gate through this pointer before connecting.
    std::shared_ptr<Fake::ConnectPlan> plan = std::make_shared<Fake::ConnectPlan>();

    FakeAtem()
    {
        switcher->productName = "ATEM Mini Pro";
        switcher->inputs << new Fake::Input(1, "CAM1", "Camera 1") << new Fake::Input(2, "CAM2", "Camera 2")
                         << new Fake::Input(1000, "COL1", "Color Bars");
        // Positions in the list are not ids: position 1 holds input 2 and position 0 holds input
        // 1. The tally flags set here therefore agree with the block's program 2 and preview 1
        // below.
        switcher->inputs[1]->program = true;
        switcher->inputs[0]->preview = true;
        block->program = 2;
        block->preview = 1;
        block->tallyFlags = Atem::TallyProgramBit;
        // This second reference stands for the entry in the switcher's block list, so an untouched
        // block has a count of 2. Code that empties that list has to release it by hand.
        block->AddRef();
        switcher->blocks << block;
        plan->switcher = switcher;
    }
    ~FakeAtem()
    {
        // Gives up only the fixture's own two references. The inputs and the block's list
        // reference are left to the switcher.
        block->Release();
        switcher->Release();
    }
    FakeAtem(const FakeAtem&) = delete;
    FakeAtem& operator=(const FakeAtem&) = delete;

    // Takes a list position, not an input id: input(2) is the input with id 1000.
    Fake::Input* input(int position) const { return switcher->inputs.at(position); }

    // Must run before the manager looks for the SDK or connects. Attaching a second fixture
    // replaces the factory, so later connects reach that one.
    void attach(SwitcherManager& manager) const
    {
        // A lambda cannot capture a member by name, so a local copy is made. Capturing it keeps
        // the plan alive on its own, without tying the factory to the fixture's lifetime.
        auto connectPlan = plan;
        manager.discoveryFactory = [connectPlan]() -> Atem::IBMDSwitcherDiscovery* {
            // Every call makes a fresh object whose starting reference passes to the manager. If
            // the manager failed to release it, the live-object check after the test would fail.
            return new Fake::Discovery(connectPlan);
        };
    }

    // Every reference the manager took has been given back.
    bool onlyFixtureHolds() const
    {
        // Two references are normal while the block is listed, the fixture's and the list's. After
        // the list has been cleared and its reference released, only the fixture's one remains.
        const Atem::RefCount blockRefs = switcher->blocks.contains(block) ? 2 : 1;
        // Counts alone are not enough: a callback still registered would let the SDK notify a link
        // that has ended, so the callback lists have to be empty too.
        if (switcher->refs() != 1 || block->refs() != blockRefs || switcher->callbacks.count() != 0
            || block->callbacks.count() != 0)
            return false;
        for (Fake::Input* in : switcher->inputs)
            if (in->refs() != 1 || in->callbacks.count() != 0)
                return false;
        return true;
    }
};

// Compared character by character with the argument of connectionFailed, including the line break,
// so a change to the manager's wording has to be made here as well.
const QString RuntimeMissing = QStringLiteral(
    "ATEM runtime not installed.\nInstall the ATEM Switcher Control software from Blackmagic Design.");

bool connectAndWait(SwitcherManager& manager, const QString& address = QStringLiteral("192.0.2.10"))
{
    // The spy exists before the connect starts so that no signal is missed. wait() runs the event
    // loop, which delivers the worker's result, and it counts only signals that arrive during the
    // wait. A failed attempt therefore returns false only after the full five seconds.
    QSignalSpy connected(&manager, &SwitcherManager::connected);
    manager.connectTo(address);
    return connected.wait(5000);
}

// The virtual-table slot a virtual member function pointer names, in the Itanium C++ ABI of
// x86-64: its first word is one more than the slot's byte offset.
template <class Member>
int vtableSlot(Member member)
{
    // Mirrors the two words of an Itanium member function pointer. For a virtual function the
    // first word encodes the table position; the second adjusts the object pointer and has no
    // bearing on the slot.
    struct {
        std::uintptr_t ptr;
        std::ptrdiff_t adj;
    } raw;
    static_assert(sizeof(member) == sizeof(raw), "not an Itanium member function pointer");
    // The language has no cast from a member function pointer to an integer, so the bytes are
    // copied. The assertion above ensures that both sides have the same size.
    std::memcpy(&raw, &member, sizeof raw);
    // Worked through with 8-byte table entries: a first word of 25 gives (25 - 1) / 8 = slot 3,
    // and a first word of 1 gives slot 0.
    return int((raw.ptr - 1) / sizeof(void*));
}

// Runs a function on a thread of its own, as SDK notifications come.
void onOtherThread(const std::function<void()>& work)
{
    // Joining before returning means every notification has been issued by then and the caller's
    // captured references stay valid. What the manager queued for its own thread has not run yet,
    // because this thread has not returned to its event loop.
    std::thread thread(work);
    thread.join();
}

} // namespace

// QTest runs each private slot as a test, once per row where a matching _data slot exists. The
// object itself serves as the context for the lambda connections, so they end with it at the
// latest.
class TestAtemSwitcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after every test and every data row, once the test's local objects are gone. This is
    // where a reference leaked by the manager shows up, even in tests that make no check of their
    // own.
    void cleanup() { QCOMPARE(Fake::liveObjects().load(), 0); }

    void withoutSdkTheModeReportsTheMissingRuntime()
    {
        // No discovery factory is attached here, so the manager falls back on its own way of
        // finding the SDK.
        SwitcherManager manager;
        QVERIFY(!manager.isSDKAvailable());
        QSignalSpy failed(&manager, &SwitcherManager::connectionFailed);
        QSignalSpy updated(&manager, &SwitcherManager::stateUpdated);

        manager.connectTo(QStringLiteral("192.0.2.10"));
        // The link value moves to 1 inside connectTo itself, before any result is known, and the
        // one stateUpdated of this test belongs to that step.
        QCOMPARE(manager.state().link, 1);
        QCOMPARE(updated.count(), 1);

        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.at(0).at(0).toString(), RuntimeMissing);
        QCOMPARE(manager.state().link, 0);
        // Gives a second stateUpdated time to arrive before the count is checked. Other connection
        // failures do send one, which makes this case different.
        QTest::qWait(20);
        QCOMPARE(updated.count(), 1); // no stateUpdated after the runtime failure
    }

    // The binding must put every method the manager calls into the SDK's slot for it.
    void bindingSlots_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("expected");
        using namespace Atem;
        // The three IUnknown methods fill slots 0 to 2 of every interface, so an interface's first
        // method of its own is at slot 3.
        QTest::newRow("QueryInterface") << vtableSlot(&IUnknown::QueryInterface) << 0;
        QTest::newRow("AddRef") << vtableSlot(&IUnknown::AddRef) << 1;
        QTest::newRow("Release") << vtableSlot(&IUnknown::Release) << 2;
        QTest::newRow("discovery connect") << vtableSlot(&IBMDSwitcherDiscovery::ConnectTo) << 3;
        QTest::newRow("switcher product name") << vtableSlot(&IBMDSwitcher::GetProductName) << 3;
        // Such a high slot holds only if the binding declares an entry for each SDK method in
        // front of it. Adding, dropping or reordering one virtual there shifts all later methods,
        // and a call would then land in the wrong SDK function without a compile error.
        QTest::newRow("switcher iterator") << vtableSlot(&IBMDSwitcher::CreateIterator) << 48;
        QTest::newRow("switcher add callback") << vtableSlot(&IBMDSwitcher::AddCallback) << 49;
        QTest::newRow("switcher remove callback") << vtableSlot(&IBMDSwitcher::RemoveCallback) << 50;
        QTest::newRow("input iterator next") << vtableSlot(&IBMDSwitcherInputIterator::Next) << 3;
        QTest::newRow("input short name") << vtableSlot(&IBMDSwitcherInput::GetShortName) << 6;
        QTest::newRow("input long name") << vtableSlot(&IBMDSwitcherInput::GetLongName) << 8;
        QTest::newRow("input program tally") << vtableSlot(&IBMDSwitcherInput::IsProgramTallied) << 11;
        QTest::newRow("input preview tally") << vtableSlot(&IBMDSwitcherInput::IsPreviewTallied) << 12;
        QTest::newRow("input id") << vtableSlot(&IBMDSwitcherInput::GetInputId) << 21;
        QTest::newRow("input add callback") << vtableSlot(&IBMDSwitcherInput::AddCallback) << 22;
        QTest::newRow("input remove callback") << vtableSlot(&IBMDSwitcherInput::RemoveCallback) << 23;
        QTest::newRow("mix-effect iterator next") << vtableSlot(&IBMDSwitcherMixEffectBlockIterator::Next) << 3;
        QTest::newRow("get program") << vtableSlot(&IBMDSwitcherMixEffectBlock::GetProgramInput) << 3;
        QTest::newRow("set program") << vtableSlot(&IBMDSwitcherMixEffectBlock::SetProgramInput) << 4;
        QTest::newRow("get preview") << vtableSlot(&IBMDSwitcherMixEffectBlock::GetPreviewInput) << 5;
        QTest::newRow("set preview") << vtableSlot(&IBMDSwitcherMixEffectBlock::SetPreviewInput) << 6;
        QTest::newRow("set tally") << vtableSlot(&IBMDSwitcherMixEffectBlock::SetTallyConfig) << 25;
        QTest::newRow("get tally") << vtableSlot(&IBMDSwitcherMixEffectBlock::GetTallyConfig) << 26;
        QTest::newRow("mix-effect add callback") << vtableSlot(&IBMDSwitcherMixEffectBlock::AddCallback) << 28;
        QTest::newRow("mix-effect remove callback") << vtableSlot(&IBMDSwitcherMixEffectBlock::RemoveCallback) << 29;
        QTest::newRow("callback notify") << vtableSlot(&IBMDSwitcherMixEffectBlockCallback::Notify) << 3;
        // The SDK calls back through this slot. An override keeps the position of the method it
        // overrides, so the manager's own class must report the same 3 as the interface.
        QTest::newRow("own callback notify") << vtableSlot(&SwitcherManager::InputCallback::Notify) << 3;
    }

    void bindingSlots()
    {
#if !defined(__x86_64__)
        // Other ABIs encode the pointer differently; 64-bit ARM, for one, keeps the virtual flag
        // in the second word, so the arithmetic would give meaningless numbers there.
        QSKIP("slot positions are read off the x86-64 Itanium ABI");
#endif
        QFETCH(int, slot);
        QFETCH(int, expected);
        QCOMPARE(slot, expected);
    }

    void sdkAvailabilityReleasesTheProbe()
    {
        FakeAtem atem;
        SwitcherManager manager;
        atem.attach(manager);
        // Asking for availability may create a discovery object through the factory. Its release
        // is checked by cleanup, not here.
        QVERIFY(manager.isSDKAvailable());
    }

    void connectFailures_data()
    {
        QTest::addColumn<Atem::Result>("result");
        QTest::addColumn<uint>("reason");
        QTest::addColumn<QString>("text");
        const Atem::Result fail = Atem::ResultFail;
        // The address in the text is the one given to connectTo, which is why the test has to
        // connect to exactly 10.0.0.5.
        QTest::newRow("no response") << fail << uint(Atem::fourCC("cfnr")) << "No response from switcher at 10.0.0.5";
        QTest::newRow("firmware") << fail << uint(Atem::fourCC("cfif")) << "Incompatible firmware on switcher";
        QTest::newRow("corrupt") << fail << uint(Atem::fourCC("cfcd")) << "Corrupt data from switcher";
        QTest::newRow("sync failed") << fail << uint(Atem::fourCC("cfss")) << "State sync failed";
        QTest::newRow("sync timed out") << fail << uint(Atem::fourCC("cfst")) << "State sync timed out";
        // A code without a text of its own is shown as a decimal number.
        QTest::newRow("unlisted code") << fail << 1234u << "Connection failed (reason 1234)";
        // A success result with a null switcher has to be treated as a failure; otherwise the
        // manager would go on to use a null pointer.
        QTest::newRow("success without a switcher") << Atem::ResultOk << 0u << "Connection failed (reason 0)";
    }

    void connectFailures()
    {
        QFETCH(Atem::Result, result);
        QFETCH(uint, reason);
        QFETCH(QString, text);
        FakeAtem atem;
        atem.plan->result = result;
        atem.plan->failReason = reason;
        // Only the plan's pointer is cleared. The fixture keeps its own switcher, so the reference
        // check at the end still works.
        if (result == Atem::ResultOk)
            atem.plan->switcher = nullptr;
        SwitcherManager manager;
        atem.attach(manager);
        QSignalSpy failed(&manager, &SwitcherManager::connectionFailed);
        // Created before connectTo because the first stateUpdated comes from inside that call; a
        // later spy would count one instead of two.
        QSignalSpy updated(&manager, &SwitcherManager::stateUpdated);
        QSignalSpy connected(&manager, &SwitcherManager::connected);

        manager.connectTo(QStringLiteral("10.0.0.5"));
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.at(0).at(0).toString(), text);
        QCOMPARE(updated.count(), 2); // connecting, then the failure
        QCOMPARE(manager.state().link, 0);
        QCOMPARE(connected.count(), 0);
        // Exactly one attempt was made, with the address unchanged: a failure does not start a
        // retry.
        QCOMPARE(atem.plan->addresses, QStringList{QStringLiteral("10.0.0.5")});
        QVERIFY(atem.onlyFixtureHolds());
    }

    void connectEnumeratesInputsAndAddsCallbacks()
    {
        FakeAtem atem;
        SwitcherManager manager;
        atem.attach(manager);
        QStringList order;
        // All three lambdas append to one list, which shows the order between different signals.
        // Separate spies could only count them.
        connect(&manager, &SwitcherManager::inputsEnumerated, this, [&] { order << "inputs"; });
        connect(&manager, &SwitcherManager::connected, this,
                [&](const QString& name) { order << "connected " + name; });
        connect(&manager, &SwitcherManager::stateUpdated, this, [&] { order << "state"; });

        QVERIFY(connectAndWait(manager));

        // The first "state" is the move to connecting. Inputs are announced before connected, so a
        // listener that reacts to connected already finds them, and the closing "state" covers the
        // finished link.
        QCOMPARE(order, (QStringList{"state", "inputs", "connected ATEM Mini Pro", "state"}));
        // Connecting to a switcher can block, so the SDK call has to happen away from the thread
        // that runs the event loop.
        QVERIFY(atem.plan->threads.at(0) != QThread::currentThread());
        const SwitcherState& state = manager.state();
        QVERIFY(manager.isConnected());
        QCOMPARE(state.address, QStringLiteral("192.0.2.10"));
        QCOMPARE(state.productName, QStringLiteral("ATEM Mini Pro"));
        QCOMPARE(state.inputs.size(), 3);
        QCOMPARE(state.inputs[2].id, 1000);
        QCOMPARE(state.inputs[2].shortName, QStringLiteral("COL1"));
        QCOMPARE(state.inputs[2].longName, QStringLiteral("Color Bars"));
        // Inputs of an ATEM carry no network address; in virtual mode this field holds the
        // camera's address.
        QVERIFY(state.inputs[2].address.isEmpty());
        QVERIFY(state.inputs[1].programTally && !state.inputs[1].previewTally);
        QVERIFY(!state.inputs[0].programTally && state.inputs[0].previewTally);
        // indexById maps an input id to its place in the inputs list: id 1000 is the third input,
        // so it maps to 2.
        QCOMPARE(state.indexById.value(1000), 2);
        QCOMPARE(state.program, 2);
        QCOMPARE(state.preview, 1);
        // Both flags come from the block's tally configuration, where the fixture set only the
        // program bit.
        QVERIFY(state.tallyProgram);
        QVERIFY(!state.tallyPreview);

        // One callback each on the switcher, the block and every input. A second registration
        // would report each change twice.
        QCOMPARE(atem.switcher->callbacks.count(), 1);
        QCOMPARE(atem.block->callbacks.count(), 1);
        for (Fake::Input* input : atem.switcher->inputs)
            QCOMPARE(input->callbacks.count(), 1);

        QSignalSpy disconnected(&manager, &SwitcherManager::disconnected);
        manager.disconnect();
        // No event loop runs between the call and this check, so disconnect has to finish the
        // teardown and send its signal before it returns.
        QCOMPARE(disconnected.count(), 1);
        QCOMPARE(manager.state().link, 0);
        QVERIFY(manager.state().inputs.isEmpty());
        QVERIFY(atem.onlyFixtureHolds());
    }

    void enumerationFailures_data()
    {
        QTest::addColumn<bool>("failInputs");
        QTest::addColumn<bool>("failBlocks");
        QTest::addColumn<bool>("noBlock");
        QTest::newRow("no input iterator") << true << false << false;
        QTest::newRow("no mix-effect iterator") << false << true << false;
        QTest::newRow("no mix-effect block") << false << false << true;
    }

    void enumerationFailures()
    {
        QFETCH(bool, failInputs);
        QFETCH(bool, failBlocks);
        QFETCH(bool, noBlock);
        FakeAtem atem;
        atem.switcher->failInputIterator = failInputs;
        atem.switcher->failMixEffectIterator = failBlocks;
        if (noBlock) {
            atem.switcher->blocks.clear();
            // Clearing the list only drops the pointer, so the reference the list stood for is
            // given back here. The count goes from 2 to 1, which the final check expects for an
            // unlisted block.
            atem.block->Release();
        }
        SwitcherManager manager;
        atem.attach(manager);
        QSignalSpy enumerated(&manager, &SwitcherManager::inputsEnumerated);

        // A switcher that cannot list its inputs or blocks still counts as connected; only the
        // missing parts stay empty.
        QVERIFY(connectAndWait(manager));
        QVERIFY(manager.isConnected());
        QCOMPARE(enumerated.count(), failInputs ? 0 : 1);
        QCOMPARE(manager.state().inputs.size(), failInputs ? 0 : 3);
        // A missing input iterator also costs the block: enumeration ends there, so program stays
        // at -1 and no block callback is added, although the fake could have supplied one.
        const bool haveBlock = !failInputs && !failBlocks && !noBlock;
        QCOMPARE(manager.state().program, haveBlock ? 2 : -1);
        QCOMPARE(atem.block->callbacks.count(), haveBlock ? 1 : 0);

        // Commands need the block; without one they do nothing.
        manager.setProgramInput(1);
        manager.setTallyEnabled(false, false);
        // With a block the two commands give two recorded calls. Without one the count stays at
        // zero, and the calls must not touch a null pointer.
        QCOMPARE(atem.block->calls.size(), haveBlock ? 2 : 0);

        manager.disconnect();
        QVERIFY(atem.onlyFixtureHolds());
    }

    void notificationsFromSdkThreadsReachTheGuiThread()
    {
        FakeAtem atem;
        SwitcherManager manager;
        atem.attach(manager);
        QVERIFY(connectAndWait(manager));
        QList<QThread*> signalThreads;
        auto noteThread = [&] { signalThreads << QThread::currentThread(); };
        connect(&manager, &SwitcherManager::programInputChanged, this, noteThread);
        connect(&manager, &SwitcherManager::previewInputChanged, this, noteThread);
        connect(&manager, &SwitcherManager::inputTallyChanged, this, noteThread);
        QSignalSpy program(&manager, &SwitcherManager::programInputChanged);
        QSignalSpy preview(&manager, &SwitcherManager::previewInputChanged);
        QSignalSpy tally(&manager, &SwitcherManager::inputTallyChanged);
        QSignalSpy updated(&manager, &SwitcherManager::stateUpdated);

        onOtherThread([&] {
            // A notification carries only an event code, so the fake's value is changed first and
            // the manager has to ask for it. In the opposite order it could read the old program.
            atem.block->program = 1000;
            atem.block->callbacks.notify(Atem::fourCC("pgiC"));
            atem.block->preview = 2;
            atem.block->callbacks.notify(Atem::fourCC("pviC"));
            atem.block->callbacks.notify(Atem::fourCC("xxxx")); // ignored
            atem.input(2)->program = true;
            atem.input(2)->callbacks.notify(Atem::fourCC("iprt"));
            atem.input(1)->program = false;
            atem.input(1)->preview = true;
            // Both flags of input 2 changed but only one notification is sent. The expected signal
            // carries both new values, so a single event has to refresh program and preview tally
            // together.
            atem.input(1)->callbacks.notify(Atem::fourCC("ipgt"));
        });
        QCOMPARE(program.count(), 0); // nothing runs on the SDK's thread
        // Queued events run in the order they were posted and the tallies were posted last. Once
        // both have arrived, the program and preview changes have been handled too.
        QTRY_COMPARE(tally.count(), 2);

        QCOMPARE(program.count(), 1);
        QCOMPARE(program.at(0).at(0).toLongLong(), 1000);
        QCOMPARE(preview.at(0).at(0).toLongLong(), 2);
        QCOMPARE(tally.at(0), (QVariantList{qint64(1000), true, false}));
        QCOMPARE(tally.at(1), (QVariantList{qint64(2), false, true}));
        // One update each for program, preview and the two tallies. The unknown code adds none.
        QCOMPARE(updated.count(), 4);
        for (QThread* thread : signalThreads)
            QCOMPARE(thread, QThread::currentThread());
        QCOMPARE(manager.state().program, 1000);
        QCOMPARE(manager.state().preview, 2);
        QVERIFY(manager.state().inputs[2].programTally);
        QVERIFY(manager.state().inputs[1].previewTally);

        // A block that cannot say its program input reports -1.
        atem.block->getInputResult = Atem::ResultFail;
        onOtherThread([&] { atem.block->callbacks.notify(Atem::fourCC("pgiC")); });
        QTRY_COMPARE(program.count(), 2);
        // The failed read replaces the last known program instead of leaving 1000 in place.
        QCOMPARE(program.at(1).at(0).toLongLong(), -1);
        manager.disconnect();
    }

    void switcherGoingAwayEndsTheLink()
    {
        FakeAtem atem;
        SwitcherManager manager;
        atem.attach(manager);
        QVERIFY(connectAndWait(manager));
        QStringList order;
        connect(&manager, &SwitcherManager::disconnected, this, [&] { order << "disconnected"; });
        connect(&manager, &SwitcherManager::stateUpdated, this,
                [&] { order << (QThread::currentThread() == thread() ? "state" : "state on a foreign thread"); });

        // The event comes from the switcher itself, so the link has to end without any call to
        // disconnect.
        onOtherThread([&] { atem.switcher->callbacks.notify(Atem::fourCC("sedi")); });
        QTRY_COMPARE(order, (QStringList{"disconnected", "state"}));
        QCOMPARE(manager.state().link, 0);
        QVERIFY(manager.state().inputs.isEmpty());
        // The manager releases its objects and removes its callbacks as part of handling the
        // event, not later in its destructor.
        QVERIFY(atem.onlyFixtureHolds());

        // Notifications still queued from the old link change nothing.
        manager.disconnect();
        // Disconnecting a link that has already ended sends no second pair of signals, so the list
        // keeps its two entries.
        QCOMPARE(order.size(), 2);
    }

    void staleNotificationsDoNotTouchANewLink()
    {
        FakeAtem atem;
        SwitcherManager manager;
        atem.attach(manager);
        QVERIFY(connectAndWait(manager));
        // Queued, but the link they belong to is replaced before they run.
        onOtherThread([&] {
            // The thread is joined before the event loop runs again, so both events are still
            // waiting when the link is dropped below.
            atem.switcher->callbacks.notify(Atem::fourCC("sedi"));
            atem.block->callbacks.notify(Atem::fourCC("pgiC"));
        });
        QSignalSpy disconnected(&manager, &SwitcherManager::disconnected);
        QSignalSpy program(&manager, &SwitcherManager::programInputChanged);
        manager.disconnect();
        // This single signal comes from the direct call, not from the queued event.
        QCOMPARE(disconnected.count(), 1);
        // The event loop runs during this wait and delivers the old events while the new link is
        // being built or is already up. Acting on them would end the new link or report a program
        // change, and the counts below would rise.
        QVERIFY(connectAndWait(manager));
        QTest::qWait(20);
        QCOMPARE(disconnected.count(), 1);
        QCOMPARE(program.count(), 0);
        QVERIFY(manager.isConnected());
    }

    void commandsGoToTheMixEffectBlock()
    {
        FakeAtem atem;
        SwitcherManager manager;
        atem.attach(manager);
        QVERIFY(connectAndWait(manager));
        QSignalSpy program(&manager, &SwitcherManager::programInputChanged);

        manager.setProgramInput(1000);
        manager.setPreviewInput(2);
        // The fake block records each command as text in the order it was received, so the
        // comparison covers target, value and sequence.
        QCOMPARE(atem.block->calls, (QStringList{"program 1000", "preview 2"}));
        // The state follows the switcher's report, not the command.
        QCOMPARE(manager.state().program, 2);
        QCOMPARE(program.count(), 0);

        atem.block->calls.clear();
        // Because the fake reported no change, the state still says program 2 and preview 1. The
        // cut swaps those, not the 1000 and 2 that were just sent, and writes program before
        // preview.
        manager.cut(); // program 2, preview 1
        QCOMPARE(atem.block->calls, (QStringList{"program 1", "preview 2"}));

        atem.block->setResult = Atem::ResultFail;
        // The expected warning has to be announced before the call that logs it. QTest fails the
        // test if the message does not appear.
        QTest::ignoreMessage(QtWarningMsg, "ATEM: Failed to set program input to 7");
        manager.setProgramInput(7);
        QTest::ignoreMessage(QtWarningMsg, "ATEM: Failed to set preview input to 8");
        manager.setPreviewInput(8);
        manager.disconnect();
    }

    void tallyConfiguration_data()
    {
        QTest::addColumn<bool>("program");
        QTest::addColumn<bool>("preview");
        QTest::addColumn<QString>("call");
        // The number is the flag word passed to the block: 1 for program, 2 for preview, and 3 for
        // both together.
        QTest::newRow("program only") << true << false << "tally 1";
        QTest::newRow("preview only") << false << true << "tally 2";
        QTest::newRow("both") << true << true << "tally 3";
        QTest::newRow("neither") << false << false << "tally 0";
    }

    void tallyConfiguration()
    {
        QFETCH(bool, program);
        QFETCH(bool, preview);
        QFETCH(QString, call);
        FakeAtem atem;
        // The program flag starts as the opposite of the wanted one. With program true it starts
        // at 0, so a state that was never updated cannot pass by chance.
        atem.block->tallyFlags = program ? 0u : Atem::TallyProgramBit; // start from something else
        SwitcherManager manager;
        atem.attach(manager);
        QVERIFY(connectAndWait(manager));
        QSignalSpy updated(&manager, &SwitcherManager::stateUpdated);

        manager.setTallyEnabled(program, preview);
        QCOMPARE(atem.block->calls, QStringList{call});
        // Unlike program and preview, the tally switches are taken over as soon as the block
        // accepts the command, without waiting for a report.
        QCOMPARE(manager.state().tallyProgram, program);
        QCOMPARE(manager.state().tallyPreview, preview);
        QCOMPARE(updated.count(), 1);

        atem.block->tallyResult = Atem::ResultFail;
        QTest::ignoreMessage(QtWarningMsg, "ATEM: Failed to set tally config");
        // Asks for the opposite of both flags while the block refuses. The state has to keep the
        // accepted values, and no further stateUpdated may follow.
        manager.setTallyEnabled(!program, !preview);
        QCOMPARE(manager.state().tallyProgram, program);
        QCOMPARE(updated.count(), 1);
        manager.disconnect();
    }

    void callbackInterfaceRules_data()
    {
        QTest::addColumn<Atem::Iid>("iid");
        QTest::addColumn<bool>("nullOut");
        QTest::addColumn<Atem::Result>("result");
        QTest::newRow("own identifier") << Atem::IID_IBMDSwitcherMixEffectBlockCallback << false << Atem::ResultOk;
        QTest::newRow("IUnknown") << Atem::IID_IUnknown << false << Atem::ResultOk;
        QTest::newRow("input callback identifier")
            << Atem::IID_IBMDSwitcherInputCallback << false << Atem::ResultNoInterface;
        // Flipping one bit of the last of the sixteen bytes catches a comparison that stops early.
        Atem::Iid nearlyOwn = Atem::IID_IBMDSwitcherMixEffectBlockCallback;
        nearlyOwn.bytes[15] ^= 1;
        QTest::newRow("last byte differs") << nearlyOwn << false << Atem::ResultNoInterface;
        // The identifier is the right one here, so only the missing out pointer can cause the
        // refusal.
        QTest::newRow("null out pointer")
            << Atem::IID_IBMDSwitcherMixEffectBlockCallback << true << Atem::ResultPointer;
    }

    void callbackInterfaceRules()
    {
        QFETCH(Atem::Iid, iid);
        QFETCH(bool, nullOut);
        QFETCH(Atem::Result, result);
        SwitcherManager manager;
        // A new callback starts with one reference, owned by this test.
        auto* callback = new SwitcherManager::MixEffectCallback(&manager, 0);
        // Starts out non-null, so finding a null pointer after a refused query proves that
        // QueryInterface wrote it.
        void* out = reinterpret_cast<void*>(&manager);
        QCOMPARE(callback->QueryInterface(iid, nullOut ? nullptr : &out), result);
        if (result == Atem::ResultOk) {
            // Casting to the interface first gives the address an SDK caller would use. Both
            // accepted identifiers have to return that same pointer.
            QCOMPARE(out, static_cast<void*>(static_cast<Atem::IBMDSwitcherMixEffectBlockCallback*>(callback)));
            QCOMPARE(callback->Release(), 1u); // the count was 2
        } else if (!nullOut) {
            QCOMPARE(out, nullptr);
        }
        QCOMPARE(callback->Release(), 0u); // deleted; the sanitizer catches any later use
    }

    void callbackReferenceCounting()
    {
        SwitcherManager manager;
        auto* input = new SwitcherManager::InputCallback(&manager, 0, 5);
        QCOMPARE(input->AddRef(), 2u);
        QCOMPARE(input->Release(), 1u);
        QCOMPARE(input->inputId(), 5);
        void* out = nullptr;
        QCOMPARE(input->QueryInterface(Atem::IID_IBMDSwitcherInputCallback, &out), Atem::ResultOk);
        // Released through the returned pointer, as a COM caller would do. The query had raised
        // the count from 1 to 2, so one reference is left for the last line.
        static_cast<Atem::IUnknown*>(out)->Release();
        QCOMPARE(input->Release(), 0u);

        auto* switcher = new SwitcherManager::SwitcherCallback(&manager, 0);
        QCOMPARE(switcher->QueryInterface(Atem::IID_IBMDSwitcherCallback, &out), Atem::ResultOk);
        QCOMPARE(switcher->QueryInterface(Atem::IID_IBMDSwitcherInputCallback, &out), Atem::ResultNoInterface);
        // Only the successful query added a reference. The refused one left the count at 2, so the
        // two releases give 1 and then 0.
        QCOMPARE(switcher->Release(), 1u);
        QCOMPARE(switcher->Release(), 0u);
    }

    void lateConnectResultsAreDropped_data()
    {
        QTest::addColumn<QString>("overtakenBy");
        QTest::addColumn<bool>("lateSucceeds");
        QTest::newRow("newer connect, late success") << "connect" << true;
        QTest::newRow("newer connect, late failure") << "connect" << false;
        QTest::newRow("disconnect, late success") << "disconnect" << true;
        QTest::newRow("disconnect, late failure") << "disconnect" << false;
        QTest::newRow("virtual switcher, late success") << "virtual" << true;
    }

    void lateConnectResultsAreDropped()
    {
        QFETCH(QString, overtakenBy);
        QFETCH(bool, lateSucceeds);
        FakeAtem slow;
        // The semaphore starts empty, which holds the worker inside its connect call until the
        // test releases it. That makes the result reliably late.
        slow.plan->gate = std::make_shared<QSemaphore>();
        if (!lateSucceeds) {
            slow.plan->result = Atem::ResultFail;
            slow.plan->failReason = Atem::fourCC("cfnr");
        }
        // Used only when a newer connect overtakes the first. Its other product name shows which
        // of the two links won.
        FakeAtem fast;
        fast.switcher->productName = "ATEM Television Studio";

        SwitcherManager manager;
        slow.attach(manager);
        QSignalSpy connected(&manager, &SwitcherManager::connected);
        QSignalSpy failed(&manager, &SwitcherManager::connectionFailed);
        manager.connectTo(QStringLiteral("192.0.2.1"));

        if (overtakenBy == "connect") {
            fast.attach(manager);
            // Has to succeed while the first worker is still blocked, so a new attempt cannot wait
            // for the old one to finish.
            QVERIFY(connectAndWait(manager, QStringLiteral("192.0.2.2")));
        } else if (overtakenBy == "disconnect") {
            manager.disconnect();
        } else {
            manager.startVirtual();
        }
        // A newer connect and the virtual switcher have each sent connected once by now, a
        // disconnect has not. Taking the count here lets one check serve all rows.
        const int connectedBefore = int(connected.count());
        slow.plan->gate->release();
        QTRY_COMPARE(slow.plan->returned.load(), 1);
        QTest::qWait(50); // room for the late result to arrive, and be dropped

        QCOMPARE(connected.count(), connectedBefore);
        // The late failure is dropped as well: a user who has moved on gets no error about an
        // abandoned attempt.
        QCOMPARE(failed.count(), 0);
        if (overtakenBy == "connect") {
            QCOMPARE(manager.state().productName, QStringLiteral("ATEM Television Studio"));
            QVERIFY(manager.isConnected());
        } else if (overtakenBy == "disconnect") {
            QCOMPARE(manager.state().link, 0);
        } else {
            QVERIFY(manager.isVirtual());
            QCOMPARE(manager.state().productName, QStringLiteral("Virtual Switcher"));
        }
        // Dropping a late success includes releasing the switcher it delivered, and no callbacks
        // may have been added to it.
        QVERIFY(slow.onlyFixtureHolds());
        manager.disconnect();
        // Both endings are called whatever the row. The one that does not fit the current mode
        // does nothing.
        manager.stopVirtual();
    }

    void destructionWaitsForTheWorkerAndReleasesItsResult()
    {
        FakeAtem atem;
        atem.plan->gate = std::make_shared<QSemaphore>();
        auto* manager = new SwitcherManager;
        atem.attach(*manager);
        manager->connectTo(QStringLiteral("192.0.2.1"));
        // Without this wait the manager could be deleted before the worker had entered connect,
        // and the case would not be tested.
        QTRY_COMPARE(atem.plan->connects(), 1); // the worker is inside connect
        // The delete below blocks this thread, so another one has to open the gate. The delay
        // makes it likely that the destructor is already waiting by then.
        std::thread releaser([&] {
            QThread::msleep(50);
            atem.plan->gate->release();
        });
        delete manager; // waits for the worker; its queued success goes with the manager
        releaser.join();
        // Runs whatever is still queued, so a result aimed at the deleted manager would show
        // itself here.
        QCoreApplication::processEvents();
        QVERIFY(atem.onlyFixtureHolds());
    }

    void destructionTearsDownALiveLink()
    {
        FakeAtem atem;
        auto* manager = new SwitcherManager;
        atem.attach(*manager);
        QVERIFY(connectAndWait(*manager));
        QSignalSpy disconnected(manager, &SwitcherManager::disconnected);
        // Shows that the manager really holds references at this point; otherwise the final check
        // would prove nothing.
        QVERIFY(atem.switcher->refs() > 1);
        delete manager;
        // The destructor ends a live link the way disconnect does, signal included.
        QCOMPARE(disconnected.count(), 1);
        QVERIFY(atem.onlyFixtureHolds());
    }

    void connectLeavesTheVirtualSwitcher()
    {
        FakeAtem atem;
        SwitcherManager manager;
        atem.attach(manager);
        manager.startVirtual();
        QSignalSpy disconnected(&manager, &SwitcherManager::disconnected);
        QVERIFY(connectAndWait(manager));
        // Leaving virtual mode sends its own disconnected before the ATEM link comes up.
        QCOMPARE(disconnected.count(), 1);
        QVERIFY(!manager.isVirtual());
        QCOMPARE(manager.state().productName, QStringLiteral("ATEM Mini Pro"));

        // The virtual switcher in turn ends the ATEM link and gives everything back.
        manager.startVirtual();
        QCOMPARE(disconnected.count(), 2);
        QVERIFY(manager.isVirtual());
        QVERIFY(atem.onlyFixtureHolds());
    }

    void qobjectDisconnectStaysUsable()
    {
        SwitcherManager manager;
        int calls = 0;
        const QMetaObject::Connection connection = connect(&manager, &SwitcherManager::stateUpdated, this,
                                                           [&] { ++calls; });
        manager.startVirtual();
        QCOMPARE(calls, 1);
        // The manager has a disconnect() of its own, and in C++ that name would hide the overloads
        // inherited from QObject unless they are brought back in. This call and the four-argument
        // one below stop compiling or change meaning if that is lost.
        QVERIFY(manager.disconnect(connection));
        manager.disconnect(); // the switcher's own: nothing while virtual
        QVERIFY(manager.isVirtual());
        connect(&manager, &SwitcherManager::stateUpdated, this, [&] { ++calls; });
        QVERIFY(manager.disconnect(&manager, &SwitcherManager::stateUpdated, this, nullptr));
        manager.stopVirtual();
        // stopVirtual does send stateUpdated, but both lambdas have been disconnected by then, so
        // the count stays at the one from startVirtual.
        QCOMPARE(calls, 1);
    }
};

// Provides a core application and its event loop without needing a display. The moc output is
// included below because a Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestAtemSwitcher)
#include "tst_atemswitcher.moc"
