#pragma once
// Reads an outbox file as the till left it, beside the outbox's own connection.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

// The key the oldest recorded write will be sent with (empty when there is none).
inline QString recordedKey(const QString& file)
{
    QString key;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT anahtar FROM islemler ORDER BY id LIMIT 1")) && q.next())
                key = q.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return key;
}
