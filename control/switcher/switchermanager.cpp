/*
 * Keeps one SwitcherState in step with either a virtual switcher, whose commands change the state
 * directly, or an ATEM device, whose program and preview follow what the SDK reports. connectTo
 * runs the SDK connect on a pool thread and queues the result back; onConnectSucceeded then reads
 * the inputs and the mix effect block and registers callbacks. SDK notifications travel from
 * Notify through post and postEvent to a handler on the manager's thread. Each link has a
 * generation number, and a queued result or notification with an old number is discarded. Teardown
 * removes the callbacks before it releases the interfaces they are registered on.
 */
#include "control/switcher/switchermanager.h"

#include "camera/cameraapi.h"

#include <QDebug>
#include <QJsonObject>
#include <QMetaObject>
#include <QMutexLocker>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>
#include <utility>

// A switcher handed from the connect worker to the GUI thread. Released here unless the GUI
// thread takes it, so a result that never runs (manager gone) does not leak the switcher.
struct SwitcherManager::PendingSwitcher {
    // Holds one SDK reference while set; null once take() has passed that reference on.
    Atem::IBMDSwitcher* switcher = nullptr;
    PendingSwitcher() = default;
    // A copy would release the same reference a second time, so the worker shares one instance
    // through a shared_ptr instead.
    PendingSwitcher(const PendingSwitcher&) = delete;
    PendingSwitcher& operator=(const PendingSwitcher&) = delete;
    ~PendingSwitcher()
    {
        if (switcher)
            switcher->Release();
    }
    // Leaves null behind, so the destructor that runs later does not release what the caller now
    // owns.
    Atem::IBMDSwitcher* take() { return std::exchange(switcher, nullptr); }
};

SwitcherManager::SwitcherManager(QObject* parent) : QObject(parent) {}

// Workers hold a plain pointer to the manager, so they are waited for before anything is torn
// down. Destruction therefore blocks until a connect attempt still running has returned.
SwitcherManager::~SwitcherManager()
{
    // No connect worker may outlive the manager it reports to.
    for (QFuture<void>& worker : m_workers)
        worker.waitForFinished();
    disconnect();
    // disconnect() leaves the virtual switcher alone; the SDK objects go in any mode.
    releaseSdkObjects();
}

// ---- virtual switcher ----

void SwitcherManager::startVirtual()
{
    if (m_virtual)
        return;
    // Must run before m_virtual is set, because disconnect() returns at once in virtual mode. It
    // ends an ATEM link and also bumps the generation, so a connect still in progress cannot
    // deliver its switcher into virtual mode.
    disconnect();
    m_virtual = true;
    m_state.link = 2;
    m_state.productName = tr("Virtual Switcher");
    // No input is selected yet: the input list stays empty until setVirtualInputs fills it, and
    // that call does nothing before virtual mode is on.
    m_state.program = -1;
    m_state.preview = -1;
    Q_EMIT connected(m_state.productName);
    Q_EMIT stateUpdated();
}

void SwitcherManager::stopVirtual()
{
    if (!m_virtual)
        return;
    m_virtual = false;
    m_state = SwitcherState();
    Q_EMIT disconnected();
    Q_EMIT stateUpdated();
}

void SwitcherManager::setVirtualInputs(const QList<Camera>& cameras)
{
    if (!m_virtual)
        return;
    // Kept so that the selection survives a rebuilt list as long as the camera with that index is
    // still in it.
    const qint64 oldProgram = m_state.program;
    const qint64 oldPreview = m_state.preview;
    m_state.inputs.clear();
    m_state.indexById.clear();
    for (const Camera& camera : cameras) {
        SwitcherInput input;
        input.id = camera.index;
        input.shortName = QStringLiteral("CAM%1").arg(camera.index);
        input.longName = camera.name;
        input.address = camera.ip;
        // Maps the id to the position the entry is about to get, so it has to come before the
        // append.
        m_state.indexById.insert(input.id, int(m_state.inputs.size()));
        m_state.inputs.append(input);
    }
    // A program input that is gone falls back to the first camera, a preview that is gone to none.
    // With program 3, preview 4 and new cameras 1 and 2, program becomes 1 and preview -1.
    if (m_state.indexById.contains(oldProgram))
        m_state.program = oldProgram;
    else
        m_state.program = m_state.inputs.isEmpty() ? -1 : m_state.inputs.first().id;
    m_state.preview = m_state.indexById.contains(oldPreview) ? oldPreview : -1;
    // The rebuilt entries start with both tallies off, so this signals just the inputs that are on
    // program or preview now.
    updateVirtualTally();
    Q_EMIT inputsEnumerated();
    Q_EMIT stateUpdated();
}

