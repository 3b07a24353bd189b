/*
 * Returns the documents folder, taken from $VURA_DOCUMENTS_DIR when set, and creates it on each
 * call if it is missing.
 */
#include "documents.h"

#include <QDir>
#include <QStandardPaths>

namespace documents {

QString folder()
{
    QString dir = qEnvironmentVariable("VURA_DOCUMENTS_DIR");
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir().mkpath(dir);
    return dir;
}

} // namespace documents
