/*
 * Answers the switcher SDK's calls from plain fields that a test sets. A ConnectPlan, shared by
 * the test and Discovery, decides what ConnectTo() returns and records who asked; on success the
 * caller gets a Switcher, walks its inputs and mix-effect blocks through iterators and registers
 * callbacks. Changing a field tells nobody: the test has to call notify() on the callbacks of that
 * object afterwards. Objects start with one reference that belongs to their creator, and
 * liveObjects() falls back to zero only when the references have been given back.
 */
#pragma once

// A switcher SDK of our own behind the same binding the manager uses: discovery, a switcher with
// inputs and mix-effect blocks, iterators and callback registration, all reference counted, so a
// test can drive every path and see that every object handed out comes back.

#include "control/switcher/switchersdk.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

namespace Fake {

// Fake SDK objects alive right now; every test must end with none.
inline std::atomic<int>& liveObjects()
{
    // Being a static inside an inline function, the counter is one and the same in every source
    // file that includes this header.
    static std::atomic<int> count{0};
    return count;
}

template <class Interface>
class Object : public Interface
{
public:
    Object() { ++liveObjects(); }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    // Virtual so that the delete in Release() also runs the derived destructors, which give back
    // the references to their items.
    virtual ~Object() { --liveObjects(); }

    Atem::Result QueryInterface(Atem::Iid, void** object) override
    {
        if (object)
            *object = nullptr;
        return Atem::ResultNoInterface;
    }
    Atem::RefCount AddRef() override { return ++m_refs; }
    Atem::RefCount Release() override
    {
        // The new count is kept in a local because the object, and m_refs with it, may be gone
        // after the delete. Example: created with 1, AddRef() makes 2, two calls of Release() give
        // 1 and then 0, and the second deletes.
        const Atem::RefCount remaining = --m_refs;
        if (remaining == 0)
            delete this;
        return remaining;
    }
    Atem::RefCount refs() const { return m_refs; }

private:
    std::atomic<Atem::RefCount> m_refs{1};
};

// The callbacks registered with one SDK object; the SDK holds a reference to each.
template <class Callback>
class CallbackSet
{
public:
    ~CallbackSet()
    {
        for (Callback* callback : std::as_const(m_callbacks))
            callback->Release();
    }
    // Does not look for duplicates: a callback added twice is stored, referenced and notified
    // twice, and needs two removals.
    Atem::Result add(Callback* callback)
    {
        QMutexLocker lock(&m_lock);
        callback->AddRef();
        m_callbacks.append(callback);
        return Atem::ResultOk;
    }
    Atem::Result remove(Callback* callback)
    {
        QMutexLocker lock(&m_lock);
        if (!m_callbacks.removeOne(callback))
            return Atem::ResultFail;
        callback->Release();
        return Atem::ResultOk;
    }
    int count() const
    {
        QMutexLocker lock(&m_lock);
        return int(m_callbacks.size());
    }
    // Takes no reference, so the caller must be sure that the callback stays alive while the
    // pointer is used.
    Callback* first() const
    {
        QMutexLocker lock(&m_lock);
        return m_callbacks.isEmpty() ? nullptr : m_callbacks.first();
    }
    // Calls every registered callback the way the SDK does: from whatever thread this runs on.
    void notify(Atem::EventType event)
    {
        // Works on a copy so that the lock is free during Notify(); a callback that removes itself
        // there would otherwise deadlock on the non-recursive mutex. The extra reference keeps
        // each one alive if it is removed meanwhile, which also means that a call can still arrive
        // just after remove() has returned.
        QList<Callback*> callbacks;
        {
            QMutexLocker lock(&m_lock);
            callbacks = m_callbacks;
            for (Callback* callback : std::as_const(callbacks))
                callback->AddRef();
        }
        for (Callback* callback : std::as_const(callbacks)) {
            callback->Notify(event);
            callback->Release();
        }
    }

private:
    mutable QMutex m_lock;
    QList<Callback*> m_callbacks;
};

class Input : public Object<Atem::IBMDSwitcherInput>
{
public:
    Input(qint64 inputId, const QByteArray& shortText, const QByteArray& longText)
        : id(inputId), shortName(shortText), longName(longText)
    {
    }

    const qint64 id;
    const QByteArray shortName;
    const QByteArray longName;
    std::atomic<bool> program{false};
    std::atomic<bool> preview{false};
    CallbackSet<Atem::IBMDSwitcherInputCallback> callbacks;

