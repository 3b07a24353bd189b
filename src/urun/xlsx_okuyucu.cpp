#include "xlsx_okuyucu.h"

#include "format.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QXmlStreamReader>

#include <cmath>
#include <optional>

namespace xlsx {
namespace {

using vura::Failure;

constexpr int kEnFazlaSutun = 16384;     // XFD
constexpr int kEnFazlaSatir = 1048576;

const QString kBozuk = QStringLiteral("dosya bozuk: ");

// The zip behind the workbook, with every part read through the size limits.
class Paket {
public:
    Paket(const QString& yol, const Sinirlar& s) : m_zip(yol), m_sinir(s) {}

    std::optional<QString> ac()
    {
        if (!m_zip.open(QuaZip::mdUnzip)) return QStringLiteral("bir Excel (.xlsx) dosyası değil");
        const QList<QuaZipFileInfo64> bilgiler = m_zip.getFileInfoList64();
        for (const QuaZipFileInfo64& b : bilgiler) m_adlar.insert(b.name.toLower(), b);
        return std::nullopt;
    }

    bool var(const QString& ad) const { return m_adlar.contains(ad.toLower()); }

    // The unpacked part; nullopt with the reason set when it is missing or too large.
    std::optional<QByteArray> oku(const QString& ad, QString* neden)
    {
        const auto it = m_adlar.constFind(ad.toLower());
        if (it == m_adlar.constEnd()) {
            *neden = kBozuk + ad + QStringLiteral(" yok");
            return std::nullopt;
        }
        if (it->isEncrypted()) {
            *neden = QStringLiteral("dosya parola korumalı");
            return std::nullopt;
        }
        if (qint64(it->uncompressedSize) > m_sinir.parcaBayt) {
            *neden = QStringLiteral("dosya çok büyük (") + ad + QLatin1Char(')');
            return std::nullopt;
        }
        if (!m_zip.setCurrentFile(it->name, QuaZip::csSensitive)) {
            *neden = kBozuk + ad;
            return std::nullopt;
        }
        QuaZipFile dosya(&m_zip);
        if (!dosya.open(QIODevice::ReadOnly)) {
            *neden = kBozuk + ad;
            return std::nullopt;
        }
        // The declared size may lie: count what really comes out.
        QByteArray veri;
        veri.reserve(qsizetype(qMin<quint64>(it->uncompressedSize, quint64(m_sinir.parcaBayt))));
        char tampon[65536];
        for (;;) {
            const qint64 n = dosya.read(tampon, sizeof tampon);
            if (n < 0) {
                *neden = kBozuk + ad;
                return std::nullopt;
            }
            if (n == 0) break;
            veri.append(tampon, qsizetype(n));
            m_toplam += n;
            if (veri.size() > m_sinir.parcaBayt || m_toplam > m_sinir.toplamBayt) {
                *neden = QStringLiteral("dosya çok büyük (") + ad + QLatin1Char(')');
                return std::nullopt;
            }
        }
        dosya.close();
        // A part cut short or altered fails its checksum only here.
        if (dosya.getZipError() != 0) {
            *neden = kBozuk + ad;
            return std::nullopt;
        }
        return veri;
    }

private:
    QuaZip m_zip;
    Sinirlar m_sinir;
    QHash<QString, QuaZipFileInfo64> m_adlar;
    qint64 m_toplam = 0;
};

// Part names inside the package: a relationship target is relative to the folder of the
// part that names it, or absolute from the package root when it starts with "/".
QString cozumle(const QString& klasor, const QString& hedef)
{
    QString yol = hedef.startsWith(QLatin1Char('/')) ? hedef.mid(1) : klasor + hedef;
    QStringList parcalar;
    for (const QString& p : yol.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (p == QLatin1String(".")) continue;
        if (p == QLatin1String("..")) {
            if (!parcalar.isEmpty()) parcalar.removeLast();
            continue;
        }
        parcalar << p;
    }
    return parcalar.join(QLatin1Char('/'));
}

QString klasoru(const QString& parca)
{
    const int i = parca.lastIndexOf(QLatin1Char('/'));
    return i < 0 ? QString() : parca.left(i + 1);
}

QString relsAdi(const QString& parca)
{
    return klasoru(parca) + QStringLiteral("_rels/") + parca.mid(parca.lastIndexOf(QLatin1Char('/')) + 1)
           + QStringLiteral(".rels");
}

struct Iliski {
    QString tip;    // the relationship type's last path segment ("worksheet", "sharedStrings")
    QString hedef;  // resolved part name
};

std::optional<QHash<QString, Iliski>> iliskiler(const QByteArray& xml, const QString& klasor)
{
    QHash<QString, Iliski> sonuc;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement() || r.name() != u"Relationship") continue;
        const auto a = r.attributes();
        if (a.value(QLatin1String("TargetMode")) == u"External") continue;
        const QString tip = a.value(QLatin1String("Type")).toString();
        sonuc.insert(a.value(QLatin1String("Id")).toString(),
                     {tip.mid(tip.lastIndexOf(QLatin1Char('/')) + 1), cozumle(klasor, a.value(QLatin1String("Target")).toString())});
    }
    if (r.hasError()) return std::nullopt;
    return sonuc;
}

