#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// One row of the OSC address table.
struct OscMapEntry {
    QString pattern;          // e.g. "/camera/{id}/iris"
    QRegularExpression regex; // anchored, compiled from pattern
    QString endpoint;         // relative to the camera API root, e.g. "lens/iris"
    QString method;           // informational; every command is a PUT
    QStringList keys;         // JSON keys filled in order from the arguments
    bool raw = false;         // true: a fixed body, the arguments are ignored
    QString payload;          // the fixed body of a raw row ("{}" when empty)
};

// The table that turns an incoming OSC address into a camera REST command. GUI thread only.
class OscMapping : public QObject
{
    Q_OBJECT
public:
    explicit OscMapping(QObject* parent = nullptr);

    void loadDefaults();
    void addMapping(const QString& pattern, const QString& endpoint, const QString& method, const QStringList& keys,
                    bool raw, const QString& payload);
    QRegularExpression patternToRegex(const QString& pattern) const;

    // The first matching row, or null (cameraIndex untouched). On a match cameraIndex is the
    // captured index, or -1 when there is none or it does not fit an int.
    const OscMapEntry* findMapping(const QString& address, int& cameraIndex) const;

    const QList<OscMapEntry>& entries() const { return m_entries; }

private:
    // Literal text that every address a row matches begins and ends with, checked before the
    // row's expression so that most rows cost no regular-expression match. Parallel to m_entries.
    struct Literals {
        bool usable = false; // the pattern holds nothing special besides "{id}"
        QString prefix;
        QString suffix;
    };

    // What findMapping last answered for an address: a desk sends the same few addresses over
    // and over. Emptied whenever the rows change, and when it is full.
    struct Found {
        qsizetype row = -1; // -1: no row
        int cameraIndex = -1;
    };

    Found search(const QString& address) const;

    QList<OscMapEntry> m_entries;
    QList<Literals> m_literals;
    mutable QHash<QString, Found> m_found;
};
