#pragma once

#include "camera/presets/csetpreset.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

// The camera settings that can only be changed through the camera's preset files.
class PresetSettings
{
    Q_DECLARE_TR_FUNCTIONS(PresetSettings)

public:
    enum Id : int {
        SdiFormat = 0,
        Sdi3gLevel = 1,
        TallyLight = 2,
        TallyBrightness = 3,
        ReferenceSource = 4,
        DynamicRange = 5,
        FlickerFree = 6,
        HdmiStatusText = 7,
        SdiStatusText = 8,
        HdmiStatusDisplay = 9,
        SdiStatusDisplay = 10,
        NoSetting = 11,
    };

    struct Change {
        Id id = NoSetting;
        int value = 0;
    };

    // What one preset file says: a value or a problem sentence per setting.
    struct Values {
        QHash<Id, int> values;
        QHash<Id, QString> problems;
    };

    struct Choice {
        int value = 0;
        QString name;
        QStringList words; // lower case, as parseWord compares them
    };

    // One setting: its OSC path word, the name used inside sentences, where it lives, its choices.
    struct Info {
        Id id = NoSetting;
        QString path;
        QString name;
        CsetPreset::FieldSpec spec;
        QList<Choice> choices;
    };

    // Ids outside 0-10 give an empty row with the id NoSetting.
    static const Info& info(Id id);
    static QList<Id> all();
    static Id fromPath(const QString& word);
    // "—" when the value is not one of the setting's choices.
    static QString choiceName(Id id, int value);
    // -1 when the word names none of the setting's choices.
    static int parseWord(Id id, const QString& word);

    // Every id 0-10 ends up in exactly one of the two tables.
    static Values readAll(const QByteArray& preset);
    // All or nothing: empty on success, otherwise the problem with the preset untouched.
    static QString apply(QByteArray& preset, const QList<Change>& changes);

private:
    static QString problemText(CsetPreset::Result code, const QString& name);
    static bool isChoice(const Info& row, quint64 value);
    static QString unknownValue(const Info& row, quint64 value);
};

Q_DECLARE_METATYPE(PresetSettings::Values)