// Text of a string item (<si> or <is>): its <t> and the <t> of its runs, without the
// phonetic hints (<rPh>) that Japanese workbooks add.
QString metinOgesi(QXmlStreamReader& r)
{
    QString metin;
    int derinlik = 1;
    bool fonetik = false;
    while (derinlik > 0 && !r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++derinlik;
            if (r.name() == u"rPh") {
                fonetik = true;
            } else if (r.name() == u"t" && !fonetik) {
                // Reads up to and including </t>, so this element is already closed.
                metin += r.readElementText(QXmlStreamReader::IncludeChildElements);
                --derinlik;
            }
        } else if (r.isEndElement()) {
            --derinlik;
            if (r.name() == u"rPh") fonetik = false;
        }
    }
    return metin;
}

std::optional<QStringList> paylasilanMetinler(const QByteArray& xml)
{
    QStringList sonuc;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (r.name() == u"sst") {
                bool tamam = false;
                const int n = r.attributes().value(QLatin1String("uniqueCount")).toInt(&tamam);
                if (tamam && n > 0 && n < 50'000'000) sonuc.reserve(n);
            } else if (r.name() == u"si") {
                sonuc << metinOgesi(r);
            }
        }
    }
    if (r.hasError()) return std::nullopt;
    return sonuc;
}

// Built-in number formats that show dates or times.
bool yerlesikTarih(int id) { return (id >= 14 && id <= 22) || (id >= 45 && id <= 47) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58); }

// A custom format shows a date when it has a date or time letter outside quotes,
// brackets (colours, conditions) and escapes.
bool tarihBicimi(const QString& kod)
{
    bool tirnak = false;
    int koseli = 0;
    for (int i = 0; i < kod.size(); ++i) {
        const QChar c = kod.at(i);
        if (c == QLatin1Char('"')) tirnak = !tirnak;
        else if (tirnak) continue;
        else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) ++i;
        else if (c == QLatin1Char('[')) {
            // [h], [mm], [ss]: elapsed time
            const int son = kod.indexOf(QLatin1Char(']'), i);
            const QString ic = kod.mid(i + 1, son - i - 1).toLower();
            if (!ic.isEmpty() && (ic.at(0) == QLatin1Char('h') || ic.at(0) == QLatin1Char('m') || ic.at(0) == QLatin1Char('s'))
                && ic.count(ic.at(0)) == ic.size())
                return true;
            ++koseli;
            if (son < 0) return false;
            i = son;
            --koseli;
        } else {
            const QChar k = c.toLower();
            if (k == QLatin1Char('d') || k == QLatin1Char('m') || k == QLatin1Char('y') || k == QLatin1Char('h')
                || k == QLatin1Char('s'))
                return true;
        }
    }
    return false;
}

struct Bicimler {
    QList<bool> tarihStili;  // per cell style index (the s attribute)
    bool tarih1904 = false;
};