void SwitcherManager::updateVirtualTally()
{
    if (!m_virtual)
        return;
    // Derives both lamps from the selection and the two enable flags, and signals only inputs that
    // differ. When program goes from 1 to 2 with program tally enabled, input 1 loses its program
    // tally and input 2 gains it; an input 3 stays silent.
    for (SwitcherInput& input : m_state.inputs) {
        const bool program = input.id == m_state.program && m_state.tallyProgram;
        const bool preview = input.id == m_state.preview && m_state.tallyPreview;
        if (program == input.programTally && preview == input.previewTally)
            continue;
        input.programTally = program;
        input.previewTally = preview;
        Q_EMIT inputTallyChanged(input.id, program, preview);
    }
}

void SwitcherManager::sendProgramFeedDisplay(qint64 oldProgram, qint64 newProgram)
{
    if (oldProgram == newProgram || !cameraApi)
        return;
    // The old camera is switched off before the new one is switched on; -1 means no input and is
    // skipped. From 1 to 2 this puts enabled=false to camera 1, then enabled=true to camera 2.
    if (oldProgram >= 0)
        sendProgramFeedWrite(oldProgram, false);
    if (newProgram >= 0)
        sendProgramFeedWrite(newProgram, true);
}

void SwitcherManager::sendProgramFeedWrite(qint64 inputId, bool enabled)
{
    // An id without an entry, or an entry without an address, is passed over silently. That covers
    // an old program whose camera has since left the list.
    const auto found = m_state.indexById.constFind(inputId);
    if (found == m_state.indexById.constEnd() || *found < 0 || *found >= m_state.inputs.size())
        return;
    const QString address = m_state.inputs.at(*found).address;
    if (address.isEmpty())
        return;
    cameraApi->put(address, QStringLiteral("camera/programFeedDisplay"),
                   QJsonObject{{QStringLiteral("enabled"), enabled}});
    qDebug() << (enabled ? "Switcher: programFeedDisplay ON →" : "Switcher: programFeedDisplay OFF →") << address;
}

// ---- commands, both modes ----

void SwitcherManager::setProgramInput(qint64 inputId)
{
    if (m_virtual) {
        // Read before the state changes, since sendProgramFeedDisplay needs both ends of the
        // switch. The new program must be stored before updateVirtualTally, which computes the
        // tallies from m_state.
        const qint64 oldProgram = m_state.program;
        m_state.program = inputId;
        updateVirtualTally();
        sendProgramFeedDisplay(oldProgram, inputId);
        Q_EMIT programInputChanged(inputId);
        Q_EMIT stateUpdated();
        return;
    }
    // The state follows when the switcher reports the change.
    if (m_mixEffect && m_mixEffect->SetProgramInput(inputId) != Atem::ResultOk)
        qWarning() << "ATEM: Failed to set program input to" << inputId;
}

void SwitcherManager::setPreviewInput(qint64 inputId)
{
    if (m_virtual) {
        m_state.preview = inputId;
        updateVirtualTally();
        Q_EMIT previewInputChanged(inputId);
        Q_EMIT stateUpdated();
        return;
    }
    if (m_mixEffect && m_mixEffect->SetPreviewInput(inputId) != Atem::ResultOk)
        qWarning() << "ATEM: Failed to set preview input to" << inputId;
}

void SwitcherManager::cut()
{
    // Without a preview there is nothing to cut to.
    if (m_state.preview < 0)
        return;
    // Both ids are copied first because setProgramInput overwrites m_state.program in virtual
    // mode. Program 1 and preview 2 end as program 2 and preview 1; reading the program after the
    // first call would put 2 on both.
    const qint64 program = m_state.program;
    const qint64 preview = m_state.preview;
    setProgramInput(preview);
    setPreviewInput(program);
}