    Atem::Result GetShortName(Atem::Text* name) override
    {
        *name = Atem::createText(shortName);
        return Atem::ResultOk;
    }
    Atem::Result GetLongName(Atem::Text* name) override
    {
        *name = Atem::createText(longName);
        return Atem::ResultOk;
    }
    Atem::Result IsProgramTallied(bool* tallied) override
    {
        *tallied = program;
        return Atem::ResultOk;
    }
    Atem::Result IsPreviewTallied(bool* tallied) override
    {
        *tallied = preview;
        return Atem::ResultOk;
    }
    Atem::Result GetInputId(Atem::InputId* inputId) override
    {
        *inputId = id;
        return Atem::ResultOk;
    }
    Atem::Result AddCallback(Atem::IBMDSwitcherInputCallback* callback) override { return callbacks.add(callback); }
    Atem::Result RemoveCallback(Atem::IBMDSwitcherInputCallback* callback) override
    {
        return callbacks.remove(callback);
    }
};

// Hands out its items one by one, each with a reference of its own.
template <class Interface, class Item>
class Iterator : public Object<Interface>
{
public:
    // Copies the list and holds a reference to each item, so later changes to the switcher's list
    // do not affect a running iteration.
    explicit Iterator(const QList<Item*>& items) : m_items(items)
    {
        for (Item* item : std::as_const(m_items))
            item->AddRef();
    }
    ~Iterator() override
    {
        for (Item* item : std::as_const(m_items))
            item->Release();
    }
    template <class Out>
    Atem::Result nextItem(Out** out)
    {
        // The end is reported as null with ResultFail, and repeated calls keep answering that.
        if (m_next >= m_items.size()) {
            *out = nullptr;
            return Atem::ResultFail;
        }
        Item* item = m_items.at(m_next++);
        // This reference belongs to the caller: an item held only by its switcher goes from 1 to 2
        // in the iterator's constructor and to 3 here.
        item->AddRef();
        *out = item;
        return Atem::ResultOk;
    }

private:
    QList<Item*> m_items;
    int m_next = 0;
};

class InputIterator : public Iterator<Atem::IBMDSwitcherInputIterator, Input>
{
public:
    using Iterator::Iterator;
    Atem::Result Next(Atem::IBMDSwitcherInput** input) override { return nextItem(input); }
};

class MixEffectBlock : public Object<Atem::IBMDSwitcherMixEffectBlock>
{
public:
    std::atomic<qint64> program{-1};
    std::atomic<qint64> preview{-1};
    std::atomic<std::uint32_t> tallyFlags{Atem::TallyProgramBit | Atem::TallyPreviewBit};
    // One result serves both getters. They write the id even when this is a failure, so a caller
    // has to look at the result first.
    Atem::Result getInputResult = Atem::ResultOk;
    Atem::Result setResult = Atem::ResultOk;
    Atem::Result tallyResult = Atem::ResultOk;
    QStringList calls; // "program 3", "preview 2", "tally 1"
    CallbackSet<Atem::IBMDSwitcherMixEffectBlockCallback> callbacks;

    Atem::Result GetProgramInput(Atem::InputId* id) override
    {
        *id = program;
        return getInputResult;
    }
    Atem::Result GetPreviewInput(Atem::InputId* id) override
    {
        *id = preview;
        return getInputResult;
    }
    // Records the request and leaves program unchanged, so the test itself has to set it and
    // notify; SetPreviewInput() works the same way.
    Atem::Result SetProgramInput(Atem::InputId id) override
    {
        calls << QStringLiteral("program %1").arg(id);
        return setResult;
    }
    Atem::Result SetPreviewInput(Atem::InputId id) override
    {
        calls << QStringLiteral("preview %1").arg(id);
        return setResult;
    }
    Atem::Result SetTallyConfig(std::uint32_t flags) override
    {
        calls << QStringLiteral("tally %1").arg(flags);
        // A rejected configuration leaves the old flags in place for GetTallyConfig() to report,
        // though the call is still listed.
        if (tallyResult == Atem::ResultOk)
            tallyFlags = flags;
        return tallyResult;
    }
    Atem::Result GetTallyConfig(std::uint32_t* flags) override
    {
        *flags = tallyFlags;
        return Atem::ResultOk;
    }
    Atem::Result AddCallback(Atem::IBMDSwitcherMixEffectBlockCallback* callback) override
    {
        return callbacks.add(callback);
    }
    Atem::Result RemoveCallback(Atem::IBMDSwitcherMixEffectBlockCallback* callback) override
    {
        return callbacks.remove(callback);
    }
};

class MixEffectIterator : public Iterator<Atem::IBMDSwitcherMixEffectBlockIterator, MixEffectBlock>
{
public:
    using Iterator::Iterator;
    Atem::Result Next(Atem::IBMDSwitcherMixEffectBlock** block) override { return nextItem(block); }
};

class Switcher : public Object<Atem::IBMDSwitcher>
{
public:
    // Gives up only the switcher's own references; an input or block that a client still holds
    // lives on.
    ~Switcher() override
    {
        for (Input* input : std::as_const(inputs))
            input->Release();
        for (MixEffectBlock* block : std::as_const(blocks))
            block->Release();
    }

