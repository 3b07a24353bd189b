#pragma once
class QString;
class QTemporaryDir;

// Points the preferences file, the documents folder and the installation settings at
// places inside dir and reloads what was already read, so a test never reads or writes
// the user's own files. prefsFile names the preferences file inside dir.
void isolateEnvironment(const QTemporaryDir& dir, const QString& prefsFile);
void isolateEnvironment(const QTemporaryDir& dir);