void SwitcherManager::setTallyEnabled(bool program, bool preview)
{
    if (m_virtual) {
        m_state.tallyProgram = program;
        m_state.tallyPreview = preview;
        updateVirtualTally();
        Q_EMIT stateUpdated();
        return;
    }
    if (!m_mixEffect)
        return;
    // Packs the two switches into the SDK's bit mask; with both off the mask is 0.
    const std::uint32_t flags = (program ? Atem::TallyProgramBit : 0u) | (preview ? Atem::TallyPreviewBit : 0u);
    if (m_mixEffect->SetTallyConfig(flags) != Atem::ResultOk) {
        qWarning() << "ATEM: Failed to set tally config";
        return;
    }
    // Set here only after the switcher accepted the call: MixEffectCallback handles program and
    // preview changes, so no notification would bring the tally config into the state later.
    m_state.tallyProgram = program;
    m_state.tallyPreview = preview;
    Q_EMIT stateUpdated();
}

// ---- ATEM link ----

bool SwitcherManager::isSDKAvailable() const
{
    // Probes by creating a discovery object and releasing it again; an empty factory or a null
    // result counts as not available.
    Atem::IBMDSwitcherDiscovery* discovery = discoveryFactory ? discoveryFactory() : nullptr;
    if (!discovery)
        return false;
    discovery->Release();
    return true;
}

void SwitcherManager::connectTo(const QString& address)
{
    // An ATEM link replaces the virtual switcher rather than running beside it.
    stopVirtual();
    // Ends the previous ATEM link, or abandons a connect still running, before the new address and
    // link state are stored; disconnect() resets m_state and would wipe them.
    disconnect();
    ++m_generation;
    m_state.address = address;
    m_state.link = 1;
    Q_EMIT stateUpdated();

    // Drops finished workers so the list does not grow with every connect. Running ones must stay
    // in it, because the destructor waits for exactly the futures listed here.
    m_workers.erase(std::remove_if(m_workers.begin(), m_workers.end(),
                                   [](const QFuture<void>& worker) { return worker.isFinished(); }),
                    m_workers.end());
    // The factory, the address and the generation go to the worker as copies, so it never reads
    // members that the manager's own thread may change meanwhile.
    m_workers.append(
        QtConcurrent::run(&SwitcherManager::runConnectWorker, this, discoveryFactory, address, m_generation));
}

// Pool thread: touches only the factory, the discovery object and SDK texts.
void SwitcherManager::runConnectWorker(SwitcherManager* manager, std::function<Atem::IBMDSwitcherDiscovery*()> factory,
                                       QString address, quint64 generation)
{
    // Without a discovery object no connect is tried and the failure is queued like any other
    // result, so onConnectFailed still runs on the manager's thread.
    Atem::IBMDSwitcherDiscovery* discovery = factory ? factory() : nullptr;
    if (!discovery) {
        QMetaObject::invokeMethod(
            manager,
            [manager, generation] {
                manager->onConnectFailed(generation,
                                         tr("ATEM runtime not installed.\nInstall the ATEM Switcher Control software "
                                            "from Blackmagic Design."),
                                         false);
            },
            Qt::QueuedConnection);
        return;
    }

    Atem::Text addressText = Atem::createText(address.toUtf8());
    Atem::IBMDSwitcher* switcher = nullptr;
    std::uint32_t failReason = 0;
    const Atem::Result result = discovery->ConnectTo(addressText, &switcher, &failReason);
    // The text and the discovery object are released on success and failure alike; only the
    // switcher reference outlives the call.
    Atem::releaseText(addressText);
    discovery->Release();

    if (result == Atem::ResultOk && switcher) {
        // The queued functor owns the switcher through this shared_ptr. If the call runs, take()
        // moves the reference to onConnectSucceeded; if it is discarded, destroying the functor
        // releases the switcher.
        auto pending = std::make_shared<PendingSwitcher>();
        pending->switcher = switcher;
        QMetaObject::invokeMethod(
            manager, [manager, generation, pending] { manager->onConnectSucceeded(generation, pending->take()); },
            Qt::QueuedConnection);
        return;
    }
    // Covers a failing result that still filled in the pointer, whose reference would otherwise be
    // lost.
    if (switcher)
        switcher->Release();
    QMetaObject::invokeMethod(
        manager,
        [manager, generation, failReason, address] {
            manager->onConnectFailed(generation, connectFailureText(failReason, address), true);
        },
        Qt::QueuedConnection);
}