std::optional<QList<bool>> stiller(const QByteArray& xml)
{
    QHash<int, QString> ozel;
    QList<bool> sonuc;
    QXmlStreamReader r(xml);
    bool xfIcinde = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (r.name() == u"numFmt") {
                ozel.insert(r.attributes().value(QLatin1String("numFmtId")).toInt(), r.attributes().value(QLatin1String("formatCode")).toString());
            } else if (r.name() == u"cellXfs") {
                xfIcinde = true;
            } else if (xfIcinde && r.name() == u"xf") {
                const int id = r.attributes().value(QLatin1String("numFmtId")).toInt();
                sonuc << (ozel.contains(id) ? tarihBicimi(ozel.value(id)) : yerlesikTarih(id));
            }
        } else if (r.isEndElement() && r.name() == u"cellXfs") {
            xfIcinde = false;
        }
    }
    if (r.hasError()) return std::nullopt;
    return sonuc;
}

QString tarihMetni(double seri, bool tarih1904)
{
    if (!std::isfinite(seri) || seri < 0 || seri > 2958466) return sayiMetni(seri);
    // Day 60 of the 1900 system is the 29 February 1900 that never was.
    QDate taban = tarih1904 ? QDate(1904, 1, 1) : (seri < 60 ? QDate(1899, 12, 31) : QDate(1899, 12, 30));
    const qint64 gun = qint64(std::floor(seri));
    qint64 saniye = qint64(std::llround((seri - double(gun)) * 86400.0));
    QDate tarih = taban.addDays(gun);
    if (saniye >= 86400) {
        tarih = tarih.addDays(1);
        saniye -= 86400;
    }
    QString metin = tarih.toString(QStringLiteral("yyyy-MM-dd"));
    if (saniye > 0) metin += QLatin1Char('T') + QTime(0, 0).addSecs(int(saniye)).toString(QStringLiteral("HH:mm:ss"));
    return metin;
}

// "C12" → column 2 (0-based), row 12. Either may be missing (-1 / 0).
bool hucreAdresi(QStringView ref, int* sutun, int* satir)
{
    int i = 0;
    qint64 s = 0;
    while (i < ref.size() && ref[i].isLetter()) {
        const char16_t c = ref[i].toUpper().unicode();
        if (c < u'A' || c > u'Z') return false;
        s = s * 26 + (c - u'A' + 1);
        if (s > kEnFazlaSutun) return false;
        ++i;
    }
    qint64 r = 0;
    while (i < ref.size() && ref[i].isDigit()) {
        r = r * 10 + (ref[i].unicode() - u'0');
        if (r > kEnFazlaSatir) return false;
        ++i;
    }
    if (i != ref.size()) return false;
    *sutun = int(s) - 1;
    *satir = int(r);
    return true;
}

class SayfaOkuyucu {
public:
    SayfaOkuyucu(const QStringList& paylasilan, const Bicimler& bicim, qint64* hucreButcesi)
        : m_paylasilan(paylasilan), m_bicim(bicim), m_butce(hucreButcesi)
    {
    }

    // Rows of one sheet; nullopt with the reason set.
    std::optional<QList<QStringList>> oku(const QByteArray& xml, QString* neden)
    {
        QList<QStringList> satirlar;
        QXmlStreamReader r(xml);
        bool veriIcinde = false;
        QStringList satir;
        int satirNo = 0;       // 1-based number of the row being read
        int sonrakiSutun = 0;  // where a cell without a reference goes
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement()) {
                const QStringView ad = r.name();
                if (ad == u"sheetData") {
                    veriIcinde = true;
                } else if (veriIcinde && ad == u"row") {
                    satir.clear();
                    sonrakiSutun = 0;
                    bool tamam = false;
                    const int no = r.attributes().value(QLatin1String("r")).toInt(&tamam);
                    if (tamam && (no < 1 || no > kEnFazlaSatir)) return hata(neden, QStringLiteral("satır numarası"));
                    // Rows must come in order; one out of order (or unnumbered) follows the last.
                    satirNo = (tamam && no > satirNo) ? no : satirNo + 1;
                    if (satirNo > kEnFazlaSatir) return hata(neden, QStringLiteral("satır numarası"));
                } else if (veriIcinde && ad == u"c") {
                    int sutun = sonrakiSutun, satirRef = 0;
                    const auto ref = r.attributes().value(QLatin1String("r"));
                    if (!ref.isEmpty()) {
                        if (!hucreAdresi(ref, &sutun, &satirRef) || sutun < 0)
                            return hata(neden, QStringLiteral("hücre adresi ") + ref.toString());
                        if (sutun < sonrakiSutun) sutun = sonrakiSutun;
                    }
                    if (sutun >= kEnFazlaSutun) return hata(neden, QStringLiteral("sütun sayısı"));
                    auto deger = hucre(r, neden);
                    if (!deger) return std::nullopt;
                    if (!deger->isEmpty()) {
                        *m_butce -= (sutun + 1 - satir.size());
                        if (*m_butce < 0) return std::nullopt;
                        while (satir.size() < sutun) satir << QString();
                        satir << *deger;
                    }
                    sonrakiSutun = sutun + 1;
                }
            } else if (r.isEndElement()) {
                if (r.name() == u"row") {
                    if (!satir.isEmpty()) {
                        // Rows skipped in the file are empty rows of the sheet.
                        *m_butce -= (satirNo - 1 - satirlar.size());
                        if (*m_butce < 0) return std::nullopt;
                        while (satirlar.size() < satirNo - 1) satirlar << QStringList();
                        satirlar << satir;
                    }
                } else if (r.name() == u"sheetData") {
                    veriIcinde = false;
                }
            }
        }
        if (r.hasError()) return hata(neden, r.errorString());
        return satirlar;
    }

