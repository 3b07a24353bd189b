#pragma once
// The checkout of the quick-sale cart without widgets: the stock check that sorts the
// lines into insufficient and low stock, the texts of those lists, and the sale's one
// write (every line's outgoing movement, the stock lowered with it). The screen asks the
// questions and shows the dialogs; this class records.
#include "api.h"
#include "result.h"
#include "satis_sepeti.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>

namespace satis {

// Remaining stock below this is low (exactly 5 is not).
inline constexpr double kDusukStok = 5;

struct StokSatiri {
    QString ad;
    double miktar;  // stock on hand (insufficient) or remaining (low)
    bool kg = false;  // a weighed product: shown as kilograms
};

struct StokKontrolu {
    QList<StokSatiri> yetersiz;  // remaining below 0
    QList<StokSatiri> dusuk;     // remaining 0 up to under 5
};
// Per product (its lines summed), in the order products first appear in the cart.
StokKontrolu stokKontrol(const QList<SatisTablosu>& sepet);

// "<name>-Miktar :<stock>" (no blank: the warning) and "<name>-Miktar : <remaining>".
QString yetersizSatiri(const StokSatiri& s);
QString dusukSatiri(const StokSatiri& s);

// The values sent for one line.
vura::api::UrunGuncelleGirdisi urunGuncelleGirdisi(const SatisTablosu& s);
vura::api::HareketGirdisi hareketGirdisi(const SatisTablosu& s, const QString& doviz, qint64 kullaniciId);

// The writes of one checkout. Lines are copied when it starts, so a cart changed
// afterwards changes nothing here.
class SatisIslemi {
public:
    SatisIslemi(QList<SatisTablosu> satirlar, QString doviz, qint64 kullaniciId)
        : m_satirlar(std::move(satirlar)), m_doviz(std::move(doviz)), m_kullanici(kullaniciId) {}

    // Records the sale in the outbox as one write holding every line's movement (dated
    // now, the sale's moment; the server lowers each stock by its quantity) and starts
    // sending it for this user. Once this succeeds the sale is done: a write the server
    // does not take waits in the outbox. A failure means nothing was recorded. Gives the
    // id of the recorded write.
    vura::Result<QList<qint64>> kaydet() const;

private:
    QList<SatisTablosu> m_satirlar;
    QString m_doviz;
    qint64 m_kullanici;
};

} // namespace satis