// Codes without a text of their own end in the default case, which shows the number so that it can
// still be looked up.
QString SwitcherManager::connectFailureText(std::uint32_t code, const QString& address)
{
    switch (code) {
    case Atem::ConnectNoResponse: return tr("No response from switcher at %1").arg(address);
    case Atem::ConnectIncompatibleFirmware: return tr("Incompatible firmware on switcher");
    case Atem::ConnectCorruptData: return tr("Corrupt data from switcher");
    case Atem::ConnectStateSync: return tr("State sync failed");
    case Atem::ConnectStateSyncTimedOut: return tr("State sync timed out");
    default: return tr("Connection failed (reason %1)").arg(code);
    }
}

void SwitcherManager::onConnectFailed(quint64 generation, const QString& reason, bool announceState)
{
    // A result counts only for the attempt that is still current. On a fresh manager the first
    // connectTo runs with generation 2, as disconnect() and connectTo each add one, and the second
    // with 4; a late failure of the first carries 2 and must not reset the link state of the
    // second.
    if (generation != m_generation)
        return;
    m_state.link = 0;
    Q_EMIT connectionFailed(reason);
    if (announceState)
        Q_EMIT stateUpdated();
}

void SwitcherManager::onConnectSucceeded(quint64 generation, Atem::IBMDSwitcher* switcher)
{
    if (generation != m_generation) {
        // A newer connectTo or a disconnect came first.
        switcher->Release();
        return;
    }
    // The manager takes over the worker's reference here and keeps it until releaseSdkObjects.
    m_switcher = switcher;
    m_state.link = 2;

    Atem::Text name = nullptr;
    if (m_switcher->GetProductName(&name) == Atem::ResultOk)
        m_state.productName = Atem::takeText(name);
    else
        Atem::releaseText(name);
    qDebug() << "ATEM: Connected to" << m_state.productName << "at" << m_state.address;

    // This order matters: enumerateInputs finds the mix effect block, and setupCallbacks registers
    // a callback on it only if m_mixEffect is set. Both run before connected() is emitted, so its
    // slots can already read inputs and selection.
    enumerateInputs();
    setupCallbacks();
    Q_EMIT connected(m_state.productName);
    Q_EMIT stateUpdated();
}

