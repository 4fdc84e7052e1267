#pragma once

// A temporary home for one run of the real program, started as a person would start it: HOME
// and the XDG folders inside it, the offscreen platform, and mDNS browsers that find nothing
// first on PATH (a host's mDNS daemon, reached over its local socket, would otherwise browse
// the real network). Header-only; use from one thread.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

class ProgramHome
{
public:
    ProgramHome()
    {
        QDir().mkpath(runtimeFolder());
        QFile::setPermissions(runtimeFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(binFolder());
        for (const char* browser : {"dns-sd", "avahi-browse"}) {
            QFile stub(binFolder() + QLatin1Char('/') + QLatin1String(browser));
            if (stub.open(QIODevice::WriteOnly))
                stub.write("#!/bin/sh\nexit 0\n");
            stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString dataFolder() const { return path() + QStringLiteral("/.local/share/KevraControl/Kevra Control"); }
    QString stateFolder() const { return path() + QStringLiteral("/.local/state/KevraControl"); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), path() + QStringLiteral("/.local/state"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path() + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("PATH"), binFolder() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        return env;
    }

    // Writes a file into the program's data folder; false when it could not be written whole.
    bool seed(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(dataFolder());
        QFile file(dataFolder() + QLatin1Char('/') + name);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // A "config.json" with one camera per (address, index), named "Camera N" with the id "cam-N",
    // no MIDI, and OSC in on loopback and out to loopback.
    static QByteArray config(const QList<QPair<QString, int>>& cameras, int listenPort, int outPort, bool outEnabled)
    {
        QByteArray list;
        for (const auto& [ip, index] : cameras) {
            if (!list.isEmpty())
                list += ',';
            list += QStringLiteral(R"({"id": "cam-%2", "name": "Camera %2", "ip": "%1", "index": %2})")
                        .arg(ip)
                        .arg(index)
                        .toUtf8();
        }
        return QStringLiteral(R"({"version": 2, "cameras": [%1], "midi": {"mappings": [], "triggers": []},
            "settings": {"oscPort": %2, "oscListenInterface": "127.0.0.1", "oscOutIp": "127.0.0.1",
                         "oscOutPort": %3, "oscOutEnabled": %4, "oscSendInterface": "",
                         "midiPort": -1, "midiPortName": ""}})")
            .arg(QString::fromUtf8(list))
            .arg(listenPort)
            .arg(outPort)
            .arg(outEnabled ? QStringLiteral("true") : QStringLiteral("false"))
            .toUtf8();
    }

private:
    QString runtimeFolder() const { return path() + QStringLiteral("/run"); }
    QString binFolder() const { return path() + QStringLiteral("/bin"); }

    QTemporaryDir m_dir;
};
