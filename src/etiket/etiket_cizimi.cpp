/*
 * Lays shelf labels out on paged devices. ciz walks the labels, opens a new page every
 * sayfaBasina(a) labels, and scales each label's millimetre slot from yeri by the device's logical
 * DPI. etiketCiz fills a slot top to bottom with the name, the price line and the barcode.
 * barkodCiz turns the code into libzint vector rectangles and paints them. pdfBaytlari runs ciz on
 * a PDF writer that writes into memory, and pdfYaz saves those bytes through QSaveFile. The first
 * failing step ends the drawing and its Status is returned.
 */
#include "etiket_cizimi.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QBuffer>
#include <QPdfWriter>
#include <QSaveFile>
#include <memory>
#include <zint.h>

namespace etiket {

namespace {

QFont yazi(double pikselBoyu, bool kalin)
{
    // The static initialiser registers the font files once per process. Their results are
    // unchecked, so a missing file leaves the family to Qt's font matching.
    static const bool yuklendi = [] {
        for (const char* f : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                              "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"})
            QFontDatabase::addApplicationFont(QString::fromLatin1(f));
        return true;
    }();
    (void)yuklendi;
    QFont f(QStringLiteral("DejaVu Sans"));
    // Truncated and clamped to at least 1 pixel, e.g. 7.9 becomes 7 and 0.4 becomes 1.
    f.setPixelSize(qMax(1, int(pikselBoyu)));
    f.setBold(kalin);
    return f;
}

// The bars of `kod` in `alan`, the code's text under them. The symbol keeps its quiet
// zones and is stretched to the width; bars take the height left above the text.
vura::Status barkodCiz(QPainter& p, const QString& kod, const QRectF& alan, double yaziBoyu)
{
    const Sembol s = sembol(kod);
    // An empty code draws nothing and still succeeds.
    if (s == Sembol::Yok) return vura::Unit{};
    // The deleter frees the symbol on every return path, including the failures below.
    std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> z(ZBarcode_Create(), &ZBarcode_Delete);
    if (!z) return vura::Failure(QStringLiteral("Barkod çizilemedi"));
    // Both EAN-8 and EAN-13 use BARCODE_EANX; the length of the input selects the variant.
    z->symbology = s == Sembol::Code128 ? BARCODE_CODE128 : BARCODE_EANX;
    z->input_mode = UNICODE_MODE;
    // The library draws no digits; they are drawn with Qt text under the bars instead.
    z->show_hrt = 0;
    z->output_options |= BARCODE_QUIET_ZONES;
    // EAN without its check digit: the library adds it (the same one, it was checked).
    const QByteArray veri = (s == Sembol::Code128 ? kod : kod.left(kod.size() - 1)).toUtf8();
    // On failure the message carries zint's own errtxt.
    if (ZBarcode_Encode(z.get(), reinterpret_cast<const unsigned char*>(veri.constData()), int(veri.size())) >= ZINT_ERROR
        || ZBarcode_Buffer_Vector(z.get(), 0) >= ZINT_ERROR || !z->vector || z->vector->width <= 0)
        return vura::Failure(QStringLiteral("Barkod çizilemedi: ") + kod + QStringLiteral(" (") +
                             QString::fromLatin1(z->errtxt) + QLatin1Char(')'));
    // The bars take the area's height less 1.3 text heights, e.g. area 20 and text 4 leave 14.8
    // for the bars.
    const QRectF cubuklar(alan.left(), alan.top(), alan.width(), alan.height() - yaziBoyu * 1.3);
    // The x and y scales are separate, so the symbol is stretched to the area rather than kept in
    // proportion.
    const double sx = cubuklar.width() / z->vector->width;
    const double sy = cubuklar.height() / z->vector->height;
    for (const zint_vector_rect* r = z->vector->rectangles; r; r = r->next)
        p.fillRect(QRectF(cubuklar.left() + r->x * sx, cubuklar.top() + r->y * sy, r->width * sx, r->height * sy),
                   Qt::black);
    p.setFont(yazi(yaziBoyu, false));
    // The digits fill the strip between the bars' bottom and the area's bottom.
    p.drawText(QRectF(alan.left(), cubuklar.bottom(), alan.width(), alan.bottom() - cubuklar.bottom()),
               Qt::AlignHCenter | Qt::AlignVCenter, kod);
    return vura::Unit{};
}

vura::Status etiketCiz(QPainter& p, const Etiket& e, const QRectF& r)
{
    // The margin is 4% of the larger side: a 400×300 rectangle gets 16 on every side.
    const double pay = qMax(r.width() * 0.04, r.height() * 0.04);
    const QRectF ic = r.adjusted(pay, pay, -pay, -pay);
    const double h = ic.height();
    double y = ic.top();

    // Name: one line, cut to the label's width.
    const QFont adYazisi = yazi(h * 0.11, true);
    p.setFont(adYazisi);
    const double adBoyu = QFontMetricsF(adYazisi).height();
    p.drawText(QRectF(ic.left(), y, ic.width(), adBoyu), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(adYazisi).elidedText(e.ad, Qt::ElideRight, ic.width()));
    y += adBoyu;

    // Price: the campaign price large with the normal one struck through before it.
    const double fiyatBoyu = h * 0.2;
    const QRectF fiyatSatiri(ic.left(), y, ic.width(), fiyatBoyu * 1.25);
    double x = ic.left();
    // With a campaign price, the regular price is drawn first at 55% size, struck through, and x
    // moves past it plus one space.
    if (!e.kampanyaFiyati.isEmpty()) {
        QFont eski = yazi(fiyatBoyu * 0.55, false);
        eski.setStrikeOut(true);
        p.setFont(eski);
        p.drawText(QRectF(x, y, ic.width(), fiyatSatiri.height()), Qt::AlignLeft | Qt::AlignVCenter, e.fiyat);
        x += QFontMetricsF(eski).horizontalAdvance(e.fiyat + QLatin1Char(' '));
    }
    const QFont buyuk = yazi(fiyatBoyu, true);
    p.setFont(buyuk);
    const QString fiyat = e.kampanyaFiyati.isEmpty() ? e.fiyat : e.kampanyaFiyati;
    p.drawText(QRectF(x, y, ic.right() - x, fiyatSatiri.height()), Qt::AlignLeft | Qt::AlignVCenter, fiyat);
    x += QFontMetricsF(buyuk).horizontalAdvance(fiyat + QLatin1Char(' '));
    // The unit follows the price at 45% size. Its width is clamped to 0 when the price has already
    // reached the right edge.
    if (!e.birim.isEmpty()) {
        p.setFont(yazi(fiyatBoyu * 0.45, false));
        p.drawText(QRectF(x, y, qMax(0.0, ic.right() - x), fiyatSatiri.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("/ ") + e.birim);
    }
    // Half a margin separates the price row from the barcode.
    y = fiyatSatiri.bottom() + pay * 0.5;
    // The barcode digits are 8% of the inner height.
    return barkodCiz(p, e.barkod, QRectF(ic.left(), y, ic.width(), ic.bottom() - y), h * 0.08);
}

} // namespace

vura::Status ciz(QPagedPaintDevice& cihaz, const QList<Etiket>& etiketler, const Ayarlar& a)
{
    QPainter p;
    if (!p.begin(&cihaz)) return vura::Failure(QStringLiteral("Etiket sayfası açılamadı"));
    // Antialiasing off keeps bar edges on whole device pixels.
    p.setRenderHint(QPainter::Antialiasing, false);  // bar edges stay sharp
    // Device units per millimetre, e.g. 600 dpi gives about 23.6.
    const double mm = cihaz.logicalDpiX() / 25.4;
    const int sayfada = sayfaBasina(a);
    for (int i = 0; i < etiketler.size(); ++i) {
        // With sayfada 12, labels 0–11 share the first page and label 12 opens the second.
        if (i > 0 && i % sayfada == 0 && !cihaz.newPage()) return vura::Failure(QStringLiteral("Yeni sayfa açılamadı"));
        const QRectF yer = yeri(a, i % sayfada);
        const QRectF r(yer.left() * mm, yer.top() * mm, yer.width() * mm, yer.height() * mm);
        if (auto st = etiketCiz(p, etiketler[i], r); !st) return st;
    }
    if (!p.end()) return vura::Failure(QStringLiteral("Etiketler yazılamadı"));
    return vura::Unit{};
}

// The buffer and writer live in an inner scope, so both are destroyed before the bytes are
// returned.
vura::Result<QByteArray> pdfBaytlari(const QList<Etiket>& etiketler, const Ayarlar& a)
{
    QByteArray pdf;
    {
        QBuffer tampon(&pdf);
        tampon.open(QIODevice::WriteOnly);
        QPdfWriter w(&tampon);
        w.setTitle(QStringLiteral("Etiketler"));
        // 600 dpi, which ciz turns into its millimetre scale.
        w.setResolution(600);
        // ExactMatch keeps a roll label's custom size instead of snapping it to a standard page.
        w.setPageSize(QPageSize(sayfaMm(a), QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
        // Zero margins, as ciz places slots from the page's own origin.
        w.setPageMargins(QMarginsF(0, 0, 0, 0));
        if (auto st = ciz(w, etiketler, a); !st) return vura::Failure(st.error());
    }
    return pdf;
}

vura::Status pdfYaz(const QString& yol, const QList<Etiket>& etiketler, const Ayarlar& a)
{
    const vura::Result<QByteArray> pdf = pdfBaytlari(etiketler, a);
    if (!pdf) return vura::Failure(pdf.error());
    QSaveFile f(yol);
    // QSaveFile replaces the target only on commit, so any failure here leaves an existing file
    // unchanged.
    if (!f.open(QIODevice::WriteOnly) || f.write(*pdf) != pdf->size() || !f.commit())
        return vura::Failure(QStringLiteral("Dosya yazılamadı: ") + yol);
    return vura::Unit{};
}

} // namespace etiket