void SwitcherManager::enumerateInputs()
{
    if (!m_switcher)
        return;
    m_state.inputs.clear();
    m_state.indexById.clear();

    void* rawInputs = nullptr;
    if (m_switcher->CreateIterator(Atem::IID_IBMDSwitcherInputIterator, &rawInputs) != Atem::ResultOk || !rawInputs)
        return;
    auto* inputs = static_cast<Atem::IBMDSwitcherInputIterator*>(rawInputs);
    Atem::IBMDSwitcherInput* input = nullptr;
    // Next hands over a reference with each input. It is not released in the loop but kept in
    // m_inputCallbacks, because later tally reads and RemoveCallback need the object;
    // teardownCallbacks releases it.
    while (inputs->Next(&input) == Atem::ResultOk && input) {
        SwitcherInput entry;
        Atem::InputId id = 0;
        input->GetInputId(&id);
        entry.id = id;
        Atem::Text text = nullptr;
        input->GetShortName(&text);
        entry.shortName = Atem::takeText(text);
        text = nullptr;
        input->GetLongName(&text);
        entry.longName = Atem::takeText(text);
        input->IsProgramTallied(&entry.programTally);
        input->IsPreviewTallied(&entry.previewTally);

        // Starts with a reference count of 1, which belongs to m_inputCallbacks and is dropped in
        // teardownCallbacks. The current generation is stored with it, so its events expire with
        // this link.
        auto* callback = new InputCallback(this, m_generation, entry.id);
        input->AddCallback(callback);
        m_inputCallbacks.append({input, callback});
        m_state.indexById.insert(entry.id, int(m_state.inputs.size()));
        m_state.inputs.append(entry);
        // Cleared so that a Next call that leaves the pointer alone ends the loop instead of
        // adding the previous input again.
        input = nullptr;
    }
    inputs->Release();

    void* rawBlocks = nullptr;
    if (m_switcher->CreateIterator(Atem::IID_IBMDSwitcherMixEffectBlockIterator, &rawBlocks) == Atem::ResultOk
        && rawBlocks) {
        auto* blocks = static_cast<Atem::IBMDSwitcherMixEffectBlockIterator*>(rawBlocks);
        Atem::IBMDSwitcherMixEffectBlock* block = nullptr;
        // Only the first mix effect block is used; program, preview, tally config and commands all
        // refer to that one.
        if (blocks->Next(&block) == Atem::ResultOk && block) {
            // Must be set before the two reads below, since mixEffectInput works on m_mixEffect
            // and returns -1 without it.
            m_mixEffect = block;
            m_state.program = mixEffectInput(&Atem::IBMDSwitcherMixEffectBlock::GetProgramInput);
            m_state.preview = mixEffectInput(&Atem::IBMDSwitcherMixEffectBlock::GetPreviewInput);
            std::uint32_t flags = 0;
            // If this call fails, both tally flags keep the values already in m_state.
            if (m_mixEffect->GetTallyConfig(&flags) == Atem::ResultOk) {
                m_state.tallyProgram = flags & Atem::TallyProgramBit;
                m_state.tallyPreview = flags & Atem::TallyPreviewBit;
            }
        } else if (block) {
            block->Release();
        }
        blocks->Release();
    }

    qDebug() << "ATEM: Enumerated" << m_state.inputs.size() << "inputs"
             << "PGM=" << m_state.program << "PVW=" << m_state.preview;
    Q_EMIT inputsEnumerated();
}

void SwitcherManager::setupCallbacks()
{
    if (!m_switcher)
        return;
    // The manager owns the initial reference of each callback and keeps the pointer, which
    // RemoveCallback needs later.
    m_switcherCallback = new SwitcherCallback(this, m_generation);
    m_switcher->AddCallback(m_switcherCallback);
    if (m_mixEffect) {
        m_mixEffectCallback = new MixEffectCallback(this, m_generation);
        m_mixEffect->AddCallback(m_mixEffectCallback);
    }
}

// Each callback goes through the same three steps: remove it from the SDK, detach it, then drop
// the manager's reference. detach() comes before Release() because the SDK may still hold a
// reference; such a callback lives on but can no longer reach the manager. Calling this again does
// nothing, as the pointers and the list are cleared.
void SwitcherManager::teardownCallbacks()
{
    if (m_mixEffectCallback) {
        if (m_mixEffect)
            m_mixEffect->RemoveCallback(m_mixEffectCallback);
        m_mixEffectCallback->detach();
        m_mixEffectCallback->Release();
        m_mixEffectCallback = nullptr;
    }
    for (const InputBinding& binding : std::as_const(m_inputCallbacks)) {
        binding.input->RemoveCallback(binding.callback);
        binding.callback->detach();
        binding.callback->Release();
        // Gives back the reference that came from the iterator, and only now, after the callback
        // was removed through this same object.
        binding.input->Release();
    }
    m_inputCallbacks.clear();
    if (m_switcherCallback) {
        if (m_switcher)
            m_switcher->RemoveCallback(m_switcherCallback);
        m_switcherCallback->detach();
        m_switcherCallback->Release();
        m_switcherCallback = nullptr;
    }
}

void SwitcherManager::releaseSdkObjects()
{
    // Has to come first: removing the callbacks goes through m_mixEffect and m_switcher, which are
    // released and cleared below.
    teardownCallbacks();
    if (m_mixEffect) {
        m_mixEffect->Release();
        m_mixEffect = nullptr;
    }
    if (m_switcher) {
        m_switcher->Release();
        m_switcher = nullptr;
    }
}

