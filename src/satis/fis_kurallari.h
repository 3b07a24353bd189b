#pragma once
// The sales slip without widgets: the rows printed for one sale on 80 mm or 58 mm roll
// paper, and the slip settings kept in the preferences.
#include "platform/slip_printer.h"
#include "satis_sepeti.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace satis {

inline const QString kFisYazdir = QStringLiteral("FİŞ YAZDIR");
inline const QString kFisAltYazi = QStringLiteral("Bu belge mali değeri olmayan bilgi fişidir.");

// Preference keys: the chosen printer, print after every sale without asking, paper width.
inline const QString kFisYaziciAnahtari = QStringLiteral("fis_yazici");
inline const QString kFisOtomatikAnahtari = QStringLiteral("fis_otomatik");
inline const QString kFisGenislikAnahtari = QStringLiteral("fis_genislik");

struct FisAyarlari {
    QString yazici;
    bool otomatik = false;
    int genislikMm = 80;  // 80 or 58
    static FisAyarlari oku();
    void yaz() const;
};

// Characters of a row on the paper (the name of a line is cut to it).
int fisSutunu(int genislikMm);

// The sign of a currency code: ₺ $ € £, the code itself for any other.
QString paraIsareti(const QString& doviz);

// The VAT contained in an amount that includes it at `oran` percent.
double icKdv(double tutar, qint64 oran);

struct KdvToplami {
    qint64 oran = 0;
    double tutar = 0;  // VAT contained, summed over the lines of this rate
};
// One entry per rate used (rate 0 left out), in rising order of rate.
QList<KdvToplami> kdvToplamlari(const QList<SatisTablosu>& satirlar);

struct FisGirdisi {
    QString dukkan;
    QDateTime zaman;
    QList<SatisTablosu> satirlar;
    QString doviz;
    int genislikMm = 80;
};
// Shop name, date and time, a rule, per line its name (cut) and "quantity x price" with the
// amount, a rule, VAT per rate, the total in the sale's currency, a rule, the footer.
QList<slip_printer::Line> fisSatirlari(const FisGirdisi& g);

} // namespace satis