private:
    std::optional<QList<QStringList>> hata(QString* neden, const QString& ne)
    {
        *neden = ne;
        return std::nullopt;
    }

    // The text of the <c> element the reader stands on; leaves it at its end.
    std::optional<QString> hucre(QXmlStreamReader& r, QString* neden)
    {
        const auto a = r.attributes();
        const QString tip = a.value(QLatin1String("t")).toString();
        const int stil = a.value(QLatin1String("s")).toInt();
        QString v;
        bool vVar = false;
        QString satirIci;
        bool satirIciVar = false;
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement()) {
                if (r.name() == u"v") {
                    v = r.readElementText();
                    vVar = true;
                } else if (r.name() == u"is") {
                    satirIci = metinOgesi(r);
                    satirIciVar = true;
                } else {
                    r.skipCurrentElement();  // <f>, <extLst>
                }
            } else if (r.isEndElement() && r.name() == u"c") {
                break;
            }
        }
        if (r.hasError()) {
            *neden = r.errorString();
            return std::nullopt;
        }
        if (tip == u"inlineStr") return satirIciVar ? satirIci : v;
        if (!vVar) return QString();
        if (tip == u"s") {
            bool tamam = false;
            const int i = v.trimmed().toInt(&tamam);
            if (!tamam || i < 0 || i >= m_paylasilan.size()) {
                *neden = QStringLiteral("paylaşılan metin ") + v;
                return std::nullopt;
            }
            return m_paylasilan.at(i);
        }
        if (tip == u"str" || tip == u"e" || tip == u"d") return v;
        if (tip == u"b") return v.trimmed() == u"1" || v.trimmed().compare(u"true", Qt::CaseInsensitive) == 0
                                    ? QStringLiteral("TRUE")
                                    : QStringLiteral("FALSE");
        // A number ("n" or no type).
        bool tamam = false;
        const double d = v.trimmed().toDouble(&tamam);
        if (!tamam) return v;  // keep what the writer put there rather than lose it
        if (stil >= 0 && stil < m_bicim.tarihStili.size() && m_bicim.tarihStili.at(stil))
            return tarihMetni(d, m_bicim.tarih1904);
        return sayiMetni(d);
    }

    const QStringList& m_paylasilan;
    const Bicimler& m_bicim;
    qint64* m_butce;
};

struct SayfaBilgisi {
    QString ad;
    QString rid;
};

} // namespace

QString sayiMetni(double deger)
{
    if (!std::isfinite(deger)) return QString::number(deger);
    QString metin = vura::fmt::doubleText(deger);
    if (metin.endsWith(QLatin1String(".0"))) metin.chop(2);
    return metin;
}

