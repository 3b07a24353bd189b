#pragma once
#include <QString>
#include <QStringList>

// Opening a link or a telephone number with the operating system.
namespace launcher {
bool openUrl(const QString& url);     // web pages in the default browser
bool dial(const QString& telephone);  // tel: link
// Tests: record instead of opening.
void setRecording(bool on);
QStringList recorded();
}