void SwitcherManager::disconnect()
{
    if (m_virtual)
        return;
    // Bumped even when nothing is connected, so that a connect still running finds its number
    // outdated and its switcher is released on arrival.
    ++m_generation;
    releaseSdkObjects();
    // Read before m_state is reset. The signals go out only for a link that had been established,
    // so a repeated call stays quiet.
    const bool wasConnected = m_state.link == 2;
    m_state = SwitcherState();
    if (wasConnected) {
        Q_EMIT disconnected();
        Q_EMIT stateUpdated();
    }
}

// Moves a handler from the notifying thread to the manager's thread. The generation is compared
// when the handler runs, not when it is posted: detach() stops new posts, and this check drops
// those already queued when the link ended.
void SwitcherManager::postEvent(quint64 generation, std::function<void()> handler)
{
    QMetaObject::invokeMethod(
        this,
        [this, generation, handler = std::move(handler)] {
            // Notifications of an earlier link are stale.
            if (generation == m_generation)
                handler();
        },
        Qt::QueuedConnection);
}

// ---- SDK events, GUI thread ----

qint64 SwitcherManager::mixEffectInput(InputGetter getter) const
{
    Atem::InputId id = -1;
    if (!m_mixEffect || (m_mixEffect->*getter)(&id) != Atem::ResultOk)
        return -1;
    return id;
}

void SwitcherManager::onMixEffectProgramChanged(qint64 inputId)
{
    m_state.program = inputId;
    qDebug() << "ATEM: Program input changed to" << inputId;
    Q_EMIT programInputChanged(inputId);
    Q_EMIT stateUpdated();
}

void SwitcherManager::onMixEffectPreviewChanged(qint64 inputId)
{
    m_state.preview = inputId;
    qDebug() << "ATEM: Preview input changed to" << inputId;
    Q_EMIT previewInputChanged(inputId);
    Q_EMIT stateUpdated();
}

// Both kinds of tally event end here, and both tallies are read afresh, so it does not matter
// which one changed. The id leads to the state entry through indexById and to the SDK object
// through the bindings; an id missing from either is ignored.
void SwitcherManager::onInputTallyChanged(qint64 inputId)
{
    const auto found = m_state.indexById.constFind(inputId);
    if (found == m_state.indexById.constEnd() || *found < 0 || *found >= m_state.inputs.size())
        return;
    for (const InputBinding& binding : std::as_const(m_inputCallbacks)) {
        Atem::InputId id = 0;
        if (binding.input->GetInputId(&id) != Atem::ResultOk || id != inputId)
            continue;
        // Start as off, so a read that leaves its output untouched counts as not tallied.
        bool program = false;
        bool preview = false;
        binding.input->IsProgramTallied(&program);
        binding.input->IsPreviewTallied(&preview);
        SwitcherInput& input = m_state.inputs[*found];
        input.programTally = program;
        input.previewTally = preview;
        Q_EMIT inputTallyChanged(inputId, program, preview);
        Q_EMIT stateUpdated();
        return;
    }
}

void SwitcherManager::onSwitcherDisconnected()
{
    qDebug() << "ATEM: Switcher disconnected";
    // Releases the callback that reported the loss. That works because this runs from the event
    // queue, not inside that callback's Notify.
    disconnect();
}

// ---- callbacks ----

template <class Interface>
SwitcherCallbackImpl<Interface>::SwitcherCallbackImpl(SwitcherManager* manager, quint64 generation,
                                                      const Atem::Iid& ownIid)
    : m_manager(manager), m_generation(generation), m_ownIid(ownIid)
{
}

template <class Interface>
SwitcherCallbackImpl<Interface>::~SwitcherCallbackImpl() = default;

// Answers only for the callback's own interface and IUnknown. A successful query adds a reference
// that the caller must release; an unknown id sets the output to null.
template <class Interface>
Atem::Result SwitcherCallbackImpl<Interface>::QueryInterface(Atem::Iid iid, void** object)
{
    if (!object)
        return Atem::ResultPointer;
    if (iid == m_ownIid || iid == Atem::IID_IUnknown) {
        *object = static_cast<Interface*>(this);
        AddRef();
        return Atem::ResultOk;
    }
    *object = nullptr;
    return Atem::ResultNoInterface;
}

template <class Interface>
Atem::RefCount SwitcherCallbackImpl<Interface>::AddRef()
{
    return ++m_refs;
}