    QByteArray productName = "ATEM Fake Switcher";
    QList<Input*> inputs;          // owned: one reference each
    QList<MixEffectBlock*> blocks; // owned: one reference each
    bool failInputIterator = false;
    bool failMixEffectIterator = false;
    CallbackSet<Atem::IBMDSwitcherCallback> callbacks;

    Atem::Result GetProductName(Atem::Text* name) override
    {
        *name = Atem::createText(productName);
        return Atem::ResultOk;
    }
    Atem::Result CreateIterator(Atem::Iid iid, void** iterator) override
    {
        *iterator = nullptr;
        // The caller gets an untyped pointer and will treat it as the interface, so the cast has
        // to come before the conversion to void*. The new iterator's first reference passes to the
        // caller.
        if (iid == Atem::IID_IBMDSwitcherInputIterator && !failInputIterator) {
            *iterator = static_cast<Atem::IBMDSwitcherInputIterator*>(new InputIterator(inputs));
            return Atem::ResultOk;
        }
        if (iid == Atem::IID_IBMDSwitcherMixEffectBlockIterator && !failMixEffectIterator) {
            *iterator = static_cast<Atem::IBMDSwitcherMixEffectBlockIterator*>(new MixEffectIterator(blocks));
            return Atem::ResultOk;
        }
        return Atem::ResultNoInterface;
    }
    Atem::Result AddCallback(Atem::IBMDSwitcherCallback* callback) override { return callbacks.add(callback); }
    Atem::Result RemoveCallback(Atem::IBMDSwitcherCallback* callback) override { return callbacks.remove(callback); }
};

// What discovery answers to one connect.
struct ConnectPlan {
    // The plan itself holds no reference, so the test must keep the switcher alive while connects
    // can happen.
    Switcher* switcher = nullptr; // handed out (with a new reference) on success
    Atem::Result result = Atem::ResultOk;
    std::uint32_t failReason = 0;
    std::shared_ptr<QSemaphore> gate; // when set, connect waits until it is released
    QMutex lock;
    QStringList addresses;        // every address asked for
    QList<QThread*> threads;      // the thread of every connect
    std::atomic<int> returned{0}; // connects that have returned

    // Counts connects on entry, so with one waiting at the gate this is 1 while returned is still
    // 0.
    int connects()
    {
        QMutexLocker locker(&lock);
        return int(addresses.size());
    }
};

class Discovery : public Object<Atem::IBMDSwitcherDiscovery>
{
public:
    explicit Discovery(std::shared_ptr<ConnectPlan> plan) : m_plan(std::move(plan)) {}

    Atem::Result ConnectTo(Atem::Text address, Atem::IBMDSwitcher** switcher, std::uint32_t* failReason) override
    {
        {
            // Released before the wait at the gate, otherwise connects() would block for as long
            // as the connect hangs.
            QMutexLocker lock(&m_plan->lock);
            m_plan->addresses << Atem::readText(address); // the caller keeps the text
            m_plan->threads << QThread::currentThread();
        }
        // Each connect uses up one permit: release(2) lets two of them through.
        if (m_plan->gate)
            m_plan->gate->acquire();
        *switcher = nullptr;
        *failReason = m_plan->failReason;
        if (m_plan->result == Atem::ResultOk && m_plan->switcher) {
            m_plan->switcher->AddRef();
            *switcher = m_plan->switcher;
        }
        ++m_plan->returned;
        return m_plan->result;
    }

private:
    std::shared_ptr<ConnectPlan> m_plan;
};

} // namespace Fake
