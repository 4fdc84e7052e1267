#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Sends every Qt message to the file logger. While the logger has no open file, messages go
// on to the handler that was installed before, so nothing vanishes.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// Installs messageHandler and remembers the previous handler for the fall-back.
void installMessageHandler();

// The log level word for a Qt message type; empty for a type that is not logged.
QString logLevelFor(QtMsgType type);

// True when the exact switch "--verbose" is among the arguments.
bool wantsVerboseLogging(const QStringList& arguments);
