#pragma once
#include <QString>
#include <QStringList>

// Opening a link, a telephone number or a file with the operating system.
namespace launcher {
bool openUrl(const QString& url);     // web pages in the default browser
bool dial(const QString& telephone);  // tel: link
// The desktop's share step for a file we wrote (a PDF report, an exported workbook):
// opens it with the user's default application. Only existing local files.
bool openFile(const QString& path);
// Tests: record instead of opening.
void setRecording(bool on);
QStringList recorded();
}
