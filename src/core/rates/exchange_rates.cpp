/*
 * Fetches the central bank's daily bulletin over HTTPS and turns it into lira rates for USD, EUR
 * and GBP. fetchExchangeRates downloads the body, and ratesFromBulletin reads it through
 * parseBulletin into code and text pairs. getRate then turns each wanted code's text into a
 * number. Any failing step ends the chain with a fixed-text Failure, so callers get all three
 * rates or none.
 */
#include "exchange_rates.h"

#include "format.h"
#include "http_overrides.h"
#include "settings.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QUrl>
#include <QXmlStreamReader>
#include <QCoro/QCoroNetworkReply>

namespace vura::rates {
namespace {

// A bulletin reply is small; a stalled server must not keep the screen waiting forever.
constexpr int kTransferTimeoutMs = 30000;

// One entry on parseBulletin's element stack. Text events are added to every frame on the stack
// with captureIndex set, so text inside elements nested in a ForexSelling still reaches it.
struct Frame {
    bool isCurrency = false;
    int currencyIndex = -1;   // index into the result when isCurrency
    int captureIndex = -1;    // the currency whose ForexSelling text this element is
};

} // namespace

const QStringList& currencyCodes()
{
    static const QStringList codes{QStringLiteral("USD"), QStringLiteral("EUR"), QStringLiteral("GBP")};
    return codes;
}

Result<QList<BulletinCurrency>> parseBulletin(const QByteArray& xml)
{
    QList<BulletinCurrency> found;
    QList<Frame> stack;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            Frame frame;
            const auto name = reader.name();
            if (name == QLatin1String("Currency")) {
                frame.isCurrency = true;
                // The entry's position is taken before the append, so each Currency, nested or
                // not, gets its own slot.
                frame.currencyIndex = found.size();
                found.append({reader.attributes().value(QLatin1String("CurrencyCode")).toString(), std::nullopt});
            } else if (name == QLatin1String("ForexSelling") && !stack.isEmpty() && stack.last().isCurrency) {
                // Only the first ForexSelling child of a currency counts.
                auto& entry = found[stack.last().currencyIndex];
                // Setting an empty string marks this ForexSelling as seen, so a second
                // ForexSelling keeps captureIndex at -1. An element with no text stays "", which
                // getRate reports as not a number.
                if (!entry.forexSelling) {
                    entry.forexSelling = QString();
                    frame.captureIndex = stack.last().currencyIndex;
                }
            }
            // Every start element pushes a frame, plain ones included, so each EndElement pops its
            // own frame.
            stack.append(frame);
        } else if (token == QXmlStreamReader::EndElement) {
            if (!stack.isEmpty()) stack.removeLast();
        } else if (token == QXmlStreamReader::Characters) {
            // "All text inside" the element, including text of nested elements.
            for (const Frame& f : stack)
                if (f.captureIndex >= 0) *found[f.captureIndex].forexSelling += reader.text();
        }
    }
    // Malformed XML fails the whole parse, even when some entries were already collected.
    if (reader.hasError()) return Failure{QStringLiteral("Kur verileri okunamadı.")};
    return found;
}

Result<double> getRate(const QList<BulletinCurrency>& bulletin, const QString& code)
{
    for (const BulletinCurrency& c : bulletin) {
        // Only the first entry with the code is read; a later duplicate is never consulted.
        if (c.code != code) continue;
        if (!c.forexSelling) return Failure{QStringLiteral("Kur değeri bulunamadı: ") + code};
        QString text = *c.forexSelling;
        // For example, "32,5" becomes "32.5" before parsing, giving 32.5.
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        const auto value = fmt::parseDecimal(text);
        if (!value) return Failure{QStringLiteral("Kur değeri sayı değil: ") + code};
        return *value;
    }
    return Failure{QStringLiteral("Kur bulunamadı: ") + code};
}

Result<QMap<QString, double>> ratesFromBulletin(const QByteArray& xml)
{
    auto bulletin = parseBulletin(xml);
    if (!bulletin) return bulletin.failure();
    QMap<QString, double> rates;
    for (const QString& code : currencyCodes()) {
        auto rate = getRate(*bulletin, code);
        // The first missing or unreadable code fails the whole call.
        if (!rate) return rate.failure();
        rates.insert(code, *rate);
    }
    return rates;
}

QCoro::Task<Result<QMap<QString, double>>> fetchExchangeRates()
{
    const QUrl url(QStringLiteral("https://") + InstallSettings::get().tcmbHost + QStringLiteral("/kurlar/today.xml"));
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    QPointer<QNetworkReply> reply = MyHttpOverrides::sharedClient()->get(request);
    // The reply is ours to delete whatever happens after the await.
    const auto cleanup = qScopeGuard([reply] {
        if (reply) reply->deleteLater();
    });
    co_await reply.data();
    // The QPointer becomes null if the reply was destroyed during the wait.
    if (!reply) co_return Failure{QStringLiteral("Kur verileri alınamadı.")};

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // No HTTP answer at all: connection refused, certificate rejected, timeout.
        co_return Failure{QStringLiteral("Kur verileri alınamadı: ") + reply->errorString()};
    }
    if (status.toInt() != 200) co_return Failure{QStringLiteral("Kur verileri alınamadı.")};
    co_return ratesFromBulletin(reply->readAll());
}

} // namespace vura::rates
