/*
 * Shows the system's open-file dialog unless a test answer is installed. In that case the
 * installed function answers instead, with the same title and filter.
 */
#include "file_picker.h"

#include <QFileDialog>
#include <QImageReader>
#include <QStandardPaths>
#include <QStringList>

namespace file_picker {
namespace {
Answer& answer()
{
    static Answer a;
    return a;
}
} // namespace

QString pickFile(QWidget* parent, const QString& title, const QString& nameFilter)
{
    if (answer()) return answer()(title, nameFilter);
    // The real dialog opens in the user's Documents folder.
    const QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileDialog::getOpenFileName(parent, title, start, nameFilter);
}

QString pickImage(QWidget* parent, const QString& title)
{
    QStringList patterns;
    // Builds "Resimler (*.png *.jpg ...)" from every format the image reader supports.
    for (const QByteArray& f : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(f);
    return pickFile(parent, title, QStringLiteral("Resimler (%1)").arg(patterns.join(QLatin1Char(' '))));
}

void setAnswer(Answer a) { answer() = std::move(a); }

} // namespace file_picker
