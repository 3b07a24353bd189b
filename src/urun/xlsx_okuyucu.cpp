/*
 * Reads an .xlsx workbook into named sheets of text rows. oku checks the file's first bytes, then
 * opens the zip through Paket, which enforces per-part and total unpacked size limits. It follows
 * the package and workbook relationships to the workbook, shared strings, styles and worksheets,
 * and records which cell styles show dates. Shared strings and worksheets go through the Tarayici
 * byte scanner when Sinirlar.hizliTarayici is set and the part is UTF-8, and are read again with
 * QXmlStreamReader when the scanner meets something it does not support. SayfaOkuyucu builds rows
 * through one set of helpers for both readers and charges a cell budget shared across all sheets;
 * values come out as text, with shared strings looked up, booleans as TRUE or FALSE, date-styled
 * numbers as dates and other numbers through sayiMetni.
 */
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

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace xlsx {
namespace {

using vura::Failure;

// Bounds on a cell reference: hucreAdresi stops as soon as a column or row passes them, which also
// keeps its accumulators from overflowing.
constexpr int kEnFazlaSutun = 16384;     // XFD
constexpr int kEnFazlaSatir = 1048576;

const QString kBozuk = QStringLiteral("dosya bozuk: ");

// The zip behind the workbook, with every part read through the size limits.
class Paket {
public:
    // Nothing is opened here; ac must succeed before var or oku are used, since both rely on the
    // name index it fills.
    Paket(const QString& yol, const Sinirlar& s) : m_zip(yol), m_sinir(s) {}

    std::optional<QString> ac()
    {
        if (!m_zip.open(QuaZip::mdUnzip)) return QStringLiteral("bir Excel (.xlsx) dosyası değil");
        const QList<QuaZipFileInfo64> bilgiler = m_zip.getFileInfoList64();
        // Names are indexed in lower case so parts are found whatever case the relationships use;
        // two entries differing only in case leave the later one in the index.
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
        // The declared size is refused up front so an oversized part is never unpacked; the read
        // loop below still counts the real bytes.
        if (qint64(it->uncompressedSize) > m_sinir.parcaBayt) {
            *neden = QStringLiteral("dosya çok büyük (") + ad + QLatin1Char(')');
            return std::nullopt;
        }
        // The index key is lower case, so the entry's stored name is what selects the file inside
        // the zip.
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
        // The reservation is capped by the part limit, so a forged size header cannot cause a huge
        // allocation.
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
            // m_toplam runs across every part read through this package, failed ones included, so
            // toplamBayt bounds the workbook as a whole. Both limits are checked after each
            // append, so veri can pass parcaBayt by less than one buffer before it is refused.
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
    // Example: klasor "xl/worksheets/" with hedef "../sharedStrings.xml" yields
    // "xl/sharedStrings.xml", and "/xl/workbook.xml" yields "xl/workbook.xml". A ".." at the root
    // is dropped instead of climbing out, and empty and "." segments vanish, so the result is a
    // plain path from the package root.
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

// The folder with its trailing slash: "xl/workbook.xml" gives "xl/", and a name without a slash
// gives an empty folder, meaning the package root.
QString klasoru(const QString& parca)
{
    const int i = parca.lastIndexOf(QLatin1Char('/'));
    return i < 0 ? QString() : parca.left(i + 1);
}

// The relationships part of a part: "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and
// "workbook.xml" at the root gives "_rels/workbook.xml.rels".
QString relsAdi(const QString& parca)
{
    return klasoru(parca) + QStringLiteral("_rels/") + parca.mid(parca.lastIndexOf(QLatin1Char('/')) + 1)
           + QStringLiteral(".rels");
}

struct Iliski {
    QString tip;    // the relationship type's last path segment ("worksheet", "sharedStrings")
    QString hedef;  // resolved part name
};

// Maps each relationship Id to its type and resolved target, matching elements by local name so
// any namespace prefix works. External targets are skipped because they are not parts of the
// package, a repeated Id keeps the later entry, and malformed XML yields nullopt.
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
    // Must be called right after the item's start tag is read: derinlik counts that tag as 1, and
    // the loop stops once its end tag is consumed. While fonetik is set, <t> elements are passed
    // over unread, their tags only moving the depth.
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
    // Each <si> adds exactly one entry in document order, so a cell's shared-string index is a
    // position in this list. uniqueCount is only a reserve hint, bounded so a bogus count cannot
    // reserve an enormous list.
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
    // Examples: "yyyy-mm-dd" is a date at its first 'y'; "0.00" and "General" are not; in "\"d\"
    // 0" the quoted d is ignored; "[Red]0" skips the bracket and is not a date, while "[h]:mm" is.
    // A backslash, '_' or '*' hides the character after it, and an unclosed '[' ends the check as
    // not a date.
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

// tarihStili is indexed by a cell's s attribute, which counts xf entries inside cellXfs; donustur
// treats a style past its end as not a date.
struct Bicimler {
    QList<bool> tarihStili;  // per cell style index (the s attribute)
    bool tarih1904 = false;
};

std::optional<QList<bool>> stiller(const QByteArray& xml)
{
    // numFmt definitions are collected as they stream past and looked up when each xf inside
    // cellXfs is met; a custom id replaces the built-in meaning of the same id. xf elements
    // outside cellXfs are not added, so each list position matches one cellXfs entry.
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
    // Non-finite serials and those outside the accepted range are shown as numbers. In the 1900
    // system, serials below 60 count from 1899-12-31 and the rest from 1899-12-30: 59 and 60 both
    // give 1900-02-28, and 61 gives 1900-03-01.
    if (!std::isfinite(seri) || seri < 0 || seri > 2958466) return sayiMetni(seri);
    // Day 60 of the 1900 system is the 29 February 1900 that never was.
    QDate taban = tarih1904 ? QDate(1904, 1, 1) : (seri < 60 ? QDate(1899, 12, 31) : QDate(1899, 12, 30));
    const qint64 gun = qint64(std::floor(seri));
    // The fraction becomes seconds rounded to the nearest one; a fraction that rounds to a full
    // day moves to the next date, and midnight is written without a time.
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
    // Letters form a base-26 number with A as 1: "AA1" gives 27, then column 26. Letters outside
    // A-Z, any trailing character and values past the sheet limits are refused; an empty reference
    // succeeds with column -1 and row 0.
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

// A forward-only scanner over the UTF-8 bytes of a part, for the two parts that hold
// nearly all of a workbook's bytes (sheets and shared strings). QXmlStreamReader spends
// most of a large import on attribute lists and tokens we never look at; this reads only
// what the cell layout needs. Anything it does not expect (a document type, an encoding
// other than UTF-8) makes it step aside for QXmlStreamReader.
class Tarayici {
public:
    // Only pointers into xml are kept, so the array must stay alive and unchanged while the
    // scanner is used; scanning never reads past m_son.
    explicit Tarayici(const QByteArray& xml) : m_p(xml.constData()), m_son(xml.constData() + xml.size()) {}

    // Bitti means no further '<' in the input, Hata a tag or comment cut off by the end, and
    // Desteksiz a construct the scanner leaves to QXmlStreamReader.
    enum class Tur { Bitti, Baslangic, Bitis, Hata, Desteksiz };
    struct Etiket {
        Tur tur = Tur::Bitti;
        std::string_view ad;      // local name (prefix removed)
        std::string_view nitelik; // raw attribute text
        bool kendindenKapali = false;
    };

    // The next tag, skipping text, comments and processing instructions.
    Etiket sonraki()
    {
        // Example: for <x:c r="A1" s="2"/> the name is "c", nitelik is the text between the name
        // and the closing slash, and kendindenKapali is set. Processing instructions, including
        // the XML declaration, and comments are skipped whole. A '<' that is the last byte, or a
        // tag never closed by '>', gives Hata.
        for (;;) {
            const char* lt = static_cast<const char*>(memchr(m_p, '<', size_t(m_son - m_p)));
            if (!lt) return {Tur::Bitti};
            m_p = lt + 1;
            if (m_p >= m_son) return {Tur::Hata};
            if (*m_p == '?') {
                if (!atla("?>")) return {Tur::Hata};
                continue;
            }
            if (*m_p == '!') {
                if (bas("!--")) {
                    if (!atla("-->")) return {Tur::Hata};
                    continue;
                }
                return {Tur::Desteksiz};  // DOCTYPE, or CDATA outside a text
            }
            Etiket e;
            if (*m_p == '/') {
                ++m_p;
                e.tur = Tur::Bitis;
            } else {
                e.tur = Tur::Baslangic;
            }
            const char* adBas = m_p;
            while (m_p < m_son && !bosluk(*m_p) && *m_p != '>' && *m_p != '/') ++m_p;
            e.ad = yerelAd(std::string_view(adBas, size_t(m_p - adBas)));
            const char* nitBas = m_p;
            // Attribute values may hold '>' only inside quotes.
            char tirnak = 0;
            while (m_p < m_son) {
                const char c = *m_p;
                if (tirnak) {
                    if (c == tirnak) tirnak = 0;
                } else if (c == '"' || c == '\'') {
                    tirnak = c;
                } else if (c == '>') {
                    break;
                }
                ++m_p;
            }
            if (m_p >= m_son) return {Tur::Hata};
            const char* nitSon = m_p;
            if (nitSon > nitBas && nitSon[-1] == '/') {
                e.kendindenKapali = true;
                --nitSon;
            }
            e.nitelik = std::string_view(nitBas, size_t(nitSon - nitBas));
            ++m_p;
            return e;
        }
    }

    // Text up to the end tag of the element just opened (entities and CDATA decoded);
    // nested elements are not expected in <v> and <t>.
    std::optional<QString> metin(bool* desteksiz)
    {
        // Must follow the start tag of a <v> or <t>; the first end tag met closes the text,
        // whatever its name. CDATA is copied without entity decoding. nullopt with *desteksiz left
        // false means the input ended early, while a nested start tag sets *desteksiz instead.
        QString sonuc;
        for (;;) {
            const char* lt = static_cast<const char*>(memchr(m_p, '<', size_t(m_son - m_p)));
            if (!lt) return std::nullopt;
            ekle(sonuc, m_p, lt);
            m_p = lt;
            if (bas("<![CDATA[")) {
                m_p += 9;
                const char* son = ara("]]>");
                if (!son) return std::nullopt;
                sonuc += QString::fromUtf8(m_p, son - m_p);
                m_p = son + 3;
                continue;
            }
            if (bas("<!--")) {
                if (!atla("-->")) return std::nullopt;
                continue;
            }
            if (m_p + 1 < m_son && m_p[1] == '/') {
                const char* gt = static_cast<const char*>(memchr(m_p, '>', size_t(m_son - m_p)));
                if (!gt) return std::nullopt;
                m_p = gt + 1;
                return sonuc;
            }
            *desteksiz = true;  // an element inside a text element
            return std::nullopt;
        }
    }

    // Skips the element just opened (with everything inside it).
    bool atlaEleman()
    {
        // Self-closing start tags leave the depth alone; reaching the end of input, or any broken
        // or unsupported construct before the matching end tag, returns false.
        int derinlik = 1;
        while (derinlik > 0) {
            const Etiket e = sonraki();
            if (e.tur == Tur::Baslangic && !e.kendindenKapali) ++derinlik;
            else if (e.tur == Tur::Bitis) --derinlik;
            else if (e.tur != Tur::Baslangic) return false;
        }
        return true;
    }

    // The value of one attribute (local name), entities decoded; nullopt when absent.
    static std::optional<std::string_view> nitelik(std::string_view nitelikler, std::string_view ad)
    {
        // Walks name=value pairs comparing local names, so "r:id" matches "id". The result is the
        // raw text between the quotes, which coz decodes where needed. An unquoted value ends the
        // search with nullopt, and a value missing its closing quote runs to the end.
        size_t i = 0;
        while (i < nitelikler.size()) {
            while (i < nitelikler.size() && bosluk(nitelikler[i])) ++i;
            const size_t adBas = i;
            while (i < nitelikler.size() && nitelikler[i] != '=' && !bosluk(nitelikler[i])) ++i;
            const std::string_view bulunan = yerelAd(nitelikler.substr(adBas, i - adBas));
            while (i < nitelikler.size() && (bosluk(nitelikler[i]) || nitelikler[i] == '=')) ++i;
            if (i >= nitelikler.size()) break;
            const char tirnak = nitelikler[i];
            if (tirnak != '"' && tirnak != '\'') return std::nullopt;
            const size_t degerBas = ++i;
            while (i < nitelikler.size() && nitelikler[i] != tirnak) ++i;
            if (bulunan == ad) return nitelikler.substr(degerBas, i - degerBas);
            ++i;
        }
        return std::nullopt;
    }

    // Decodes a raw attribute value with the same entity and line-end rules as element text.
    static QString coz(std::string_view v)
    {
        QString s;
        ekle(s, v.data(), v.data() + v.size());
        return s;
    }

private:
    static bool bosluk(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static std::string_view yerelAd(std::string_view ad)
    {
        const size_t i = ad.find(':');
        return i == std::string_view::npos ? ad : ad.substr(i + 1);
    }
    bool bas(const char* s) const
    {
        const size_t n = strlen(s);
        return size_t(m_son - m_p) >= n && memcmp(m_p, s, n) == 0;
    }
    const char* ara(const char* s) const
    {
        const std::string_view h(m_p, size_t(m_son - m_p));
        const size_t i = h.find(s);
        return i == std::string_view::npos ? nullptr : m_p + i;
    }
    bool atla(const char* s)
    {
        const char* son = ara(s);
        if (!son) return false;
        m_p = son + strlen(s);
        return true;
    }

    // Appends UTF-8 text with the XML entities and line-end rules applied.
    static void ekle(QString& hedef, const char* bas, const char* son)
    {
        // Text without '&' or '\r' is converted directly. Otherwise CR and CRLF become LF, and the
        // five named entities and decimal or hex character references up to 0x10FFFF are replaced.
        // Anything else, such as "&nbsp;", a reference with bad digits or "&#0;", keeps its '&'
        // and is copied as written. Example: "a&#x41;&lt;" becomes "aA<".
        if (bas == son) return;
        const std::string_view t(bas, size_t(son - bas));
        if (t.find('&') == std::string_view::npos && t.find('\r') == std::string_view::npos) {
            hedef += QString::fromUtf8(bas, son - bas);
            return;
        }
        std::string out;
        out.reserve(t.size());
        for (size_t i = 0; i < t.size(); ++i) {
            const char c = t[i];
            if (c == '\r') {
                out += '\n';
                if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
                continue;
            }
            if (c != '&') {
                out += c;
                continue;
            }
            const size_t sc = t.find(';', i);
            if (sc == std::string_view::npos) {
                out += c;
                continue;
            }
            const std::string_view ent = t.substr(i + 1, sc - i - 1);
            char32_t kod = 0;
            if (ent == "amp") kod = '&';
            else if (ent == "lt") kod = '<';
            else if (ent == "gt") kod = '>';
            else if (ent == "quot") kod = '"';
            else if (ent == "apos") kod = '\'';
            else if (ent.size() > 1 && ent[0] == '#') {
                const bool hex = ent[1] == 'x' || ent[1] == 'X';
                const std::string_view rakam = ent.substr(hex ? 2 : 1);
                unsigned long d = 0;
                const auto r = std::from_chars(rakam.data(), rakam.data() + rakam.size(), d, hex ? 16 : 10);
                if (r.ec == std::errc() && r.ptr == rakam.data() + rakam.size() && d <= 0x10FFFF) kod = char32_t(d);
            }
            if (!kod) {
                out += c;
                continue;
            }
            const QByteArray u = QString::fromUcs4(&kod, 1).toUtf8();
            out.append(u.constData(), size_t(u.size()));
            i = sc;
        }
        hedef += QString::fromUtf8(out.data(), qsizetype(out.size()));
    }

    const char* m_p;
    const char* m_son;
};

// UTF-8 (declared or by default) without a byte-order mark of UTF-16.
bool utf8(const QByteArray& xml)
{
    // Without an XML declaration the part is taken as UTF-8. With one, an encoding attribute that
    // does not name utf-8 in any case makes the caller use QXmlStreamReader, which decodes
    // declared encodings itself.
    if (xml.startsWith("\xFF\xFE") || xml.startsWith("\xFE\xFF")) return false;
    if (xml.startsWith("<?xml")) {
        const qsizetype son = xml.indexOf("?>");
        const QByteArray bildirim = xml.left(son).toLower();
        const qsizetype e = bildirim.indexOf("encoding");
        if (e >= 0 && !bildirim.mid(e).contains("utf-8")) return false;
    }
    return true;
}

// The text of a string item (<si>, <is>) whose start tag was just read.
std::optional<QString> hizliMetinOgesi(Tarayici& t, std::string_view kap, bool* desteksiz)
{
    // kap is the local name of the item's own tag, and its end tag returns the text. fonetik
    // counts open <rPh> elements so their <t> is read but dropped, and self-closing children add
    // nothing. The end of input, a broken tag or an unsupported construct gives nullopt, the last
    // also setting *desteksiz.
    QString metin;
    int fonetik = 0;
    for (;;) {
        const Tarayici::Etiket e = t.sonraki();
        if (e.tur == Tarayici::Tur::Desteksiz) *desteksiz = true;
        if (e.tur != Tarayici::Tur::Baslangic && e.tur != Tarayici::Tur::Bitis) return std::nullopt;
        if (e.tur == Tarayici::Tur::Bitis) {
            if (e.ad == kap) return metin;
            if (e.ad == "rPh") --fonetik;
            continue;
        }
        if (e.kendindenKapali) continue;
        if (e.ad == "rPh") {
            ++fonetik;
        } else if (e.ad == "t") {
            auto m = t.metin(desteksiz);
            if (!m) return std::nullopt;
            if (!fonetik) metin += *m;
        }
    }
}

std::optional<QStringList> hizliPaylasilan(const QByteArray& xml, bool* desteksiz)
{
    // Gives the same list as paylasilanMetinler from the byte scanner. A self-closing <si/> still
    // adds an empty entry so later indices stay aligned, and an unreadable uniqueCount leaves say
    // at 0 so nothing is reserved. Any unsupported construct sets *desteksiz, and the caller reads
    // the part again with QXmlStreamReader.
    QStringList sonuc;
    Tarayici t(xml);
    for (;;) {
        const Tarayici::Etiket e = t.sonraki();
        if (e.tur == Tarayici::Tur::Bitti) return sonuc;
        if (e.tur == Tarayici::Tur::Desteksiz) *desteksiz = true;
        if (e.tur == Tarayici::Tur::Hata || e.tur == Tarayici::Tur::Desteksiz) return std::nullopt;
        if (e.tur != Tarayici::Tur::Baslangic) continue;
        if (e.ad == "sst") {
            if (const auto n = Tarayici::nitelik(e.nitelik, "uniqueCount")) {
                int say = 0;
                std::from_chars(n->data(), n->data() + n->size(), say);
                if (say > 0 && say < 50'000'000) sonuc.reserve(say);
            }
        } else if (e.ad == "si") {
            if (e.kendindenKapali) {
                sonuc << QString();
                continue;
            }
            auto m = hizliMetinOgesi(t, "si", desteksiz);
            if (!m) return std::nullopt;
            sonuc << *m;
        }
    }
}

// Turns one worksheet part at a time into rows of cell texts. The shared strings and formats are
// held by reference and must outlive it, and the cell budget is a pointer shared with the caller
// across all sheets. Both readers feed the same helpers: satirBasla at each row start, sutunBul,
// donustur and hucreKoy per cell, and satirBitir at each row end; basla resets the per-sheet
// state.
class SayfaOkuyucu {
public:
    SayfaOkuyucu(const QStringList& paylasilan, const Bicimler& bicim, qint64* hucreButcesi)
        : m_paylasilan(paylasilan), m_bicim(bicim), m_butce(hucreButcesi)
    {
    }

    // Rows of one sheet; nullopt with the reason set (the cell budget spent leaves the
    // reason empty: the caller says so).
    std::optional<QList<QStringList>> oku(const QByteArray& xml, QString* neden, bool hizli)
    {
        // When the fast scanner meets something it does not support, the budget goes back to its
        // value at the start of this sheet, so the QXmlStreamReader rerun does not charge the same
        // cells twice. A fast-path failure of any other kind is returned as it is.
        if (hizli && utf8(xml)) {
            bool desteksiz = false;
            auto sonuc = okuHizli(xml, neden, &desteksiz);
            if (!desteksiz) return sonuc;
            *m_butce = m_butceBasi;
        }
        return okuQt(xml, neden);
    }

private:
    // ---- rows put together the same way by both readers
    void basla()
    {
        // Remembered so oku can restore the budget before a fallback rerun.
        m_butceBasi = *m_butce;
        m_satirlar.clear();
        m_satir.clear();
        m_satirNo = 0;
        m_sonrakiSutun = 0;
    }
    bool satirBasla(std::optional<int> no, QString* neden)
    {
        // Example: rows numbered 3 then 2 become rows 3 and 4, and an unnumbered row after row 3
        // becomes row 4; a number below 1 or above the sheet limit is refused.
        m_satir.clear();
        m_sonrakiSutun = 0;
        if (no && (*no < 1 || *no > kEnFazlaSatir)) return yanlis(neden, QStringLiteral("satır numarası"));
        // Rows must come in order; one out of order (or unnumbered) follows the last.
        m_satirNo = (no && *no > m_satirNo) ? *no : m_satirNo + 1;
        if (m_satirNo > kEnFazlaSatir) return yanlis(neden, QStringLiteral("satır numarası"));
        return true;
    }
    // The column of a cell from its reference ("C12"), or the next one without one.
    bool sutunBul(std::optional<QStringView> ref, int* sutun, QString* neden)
    {
        *sutun = m_sonrakiSutun;
        // The row part of the reference is ignored. A reference behind the next free column is
        // moved forward, so two cells both marked A1 land in columns A and B; a reference with no
        // letters gives column -1 and is refused.
        if (ref && !ref->isEmpty()) {
            int satirRef = 0;
            if (!hucreAdresi(*ref, sutun, &satirRef) || *sutun < 0)
                return yanlis(neden, QStringLiteral("hücre adresi ") + ref->toString());
            if (*sutun < m_sonrakiSutun) *sutun = m_sonrakiSutun;
        }
        if (*sutun >= kEnFazlaSutun) return yanlis(neden, QStringLiteral("sütun sayısı"));
        return true;
    }
    bool hucreKoy(int sutun, QString deger)
    {
        // Empty values only move the next column on. The budget is charged for the cell and the
        // blank cells padded before it, and checked before any padding is built: with two cells in
        // the row, a value at column index 4 costs 3. A false return leaves the reason empty.
        m_sonrakiSutun = sutun + 1;
        if (deger.isEmpty()) return true;
        *m_butce -= (sutun + 1 - m_satir.size());
        if (*m_butce < 0) return false;
        while (m_satir.size() < sutun) m_satir << QString();
        m_satir << std::move(deger);
        return true;
    }
    bool satirBitir()
    {
        // A row with no values is neither recorded nor charged. Gaps are charged before they are
        // filled: with two rows stored, row 5 costs 2 for rows 3 and 4 and lands at index 4. Its
        // own cells were already charged in hucreKoy.
        if (m_satir.isEmpty()) return true;
        // Rows skipped in the file are empty rows of the sheet.
        *m_butce -= (m_satirNo - 1 - m_satirlar.size());
        if (*m_butce < 0) return false;
        while (m_satirlar.size() < m_satirNo - 1) m_satirlar << QStringList();
        m_satirlar << m_satir;
        m_satir.clear();
        return true;
    }

    // The text of a cell from its type (t), style (s) and contents.
    std::optional<QString> donustur(QStringView tip, int stil, const QString& v, bool vVar, const QString& satirIci,
                                    bool satirIciVar, QString* neden)
    {
        // An inline string without an <is> falls back to its <v>; any other cell without a <v> is
        // empty.
        if (tip == u"inlineStr") return satirIciVar ? satirIci : v;
        if (!vVar) return QString();
        if (tip == u"s") {
            bool tamam = false;
            const int i = v.trimmed().toInt(&tamam);
            // The index must name an existing shared string; anything else, such as "-1" or an
            // index past the list, fails the sheet.
            if (!tamam || i < 0 || i >= m_paylasilan.size()) {
                *neden = QStringLiteral("paylaşılan metin ") + v;
                return std::nullopt;
            }
            return m_paylasilan.at(i);
        }
        if (tip == u"str" || tip == u"e" || tip == u"d") return v;
        // Booleans accept "1" or "true" in any case; everything else reads as FALSE.
        if (tip == u"b") return v.trimmed() == u"1" || v.trimmed().compare(u"true", Qt::CaseInsensitive) == 0
                                    ? QStringLiteral("TRUE")
                                    : QStringLiteral("FALSE");
        const bool tarih = stil >= 0 && stil < m_bicim.tarihStili.size() && m_bicim.tarihStili.at(stil);
        // Whole numbers of up to 15 digits read as they are written; nothing to convert.
        if (!tarih && !v.isEmpty() && v.size() <= 15) {
            // A leading zero sends the text through conversion instead, so "00123" is read as the
            // number 123, while "42" is returned unchanged. Longer numbers, decimals and exponents
            // such as "1.5E3" are converted, and a date-styled number goes to tarihMetni.
            bool rakam = true;
            for (qsizetype i = 0; i < v.size() && rakam; ++i)
                rakam = v.at(i).isDigit() || (i == 0 && v.at(i) == u'-' && v.size() > 1);
            if (rakam && !(v.size() > 1 && v.at(v.at(0) == u'-' ? 1 : 0) == u'0')) return v;
        }
        bool tamam = false;
        const double d = v.trimmed().toDouble(&tamam);
        if (!tamam) return v;  // keep what the writer put there rather than lose it
        if (tarih) return tarihMetni(d, m_bicim.tarih1904);
        return sayiMetni(d);
    }

    std::optional<QList<QStringList>> hata(QString* neden, const QString& ne)
    {
        *neden = ne;
        return std::nullopt;
    }
    static bool yanlis(QString* neden, const QString& ne)
    {
        *neden = ne;
        return false;
    }

    std::optional<QList<QStringList>> okuHizli(const QByteArray& xml, QString* neden, bool* desteksiz)
    {
        // Mirrors okuQt on the byte scanner; only row and c elements inside a non-empty sheetData
        // count. nullopt with *desteksiz set asks for a rerun, and with an empty reason it means
        // the cell budget ran out.
        basla();
        Tarayici t(xml);
        bool veriIcinde = false;
        for (;;) {
            const Tarayici::Etiket e = t.sonraki();
            if (e.tur == Tarayici::Tur::Bitti) break;
            if (e.tur == Tarayici::Tur::Desteksiz) {
                *desteksiz = true;
                return std::nullopt;
            }
            if (e.tur == Tarayici::Tur::Hata) return hata(neden, QStringLiteral("XML yarım kalmış"));
            if (e.tur == Tarayici::Tur::Bitis) {
                if (e.ad == "row") {
                    if (!satirBitir()) return std::nullopt;
                } else if (e.ad == "sheetData") {
                    veriIcinde = false;
                }
                continue;
            }
            if (e.ad == "sheetData") {
                veriIcinde = !e.kendindenKapali;
            } else if (veriIcinde && e.ad == "row") {
                std::optional<int> no;
                // A row number that is not all digits counts as unnumbered, and one too large for
                // int becomes kEnFazlaSatir + 1 so satirBasla refuses it. A self-closing row is
                // started and ended at once, adding nothing.
                if (const auto r = Tarayici::nitelik(e.nitelik, "r")) {
                    int n = 0;
                    const auto res = std::from_chars(r->data(), r->data() + r->size(), n);
                    if (res.ec == std::errc() && res.ptr == r->data() + r->size()) no = n;
                    else if (res.ec == std::errc::result_out_of_range) no = kEnFazlaSatir + 1;
                }
                if (!satirBasla(no, neden)) return std::nullopt;
                if (e.kendindenKapali && !satirBitir()) return std::nullopt;
            } else if (veriIcinde && e.ad == "c") {
                std::optional<QString> ref;
                // The reference is read as Latin-1, so any non-ASCII byte becomes a character that
                // hucreAdresi refuses.
                if (const auto r = Tarayici::nitelik(e.nitelik, "r")) ref = QString::fromLatin1(r->data(), qsizetype(r->size()));
                int sutun = 0;
                if (!sutunBul(ref ? std::optional<QStringView>(*ref) : std::nullopt, &sutun, neden)) return std::nullopt;
                const auto tipH = Tarayici::nitelik(e.nitelik, "t");
                const QString tip = tipH ? Tarayici::coz(*tipH) : QString();
                int stil = 0;
                // An unreadable s attribute leaves style 0.
                if (const auto sH = Tarayici::nitelik(e.nitelik, "s")) std::from_chars(sH->data(), sH->data() + sH->size(), stil);
                QString v, satirIci;
                bool vVar = false, satirIciVar = false;
                if (!e.kendindenKapali) {
                    for (;;) {
                        const Tarayici::Etiket ic = t.sonraki();
                        if (ic.tur == Tarayici::Tur::Desteksiz) {
                            *desteksiz = true;
                            return std::nullopt;
                        }
                        if (ic.tur == Tarayici::Tur::Bitis && ic.ad == "c") break;
                        if (ic.tur != Tarayici::Tur::Baslangic && ic.tur != Tarayici::Tur::Bitis)
                            return hata(neden, QStringLiteral("XML yarım kalmış"));
                        if (ic.tur == Tarayici::Tur::Bitis) continue;
                        // A self-closing <v/> still marks the value as present, with empty text.
                        if (ic.kendindenKapali) {
                            if (ic.ad == "v") vVar = true;
                            continue;
                        }
                        if (ic.ad == "v") {
                            auto m = t.metin(desteksiz);
                            if (!m) return *desteksiz ? std::nullopt : hata(neden, QStringLiteral("XML yarım kalmış"));
                            v = *m;
                            vVar = true;
                        } else if (ic.ad == "is") {
                            auto m = hizliMetinOgesi(t, "is", desteksiz);
                            if (!m) return *desteksiz ? std::nullopt : hata(neden, QStringLiteral("XML yarım kalmış"));
                            satirIci = *m;
                            satirIciVar = true;
                        } else if (!t.atlaEleman()) {  // <f>, <extLst>
                            return hata(neden, QStringLiteral("XML yarım kalmış"));
                        }
                    }
                }
                auto deger = donustur(tip, stil, v, vVar, satirIci, satirIciVar, neden);
                if (!deger) return std::nullopt;
                if (!hucreKoy(sutun, std::move(*deger))) return std::nullopt;
            }
        }
        return std::move(m_satirlar);
    }

    std::optional<QList<QStringList>> okuQt(const QByteArray& xml, QString* neden)
    {
        // The QXmlStreamReader path, for parts the scanner does not support. Missing or unreadable
        // r, t and s attributes read as unnumbered, empty and 0. An XML error stops the loop and
        // is reported with the reader's own message.
        basla();
        QXmlStreamReader r(xml);
        bool veriIcinde = false;
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement()) {
                const QStringView ad = r.name();
                if (ad == u"sheetData") {
                    veriIcinde = true;
                } else if (veriIcinde && ad == u"row") {
                    bool tamam = false;
                    const int no = r.attributes().value(QLatin1String("r")).toInt(&tamam);
                    if (!satirBasla(tamam ? std::optional<int>(no) : std::nullopt, neden)) return std::nullopt;
                } else if (veriIcinde && ad == u"c") {
                    const QXmlStreamAttributes a = r.attributes();
                    const QString ref = a.value(QLatin1String("r")).toString();
                    int sutun = 0;
                    if (!sutunBul(QStringView(ref), &sutun, neden)) return std::nullopt;
                    const QString tip = a.value(QLatin1String("t")).toString();
                    const int stil = a.value(QLatin1String("s")).toInt();
                    QString v, satirIci;
                    bool vVar = false, satirIciVar = false;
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
                    if (r.hasError()) break;
                    auto deger = donustur(tip, stil, v, vVar, satirIci, satirIciVar, neden);
                    if (!deger) return std::nullopt;
                    if (!hucreKoy(sutun, std::move(*deger))) return std::nullopt;
                }
            } else if (r.isEndElement()) {
                if (r.name() == u"row") {
                    if (!satirBitir()) return std::nullopt;
                } else if (r.name() == u"sheetData") {
                    veriIcinde = false;
                }
            }
        }
        if (r.hasError()) return hata(neden, r.errorString());
        return std::move(m_satirlar);
    }

    // Borrowed from oku; both must outlive the reader.
    const QStringList& m_paylasilan;
    const Bicimler& m_bicim;
    qint64* m_butce;
    qint64 m_butceBasi = 0;
    QList<QStringList> m_satirlar;
    QStringList m_satir;
    int m_satirNo = 0;       // 1-based number of the row being read
    int m_sonrakiSutun = 0;  // where a cell without a reference goes
};

// A sheet as workbook.xml lists it: its display name and the relationship id that leads to its
// part.
struct SayfaBilgisi {
    QString ad;
    QString rid;
};

} // namespace

QString sayiMetni(double deger)
{
    // Non-finite values use Qt's own number text. A formatted text ending in ".0" loses it, so a
    // whole number shows without a fraction when vura::fmt::doubleText writes one.
    if (!std::isfinite(deger)) return QString::number(deger);
    QString metin = vura::fmt::doubleText(deger);
    if (metin.endsWith(QLatin1String(".0"))) metin.chop(2);
    return metin;
}

vura::Result<Kitap> oku(const QString& yol, const Sinirlar& sinirlar)
{
    {
        // The file is opened in its own block only to read eight bytes and is closed before the
        // zip is opened; the zip signature "PK" is required after the compound-file check.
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
    // The workbook part defaults to xl/workbook.xml and is replaced by the target of an
    // officeDocument relationship.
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
    // Shared strings and styles are found by relationship type, not by fixed names, and only when
    // the target part exists. The byte scanner runs only when enabled and the part is UTF-8;
    // otherwise, or when it reports something unsupported, QXmlStreamReader reads the part. Both
    // are read before any sheet because every cell may point into them.
    for (const Iliski& i : kitapIliskileri) {
        if (i.tip == u"sharedStrings" && paket.var(i.hedef)) {
            const auto xml = paket.oku(i.hedef, &neden);
            if (!xml) return Failure{neden};
            bool desteksiz = !sinirlar.hizliTarayici || !utf8(*xml);
            std::optional<QStringList> metinler;
            if (!desteksiz) metinler = hizliPaylasilan(*xml, &desteksiz);
            if (desteksiz) metinler = paylasilanMetinler(*xml);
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
    // One budget covers every sheet, so sinirlar.hucre limits cells and padding across the whole
    // workbook. Sheets are read in the order workbook.xml lists them, and those whose relationship
    // is missing or not a worksheet are skipped.
    qint64 butce = sinirlar.hucre;
    SayfaOkuyucu okuyucu(paylasilan, bicim, &butce);
    for (const SayfaBilgisi& s : sayfaListesi) {
        const auto it = kitapIliskileri.constFind(s.rid);
        // Chart sheets and dialog sheets hold no cells.
        if (it == kitapIliskileri.constEnd() || it->tip != u"worksheet") continue;
        const auto xml = paket.oku(it->hedef, &neden);
        if (!xml) return Failure{neden};
        auto satirlar = okuyucu.oku(*xml, &neden, sinirlar.hizliTarayici);
        // Checked before the result because a spent budget leaves neden empty and must be reported
        // as a too-large workbook, not a broken part. Sheets with no rows are left out of the
        // result.
        if (butce < 0) return Failure{QStringLiteral("çalışma kitabı çok büyük")};
        if (!satirlar) return Failure{kBozuk + it->hedef + QStringLiteral(" (") + neden + QLatin1Char(')')};
        if (!satirlar->isEmpty()) kitap.sayfalar << Sayfa{s.ad, std::move(*satirlar)};
    }
    return kitap;
}

} // namespace xlsx
