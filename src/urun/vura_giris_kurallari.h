#pragma once
// The stock receipt's rules without any widget: the screen's texts, the input filter of
// "GELEN", and the receipt itself (fresh read, product write-back, movement).
#include "api.h"
#include "result.h"
#include "urunler.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QValidator>
#include <optional>

namespace vura_giris {

inline const QString kBaslik = QStringLiteral("ÜRÜN BİLGİLERİ");
inline const QString kBarkodYok = QStringLiteral("Gelen Ürünün Barkodunu Okutunuz!");
inline const QString kAdetYok = QStringLiteral("Gelen Ürün Adetini Giriniz!");
inline const QString kOnay = QStringLiteral("Vura Girişi Yapmak İstediğinize Emin Misiniz?");
inline const QString kBasarili = QStringLiteral("Vura Girişi Başarılı!");
inline const QString kUrunYok = QStringLiteral("Ürün bulunamadı veya silinmiş!");
inline const QString kTaramaIptal = QStringLiteral("Barkod tarama iptal edildi veya barkod bulunamadı.");

// Keeps only the digits 0-9 of whatever is typed or pasted (letters, signs and the
// decimal point are dropped, the rest of the text stays). For a weighed product
// (setOndalik) one decimal point (a comma becomes one) and three decimals are kept too.
class RakamFiltresi : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
    void setOndalik(bool ondalik) { m_ondalik = ondalik; }

private:
    bool m_ondalik = false;
};

// What "VURA GÜNCELLE" may do with the form.
enum class Karar { BarkodYok, AdetYok, Onayla };
Karar karar(const QString& barkod, const QString& gelen);

// The write-back of `guncel` (the product as just read) with n pieces added to its
// stock: every field as the server holds it now, only u_miktar raised.
vura::api::UrunGuncelleGirdisi guncellemeGirdisi(const Urunler& guncel, double n, qint64 kullaniciId);
// The incoming movement of n pieces of `guncel` at its sale price, with the VAT the
// amount contains.
vura::api::HareketGirdisi hareketGirdisi(const Urunler& guncel, double n, qint64 kullaniciId);

// The receipt as it is booked: the product is read again by id; one that is gone is
// refused (kUrunYok, nothing recorded). Then the incoming movement is recorded in the
// outbox as one write with its stock change (+n on the stock the server holds when it
// is applied) and sent from there, so a receipt made while the server is away is not
// lost. When the server cannot be asked, the movement takes its values from `yuklenen`
// (the product as the screen loaded it). A failure means nothing was recorded.
QCoro::Task<vura::Result<QList<qint64>>> girisKaydet(qint64 kullaniciId, Urunler yuklenen, double n);

} // namespace vura_giris