vura::Result<Kitap> oku(const QString& yol, const Sinirlar& sinirlar)
{
    {
        QFile f(yol);
        if (!f.open(QIODevice::ReadOnly)) return Failure{QStringLiteral("dosya açılamadı (") + f.errorString() + QLatin1Char(')')};
        const QByteArray bas = f.read(8);
        // Password-protected workbooks and the old binary format are compound files.
        if (bas.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")))
            return Failure{QStringLiteral("dosya parola korumalı ya da eski .xls biçiminde; xlsx olarak kaydedin")};
        if (!bas.startsWith("PK")) return Failure{QStringLiteral("bir Excel (.xlsx) dosyası değil")};
    }
    Paket paket(yol, sinirlar);
    if (auto neden = paket.ac()) return Failure{*neden};

    QString neden;
    // The package's own relationships name the workbook part.
    QString kitapParcasi = QStringLiteral("xl/workbook.xml");
    if (paket.var(QStringLiteral("_rels/.rels"))) {
        const auto rels = paket.oku(QStringLiteral("_rels/.rels"), &neden);
        if (!rels) return Failure{neden};
        const auto ilisk = iliskiler(*rels, QString());
        if (!ilisk) return Failure{kBozuk + QStringLiteral("_rels/.rels")};
        for (const Iliski& i : *ilisk)
            if (i.tip == u"officeDocument") kitapParcasi = i.hedef;
    }
    if (!paket.var(kitapParcasi)) return Failure{QStringLiteral("bir Excel (.xlsx) dosyası değil (çalışma kitabı yok)")};
    const auto kitapXml = paket.oku(kitapParcasi, &neden);
    if (!kitapXml) return Failure{neden};

    QList<SayfaBilgisi> sayfaListesi;
    Bicimler bicim;
    {
        QXmlStreamReader r(*kitapXml);
        while (!r.atEnd()) {
            r.readNext();
            if (!r.isStartElement()) continue;
            if (r.name() == u"workbookPr") {
                const auto d = r.attributes().value(QLatin1String("date1904"));
                bicim.tarih1904 = d == u"1" || d == u"true";
            } else if (r.name() == u"sheet") {
                // r:id is namespaced; match any prefix.
                QString rid;
                for (const QXmlStreamAttribute& at : r.attributes())
                    if (at.name() == u"id") rid = at.value().toString();
                sayfaListesi << SayfaBilgisi{r.attributes().value(QLatin1String("name")).toString(), rid};
            }
        }
        if (r.hasError()) return Failure{kBozuk + kitapParcasi};
    }

    QHash<QString, Iliski> kitapIliskileri;
    const QString kitapRels = relsAdi(kitapParcasi);
    if (paket.var(kitapRels)) {
        const auto rels = paket.oku(kitapRels, &neden);
        if (!rels) return Failure{neden};
        const auto ilisk = iliskiler(*rels, klasoru(kitapParcasi));
        if (!ilisk) return Failure{kBozuk + kitapRels};
        kitapIliskileri = *ilisk;
    }

    QStringList paylasilan;
    for (const Iliski& i : kitapIliskileri) {
        if (i.tip == u"sharedStrings" && paket.var(i.hedef)) {
            const auto xml = paket.oku(i.hedef, &neden);
            if (!xml) return Failure{neden};
            auto metinler = paylasilanMetinler(*xml);
            if (!metinler) return Failure{kBozuk + i.hedef};
            paylasilan = std::move(*metinler);
        } else if (i.tip == u"styles" && paket.var(i.hedef)) {
            const auto xml = paket.oku(i.hedef, &neden);
            if (!xml) return Failure{neden};
            auto s = stiller(*xml);
            if (!s) return Failure{kBozuk + i.hedef};
            bicim.tarihStili = std::move(*s);
        }
    }

    Kitap kitap;
    qint64 butce = sinirlar.hucre;
    SayfaOkuyucu okuyucu(paylasilan, bicim, &butce);
    for (const SayfaBilgisi& s : sayfaListesi) {
        const auto it = kitapIliskileri.constFind(s.rid);
        // Chart sheets and dialog sheets hold no cells.
        if (it == kitapIliskileri.constEnd() || it->tip != u"worksheet") continue;
        const auto xml = paket.oku(it->hedef, &neden);
        if (!xml) return Failure{neden};
        auto satirlar = okuyucu.oku(*xml, &neden);
        if (butce < 0) return Failure{QStringLiteral("çalışma kitabı çok büyük")};
        if (!satirlar) return Failure{kBozuk + it->hedef + QStringLiteral(" (") + neden + QLatin1Char(')')};
        if (!satirlar->isEmpty()) kitap.sayfalar << Sayfa{s.ad, std::move(*satirlar)};
    }
    return kitap;
}

} // namespace xlsx
