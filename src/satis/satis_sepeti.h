#pragma once
// The quick-sale cart and its pricing rules, without widgets: cart lines, quantity and
// price changes, currency conversion with the day's or the user's own rates, totals and
// VAT, and the row source of the cart grid. The screen shows what an operation returns.
#include "terazi_barkodu.h"
#include "urunler.h"
#include "widgets/data_grid.h"

#include <QList>
#include <QString>
#include <optional>

namespace satis {

// Fixed texts of the quick-sale screen.
inline const QString kIndirimYap = QStringLiteral("İndirim \n  Yap");
inline const QString kIndirimIptal = QStringLiteral("İndirim \n  İptal");
inline const QString kTRY = QStringLiteral("TRY");
inline const QString kUSD = QStringLiteral("USD");
inline const QString kEUR = QStringLiteral("EUR");
inline const QString kGBP = QStringLiteral("GBP");
QStringList dovizler();  // TRY, USD, EUR, GBP

// Lira per one unit of USD, EUR and GBP; 0 while none is known.
struct Kurlar {
    double usd = 0;
    double eur = 0;
    double gbp = 0;
    // The rate of a code: 1 for TRY, the stored rate for the other three, nullopt for any other text.
    std::optional<double> of(const QString& kod) const;
};

// p converted from `kaynak` into `hedef` by the conversion table (cross rates: the ratio
// of the two rates first, then times p). An unknown source code leaves p. nullopt when
// the conversion needs a rate that is 0 (it would give 0 or an infinite price).
std::optional<double> kurluFiyat(double p, const QString& kaynak, const QString& hedef, const Kurlar& k);

// Rounds to two decimals the way the rate reader's figures are kept (34.5678 -> 34.57).
double ikiBasamak(double v);

} // namespace satis

// One cart line.
struct SatisTablosu {
    qint64 satisUrunId = 0;
    QString satisUrunAdi;
    double satisMiktar = 1;
    double eskiMiktar = 0;
    double satisFiyat = 0;
    double normalFiyat = 0;
    double satisTutar = 0;
    qint64 kdv = 0;
    double satisMaliyet = 0;
    double satisKampanya = 0;
    QString satisBarkod;
    QString satisUrunKod;
    QString satisUrunBirim;
    QString satisAciklama;
    qint64 satisUrunKategori = 0;
    qint64 satisUrunKullanici = 0;
    bool kampanyaDevam = false;
    QString satisDoviz;
    QString orijinalDoviz;
    // A weighed package read from a scale code: a line of its own whose quantity is its
    // kilograms; + and - leave it alone.
    bool tartili = false;
    // A price code's printed amount (in the product's currency): the line's amount while
    // its price and weight are the scale's, whatever price x weight rounds to.
    std::optional<double> basiliTutar;

    // A new line of one unit in the product's own currency (not yet converted).
    static SatisTablosu from(const Urunler& u);
};

// What the screen shows after an operation.
struct SepetMesaji {
    enum class Tur { Yok, Yesil, Kirmizi, Uyari };  // nothing, green/red snackbar, alert with "TAMAM"
    Tur tur = Tur::Yok;
    QString metin;
    int saniye = 0;

    static SepetMesaji yok() { return {}; }
    static SepetMesaji yesil(QString m, int s) { return {Tur::Yesil, std::move(m), s}; }
    static SepetMesaji kirmizi(QString m, int s) { return {Tur::Kirmizi, std::move(m), s}; }
    static SepetMesaji uyari(QString m) { return {Tur::Uyari, std::move(m), 0}; }
};

// The row source of the cart grid: cells "adi", "miktar" (a number), "fiyat", "kdv_oran",
// "tutar" (Turkish money form).
class EmployeeDataSource : public GridRowSource {
public:
    explicit EmployeeDataSource(const QList<SatisTablosu>& sepet);
    QStringList cellNames() const override;
    int rowCount() const override { return int(m_rows.size()); }
    QVariant value(int row, int cell) const override;
    std::optional<QFont> font(int row, int cell) const override;

private:
    struct Row {
        QString adi;
        QVariant miktar;  // a number; a weighed line's kilograms as text
        QString fiyat, kdvOran, tutar;
    };
    QList<Row> m_rows;
};

class SatisSepeti {
public:
    const QList<SatisTablosu>& satirlar() const { return m_satirlar; }
    bool bos() const { return m_satirlar.isEmpty(); }
    const QString& secilenDoviz() const { return m_doviz; }
    const satis::Kurlar& kurlar() const { return m_kurlar; }
    void setKurlar(const satis::Kurlar& k) { m_kurlar = k; }
    const QString& indirimEtiketi() const { return m_indirimEtiketi; }

    // One unit of the product: a new line converted into the selected currency, or one
    // more of the line already holding it. Refused (red) when a rate it needs is 0.
    SepetMesaji urunEkle(const Urunler& u);
    // One weighed package: always a line of its own (two packages are two lines), at the
    // product's normal price per kilogram converted into the selected currency.
    SepetMesaji paketEkle(const Urunler& u, const terazi::Paket& p);
    // A scanned product: one unit, or the package its scale code reads as (a scale code
    // the product cannot take is refused in red).
    SepetMesaji okutulanEkle(const Urunler& u, const std::optional<terazi::Kod>& k);
    // + and -: refused (said in red) on a weighed line, whose weight the quantity dialog sets.
    SepetMesaji miktarArttir(int row);
    SepetMesaji miktarAzalt(int row);
    // The quantity dialog: a decimal number above 0 (fractions allowed). nullopt: taken;
    // otherwise the refusal to show (empty text for "not a number": no message).
    std::optional<SepetMesaji> miktarAyarla(int row, const QString& text);
    void satirSil(int row);
    SepetMesaji kampanyaUygula(int row);
    SepetMesaji normalFiyatUygula(int row);
    SepetMesaji tumListeIndirim();
    // A currency chip: all lines converted from their current currency. Refused (red)
    // when a rate it needs is 0.
    SepetMesaji dovizSec(const QString& kod);
    void bosalt() { m_satirlar.clear(); }

    // Converts line from its product's currency into the selected one (the caller has
    // put a price in the product's currency into satisFiyat). False: a rate is 0, unchanged.
    bool _tekUrunKurluFiyat(SatisTablosu& line) const;
    // Converts every line from its current currency into the selected one; all or nothing.
    bool _tumListeKurluFiyat();
    double _calculateAmount() const;
    double _calculateTotalKdvAmount() const;
    // "Toplam Tutar: 1234.50 TRY"
    QString toplamMetni() const;

    // After a sale: the stock held for that product in the lines is lowered by `satilan`.
    void stokDusur(qint64 urunId, double satilan);

private:
    bool satirVar(int row) const { return row >= 0 && row < m_satirlar.size(); }
    SepetMesaji kurYok(const QString& kod) const;
    std::optional<QString> eksikKur(const QString& kaynak) const;

    QList<SatisTablosu> m_satirlar;
    QString m_doviz = satis::kTRY;
    satis::Kurlar m_kurlar;
    QString m_indirimEtiketi = satis::kIndirimYap;
};