template <class Interface>
Atem::RefCount SwitcherCallbackImpl<Interface>::Release()
{
    // The count is kept in a local because the object, m_refs included, may be gone by the return.
    // The decrement is atomic, so with releases on several threads just one of them sees 0 and
    // deletes.
    const Atem::RefCount remaining = --m_refs;
    if (remaining == 0)
        delete this;
    return remaining;
}

// Takes the lock that post() holds, so it waits for a post under way; once it returns, later
// notifications find no manager and do nothing.
template <class Interface>
void SwitcherCallbackImpl<Interface>::detach()
{
    QMutexLocker lock(&m_lock);
    m_manager = nullptr;
}

template <class Interface>
void SwitcherCallbackImpl<Interface>::post(std::function<void(SwitcherManager*)> handler)
{
    // Held while posting, so detach() cannot return while a post to the manager is under way.
    QMutexLocker lock(&m_lock);
    if (!m_manager)
        return;
    // The functor captures the manager, not this callback, so a queued event still works after the
    // callback is deleted. Posting only queues the handler, so it never runs while m_lock is held.
    SwitcherManager* manager = m_manager;
    manager->postEvent(m_generation, [manager, handler = std::move(handler)] { handler(manager); });
}

// The template's member bodies are defined in this source file, so they are instantiated here for
// each callback interface; a further interface needs its own line.
template class SwitcherCallbackImpl<Atem::IBMDSwitcherInputCallback>;
template class SwitcherCallbackImpl<Atem::IBMDSwitcherCallback>;
template class SwitcherCallbackImpl<Atem::IBMDSwitcherMixEffectBlockCallback>;

SwitcherManager::InputCallback::InputCallback(SwitcherManager* manager, quint64 generation, qint64 inputId)
    : SwitcherCallbackImpl(manager, generation, Atem::IID_IBMDSwitcherInputCallback), m_inputId(inputId)
{
}

Atem::Result SwitcherManager::InputCallback::Notify(Atem::EventType eventType)
{
    if (eventType == Atem::InputEventProgramTallyChanged || eventType == Atem::InputEventPreviewTallyChanged) {
        // Copied so that the handler does not refer to this callback, which may be deleted before
        // the event is handled.
        const qint64 id = m_inputId;
        post([id](SwitcherManager* manager) { manager->onInputTallyChanged(id); });
    }
    return Atem::ResultOk;
}

SwitcherManager::SwitcherCallback::SwitcherCallback(SwitcherManager* manager, quint64 generation)
    : SwitcherCallbackImpl(manager, generation, Atem::IID_IBMDSwitcherCallback)
{
}

Atem::Result SwitcherManager::SwitcherCallback::Notify(Atem::EventType eventType)
{
    // The other switcher events are accepted and ignored.
    if (eventType == Atem::SwitcherEventDisconnected)
        post([](SwitcherManager* manager) { manager->onSwitcherDisconnected(); });
    return Atem::ResultOk;
}

SwitcherManager::MixEffectCallback::MixEffectCallback(SwitcherManager* manager, quint64 generation)
    : SwitcherCallbackImpl(manager, generation, Atem::IID_IBMDSwitcherMixEffectBlockCallback)
{
}

Atem::Result SwitcherManager::MixEffectCallback::Notify(Atem::EventType eventType)
{
    // The block itself is read on the GUI thread, where its pointer lives.
    if (eventType == Atem::MixEffectEventProgramInputChanged) {
        // The input is read when the handler runs, not when the event arrives. If program goes
        // from 1 to 2 to 3 before the queue is served, both handlers read 3 and
        // programInputChanged(3) is emitted twice.
        post([](SwitcherManager* manager) {
            manager->onMixEffectProgramChanged(
                manager->mixEffectInput(&Atem::IBMDSwitcherMixEffectBlock::GetProgramInput));
        });
    } else if (eventType == Atem::MixEffectEventPreviewInputChanged) {
        post([](SwitcherManager* manager) {
            manager->onMixEffectPreviewChanged(
                manager->mixEffectInput(&Atem::IBMDSwitcherMixEffectBlock::GetPreviewInput));
        });
    }
    return Atem::ResultOk;
}
