#pragma once
// The daily exchange-rate bulletin of the central bank: lira per unit of USD, EUR, GBP.
#include "result.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <optional>

namespace vura::rates {

// The currencies the program prices in besides the lira, in reading order.
const QStringList& currencyCodes(); // "USD", "EUR", "GBP"

// One `Currency` element of the bulletin as far as the reader needs it.
struct BulletinCurrency {
    QString code;                          // attribute CurrencyCode
    std::optional<QString> forexSelling;   // all text of its first ForexSelling child
};

// Every `Currency` element at any depth, in document order. Malformed XML is a failure.
Result<QList<BulletinCurrency>> parseBulletin(const QByteArray& xml);

// The selling rate of code: the first entry with that code, its ForexSelling text with
// "," read as the decimal point. Fails with "Kur bulunamadı: <code>" when no entry has
// the code, "Kur değeri bulunamadı: <code>" when it has no ForexSelling and
// "Kur değeri sayı değil: <code>" when the text is not a number (empty included).
Result<double> getRate(const QList<BulletinCurrency>& bulletin, const QString& code);

// The three rates from a bulletin body; all of them or a failure, never a partial map.
Result<QMap<QString, double>> ratesFromBulletin(const QByteArray& xml);

// GET https://<tcmb_host>/kurlar/today.xml through the shared client and read it.
// A status other than 200 fails with "Kur verileri alınamadı.".
QCoro::Task<Result<QMap<QString, double>>> fetchExchangeRates();

} // namespace vura::rates

namespace vura {
using rates::fetchExchangeRates;
using rates::getRate;
}
