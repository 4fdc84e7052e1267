#pragma once

#include "camera/camera.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// How camera JSON becomes a CameraState: the endpoints a full fetch asks for and the mapping of
// one endpoint's object (a REST reply, or a live value whose property path lost its leading
// "/") into the state's fields. Pure functions: no object, no state but the constant endpoint
// table; they never log, never touch the network and never read outside the given object.
// Callable from any thread; each call works only on the state it is given.

// Sets the wheel's channels from "red", "green", "blue" and "luma", each only when present.
void readColorWheel(const QJsonObject& json, ColorWheel& wheel);

namespace CameraStateJson {

// The state GETs of one full fetch, in the order they are sent (monitoring paths last).
QStringList fullFetchEndpoints();

// Writes the fields the endpoint's object names into the state; an endpoint that matches
// nothing changes nothing, and fields the object does not name keep their values.
void apply(CameraState& state, const QString& endpoint, const QJsonObject& json);

} // namespace CameraStateJson
