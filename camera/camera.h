/*
 * Plain value types for a camera: its saved record, its connection status and its live values.
 * They hold data without any logic, and their numbers and flags have initial values, so a new
 * object can be read before a camera has answered. CameraState nests the colour, audio, monitor,
 * format and preset types by value, so a copy of it is an independent snapshot.
 */
#pragma once

#include "camera/presets/presetsettings.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// A camera's connection state as the camera manager keeps it.
enum CameraStatus : int {
    // Zero is also what a new Camera starts with. Camera::status and cameraStatusText use a plain
    // int, so a number outside this list is possible and has to be handled.
    Disconnected = 0,
    Connecting = 1,
    Connected = 2,
    Error = 3,
    NotACamera = 4,
    InvalidAddress = 5, // its saved address breaks the address rule: nothing is sent to it
};

// The text the operator sees for a status; unknown values read as "Disconnected".
QString cameraStatusText(int status);

// One saved camera.
struct Camera {
    QString id;
    QString name;
    QString ip;
    int index = 0;
    QString model;
    QString firmware;
    int status = Disconnected;
    bool disconnected = false;
    QString mac;
};

// Can be filled by position, as ccGain does below, so the order red, green, blue, luma matters to
// such initialisers.
struct ColorWheel {
    double red = 0;
    double green = 0;
    double blue = 0;
    double luma = 0;
};

struct AudioChannelState {
    double gain = 0;
    double levelNormalised = 0.5;
    // The starting range is -126 to 6, and the default gain of 0 lies inside it.
    double gainMin = -126;
    double gainMax = 6;
    QString input;
    bool phantomPower = false;
    bool padding = false;
    bool lowCutFilter = false;
    QStringList supportedInputs;
};

// CameraState keeps one set for each of three outputs, so an overlay can be on for one and off for
// another.
struct MonitorOverlays {
    bool cleanFeed = false;
    bool displayLUT = false;
    bool falseColor = false;
    bool focusAssist = false;
    bool frameGuide = false;
    bool safeArea = false;
    bool zebra = false;
    bool frameGrids = false;
};

// One entry covers several combinations: a single record and sensor size with lists of the codecs
// and frame rates that go with it.
struct SupportedFormat {
    int recordWidth = 0;
    int recordHeight = 0;
    int sensorWidth = 0;
    int sensorHeight = 0;
    QString description;
    QStringList codecs;
    QStringList frameRates;
    double minOffSpeedFrameRate = 0;
    double maxOffSpeedFrameRate = 0;
};

// The live values of one camera.
struct CameraState {
    double focus = 0.5;
    double apertureStop = 5.6;
    double irisNormalised = 0.5;
    double focalLength = 0;
    double zoomNormalised = 0.5;
    int iso = 800;
    int gain = 0;
    int whiteBalance = 5600;
    int whiteBalanceTint = 0;
    int shutterAngle = 18000;
    int shutterSpeed = 50;
    double ndFilterStop = 0;
    QString autoExposureMode = QStringLiteral("Off");
    QString autoExposureType = QStringLiteral("Shutter");

    ColorWheel ccLift;
    ColorWheel ccGamma;
    // Replaces ColorWheel's zeros with ones in all four parts; the lift, gamma and offset wheels
    // keep the zeros.
    ColorWheel ccGain{1, 1, 1, 1};
    ColorWheel ccOffset;
    double ccContrastPivot = 0.5;
    double ccContrastAdjust = 1.0;
    double ccHue = 0;
    double ccSaturation = 1.0;
    double ccLumaContribution = 1.0;

    // A fixed array of two channels: only indexes 0 and 1 are valid, and nothing checks them here.
    AudioChannelState audio[2];

    bool recording = false;
    QString timecode;
    QString codec;
    QString container;
    QString videoFormatName;
    QString frameRate;
    int videoWidth = 0;
    int videoHeight = 0;
    bool interlaced = false;
    QString formatCodec;
    QString formatFrameRate;
    int recordWidth = 0;
    int recordHeight = 0;
    int sensorWidth = 0;
    int sensorHeight = 0;
    bool offSpeedEnabled = false;
    double offSpeedFrameRate = 0;
    double minOffSpeedFrameRate = 0;
    double maxOffSpeedFrameRate = 0;
    int mediaWorkingsetIndex = 0;
    QString mediaDeviceName;
    QList<SupportedFormat> supportedFormats;

    QString tallyStatus;
    bool programFeedDisplay = false;
    bool colorBars = false;
    QString powerSource;
    int powerMilliVolt = 0;
    bool timingReferenceLocked = false;
    MonitorOverlays monitorHdmi;
    MonitorOverlays monitorMainSdi;
    MonitorOverlays monitorFrontUsbc;

    PresetSettings::Values presetValues;
    // False at first, while presetValues holds nothing but its defaults.
    bool presetValuesKnown = false;
    bool presetBusy = false;
    int presetPhase = 0; // 0 idle, 1 reading, 2 changing, 3 checking
    // As a set, it keeps an id once however often it is added, so a single removal clears it.
    QSet<int> presetChanging;
    bool presetFailed = false;
    QSet<int> presetFailedIds;
    QString presetMessage;

    QString livestreamStatus;
    int livestreamBitrate = 0;
    int livestreamDuration = 0;
    int livestreamCache = 0;
    QString livestreamPlatform;
    QString livestreamServer;
    QString livestreamUrl;
    QString livestreamQuality;

    QStringList presets;
    QString activePreset;
};
