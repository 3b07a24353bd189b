#pragma once
#include <QString>
#include <functional>

class QWidget;

// Asking the user for a file to read (a workbook to import, a picture for a product).
// One place, so tests can answer instead of a dialog and other desktops can swap it.
namespace file_picker {

// nameFilter as for QFileDialog ("Excel (*.xlsx)"). Empty when the user cancelled.
QString pickFile(QWidget* parent, const QString& title, const QString& nameFilter);
// Pictures the toolkit can read (png, jpg, ...). Empty when cancelled.
QString pickImage(QWidget* parent, const QString& title);

// Tests: answer every pick with what `answer` returns (an empty function restores the
// real dialog). The answer receives the title and the filter that were asked for.
using Answer = std::function<QString(const QString& title, const QString& nameFilter)>;
void setAnswer(Answer answer);

} // namespace file_picker
