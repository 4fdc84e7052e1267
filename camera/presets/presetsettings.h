#pragma once

#include <QHash>
#include <QMetaType>
#include <QString>

// The camera settings that can only be changed through the camera's preset files.
class PresetSettings
{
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
};

Q_DECLARE_METATYPE(PresetSettings::Values)
