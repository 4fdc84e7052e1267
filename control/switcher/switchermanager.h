#pragma once

#include "camera/camera.h"
#include "control/switcher/switchersdk.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

class CameraApi;

// One switcher input.
struct SwitcherInput {
    qint64 id = 0;     // virtual: the camera's OSC index
    QString shortName; // virtual: "CAM<index>"
    QString longName;  // virtual: the camera's name
    QString address;   // virtual: the camera's IP; empty for ATEM inputs
    bool programTally = false;
    bool previewTally = false;
};

struct SwitcherState {
    int link = 0; // 0 off, 1 connecting (ATEM only), 2 connected
    QString address;
    QString productName;
    QList<SwitcherInput> inputs;
    QHash<qint64, int> indexById;
    qint64 program = -1;
    qint64 preview = -1;
    bool tallyProgram = true;
    bool tallyPreview = true;
};

// The link to a video switcher: either the virtual switcher whose inputs mirror the saved cameras,
// or an ATEM switcher reached through Blackmagic's switcher SDK. GUI thread only; SDK work and
// notifications from other threads reach it only as queued calls.
class SwitcherManager : public QObject
{
    Q_OBJECT
public:
    explicit SwitcherManager(QObject* parent = nullptr);
    ~SwitcherManager() override;

    // Not owned; without it the virtual switcher writes nothing to the cameras.
    CameraApi* cameraApi = nullptr;

    // Where ATEM connections get their discovery object; called on pool threads too.
    std::function<Atem::IBMDSwitcherDiscovery*()> discoveryFactory = &Atem::CreateBMDSwitcherDiscoveryInstance;

    const SwitcherState& state() const { return m_state; }

    void startVirtual();
    void stopVirtual();
    bool isVirtual() const { return m_virtual; }
    void setVirtualInputs(const QList<Camera>& cameras);
    void updateVirtualTally();

    void setProgramInput(qint64 inputId);
    void setPreviewInput(qint64 inputId);
    void cut();
    void setTallyEnabled(bool program, bool preview);

    bool isConnected() const { return m_state.link == 2; }

    void connectTo(const QString& address);
    // Ends an ATEM link; QObject's own disconnect overloads stay usable beside it.
    void disconnect();
    using QObject::disconnect;
    bool isSDKAvailable() const;

    class InputCallback;
    class SwitcherCallback;
    class MixEffectCallback;

Q_SIGNALS:
    void connected(const QString& productName);
    void disconnected();
    void connectionFailed(const QString& reason);
    void programInputChanged(qint64 inputId);
    void previewInputChanged(qint64 inputId);
    void inputTallyChanged(qint64 inputId, bool program, bool preview);
    void inputsEnumerated();
    void stateUpdated();

private:
    template <class Interface>
    friend class SwitcherCallbackImpl;
    struct PendingSwitcher;

    void sendProgramFeedDisplay(qint64 oldProgram, qint64 newProgram);
    void sendProgramFeedWrite(qint64 inputId, bool enabled);

    static void runConnectWorker(SwitcherManager* manager, std::function<Atem::IBMDSwitcherDiscovery*()> factory,
                                 QString address, quint64 generation);
    void onConnectSucceeded(quint64 generation, Atem::IBMDSwitcher* switcher);
    void onConnectFailed(quint64 generation, const QString& reason, bool announceState);
    static QString connectFailureText(std::uint32_t code, const QString& address);

    void enumerateInputs();
    void setupCallbacks();
    void teardownCallbacks();
    void releaseSdkObjects();
    void postEvent(quint64 generation, std::function<void()> handler);

    using InputGetter = Atem::Result (Atem::IBMDSwitcherMixEffectBlock::*)(Atem::InputId*);
    // The block's program or preview input, -1 without a block or when the call fails.
    qint64 mixEffectInput(InputGetter getter) const;

    void onMixEffectProgramChanged(qint64 inputId);
    void onMixEffectPreviewChanged(qint64 inputId);
    void onInputTallyChanged(qint64 inputId);
    void onSwitcherDisconnected();

    SwitcherState m_state;
    bool m_virtual = false;

    // Bumped by every connectTo and disconnect: results and notifications of an older link are dropped.
    quint64 m_generation = 0;
    QList<QFuture<void>> m_workers;

    Atem::IBMDSwitcher* m_switcher = nullptr;
    Atem::IBMDSwitcherMixEffectBlock* m_mixEffect = nullptr;
    SwitcherCallback* m_switcherCallback = nullptr;
    MixEffectCallback* m_mixEffectCallback = nullptr;
    struct InputBinding {
        Atem::IBMDSwitcherInput* input = nullptr;
        InputCallback* callback = nullptr;
    };
    QList<InputBinding> m_inputCallbacks;
};

// What the three SDK callbacks share: the atomic reference count, QueryInterface and posting to
// the manager. SDK threads may call them: they only post, and after detach() they post nothing.
template <class Interface>
class SwitcherCallbackImpl : public Interface
{
public:
    SwitcherCallbackImpl(SwitcherManager* manager, quint64 generation, const Atem::Iid& ownIid);
    SwitcherCallbackImpl(const SwitcherCallbackImpl&) = delete;
    SwitcherCallbackImpl& operator=(const SwitcherCallbackImpl&) = delete;

    Atem::Result QueryInterface(Atem::Iid iid, void** object) override;
    Atem::RefCount AddRef() override;
    Atem::RefCount Release() override;
    virtual ~SwitcherCallbackImpl();

    // Called by the manager once the callback is removed from the SDK.
    void detach();

protected:
    void post(std::function<void(SwitcherManager*)> handler);

private:
    std::atomic<Atem::RefCount> m_refs{1};
    QMutex m_lock;
    SwitcherManager* m_manager;
    const quint64 m_generation;
    const Atem::Iid m_ownIid;
};

class SwitcherManager::InputCallback final : public SwitcherCallbackImpl<Atem::IBMDSwitcherInputCallback>
{
public:
    InputCallback(SwitcherManager* manager, quint64 generation, qint64 inputId);
    Atem::Result Notify(Atem::EventType eventType) override;
    qint64 inputId() const { return m_inputId; }

private:
    const qint64 m_inputId;
};

class SwitcherManager::SwitcherCallback final : public SwitcherCallbackImpl<Atem::IBMDSwitcherCallback>
{
public:
    SwitcherCallback(SwitcherManager* manager, quint64 generation);
    Atem::Result Notify(Atem::EventType eventType) override;
};

class SwitcherManager::MixEffectCallback final : public SwitcherCallbackImpl<Atem::IBMDSwitcherMixEffectBlockCallback>
{
public:
    MixEffectCallback(SwitcherManager* manager, quint64 generation);
    Atem::Result Notify(Atem::EventType eventType) override;
};
