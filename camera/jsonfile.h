#pragma once

// Whole-file writing and JSON-object reading for the program's own files (the configuration, the
// cameras file, the MIDI mappings file). A write replaces the file only once every byte of the
// new one is on disk, so a failure (a full disk, a folder in the way) leaves the old file as it
// was and no temporary file behind. Each answer says which step failed and the system's reason;
// the caller reports it. Plain functions, no state: any thread, one file at a time per caller.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace JsonFile {

struct Outcome {
    enum Step {
        Done,
        Missing, // reading: there is no such file
        Open,    // the file could not be opened (reading) or created (writing)
        Write,   // writing: a write or the final replacement failed
        Parse,   // reading: the text is not JSON, or its top level is not an object
    };
    Step step = Done;
    // Why, for a person: a write gives the system's words ("No space left on device"), a read
    // a phrase that follows the file's name ("does not parse: … at offset 12"). Empty when Done.
    QString reason;

    bool ok() const { return step == Done; }
};

// Replaces the file at path with bytes (QSaveFile, unbuffered, every write checked).
Outcome write(const QString& path, const QByteArray& bytes);
// The object as indented JSON text, written as above.
Outcome writeObject(const QString& path, const QJsonObject& object);
// Reads the whole file as one JSON object into *object; on failure *object is left alone.
Outcome readObject(const QString& path, QJsonObject* object);

} // namespace JsonFile
