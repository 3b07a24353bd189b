/*
 * Draws a date range's sales as two charts and a list. The constructor builds the layout and draws
 * an empty summary. yukle fetches the range's movements, reduces them with satis_grafigi::ozetle
 * into m_ozet, redraws through _ciz and emits yuklendi. _ciz builds new charts from m_ozet on
 * every call and deletes the ones they replace.
 */
#include "satis_grafigi.h"

#include "api.h"
#include "satis_hareket_kurallari.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"
#include "widgets/title_bar.h"

#include <cmath>

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QValueAxis>
#include <QVBoxLayout>

namespace {

QColor dovizRengi(int i)
{
    static const QList<QColor> renkler{QColor(0xD3, 0x2F, 0x2F), QColor(0x0D, 0x23, 0x6E), QColor(0x2E, 0x9E, 0x44),
                                       QColor(0xF5, 0x7C, 0x00), QColor(0x6A, 0x1B, 0x9A)};
    // Colours repeat every five: index 5 gets the first one again.
    return renkler[i % renkler.size()];
}

// The caller owns the returned chart until it is handed to a chart view.
QChart* yeniGrafik(const QString& baslik)
{
    auto* c = new QChart;
    c->setTitle(baslik);
    QFont f = c->titleFont();
    f.setPointSize(12);
    f.setBold(true);
    c->setTitleFont(f);
    // Amounts in Turkish forms on the axes: 1.234,50
    c->setLocale(QLocale(QLocale::Turkish, QLocale::Turkey));
    c->setLocalizeNumbers(true);
    c->setBackgroundBrush(Qt::white);
    c->legend()->setAlignment(Qt::AlignBottom);
    c->setMargins(QMargins(4, 4, 4, 4));
    return c;
}

} // namespace

SatisGrafigi::SatisGrafigi(qint64 kullaniciId, QDate bas, QDate bit, QWidget* parent)
    : QWidget(parent), m_kullaniciId(kullaniciId), m_bas(bas), m_bit(bit)
{
    setObjectName(QStringLiteral("satisGrafigi"));
    theme::makeWhite(this);
    auto* kok = new QVBoxLayout(this);
    kok->setContentsMargins(0, 0, 0, 0);
    kok->setSpacing(0);
    kok->addWidget(new TitleBar(satis_grafigi::kBaslik, true));

    auto* govde = new QVBoxLayout;
    govde->setContentsMargins(12, 8, 12, 8);
    govde->setSpacing(8);
    m_durum = new QLabel(QStringLiteral("%1 – %2").arg(bas.toString(QStringLiteral("dd.MM.yyyy")), bit.toString(QStringLiteral("dd.MM.yyyy"))));
    m_durum->setObjectName(QStringLiteral("grafikAraligi"));
    m_durum->setAlignment(Qt::AlignCenter);
    m_durum->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; color: #212121;"));
    govde->addWidget(m_durum);

    m_ciroGrafigi = new QChartView;
    m_ciroGrafigi->setObjectName(QStringLiteral("ciroGrafigi"));
    m_ciroGrafigi->setRenderHint(QPainter::Antialiasing);
    m_ciroGrafigi->setMinimumHeight(200);
    // The revenue chart and the lower row both have stretch 3, so they share the height equally.
    govde->addWidget(m_ciroGrafigi, 3);

    auto* alt = new QHBoxLayout;
    alt->setSpacing(12);
    m_urunGrafigi = new QChartView;
    m_urunGrafigi->setObjectName(QStringLiteral("urunGrafigi"));
    m_urunGrafigi->setRenderHint(QPainter::Antialiasing);
    m_urunGrafigi->setMinimumHeight(200);
    alt->addWidget(m_urunGrafigi, 3);
    auto* sag = new QVBoxLayout;
    auto* baslik = new QLabel(QStringLiteral("Gün Toplamları"));
    baslik->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold; color: #212121;"));
    sag->addWidget(baslik);
    m_toplamlar = new QListWidget;
    m_toplamlar->setObjectName(QStringLiteral("gunToplamlari"));
    m_toplamlar->setStyleSheet(QStringLiteral("font-size: 14px;"));
    sag->addWidget(m_toplamlar);
    // Inside the lower row the product chart gets 3 parts of the width and the totals list 2.
    alt->addLayout(sag, 2);
    govde->addLayout(alt, 3);
    kok->addLayout(govde, 1);
    // Draws the empty m_ozet, so both views hold a chart before any data arrives: no bars, y axis
    // 0 to 1.
    _ciz();
}

QCoro::Task<void> SatisGrafigi::yukle()
{
    // The widget may be closed while the request is pending; self turns null then, and nothing is
    // touched after the await.
    QPointer<SatisGrafigi> self(this);
    auto r = co_await vura::api::ikiTarihArasiHareketler(m_kullaniciId, hareket_rapor::tarihMetni(m_bas),
                                                         hareket_rapor::tarihMetni(m_bit));
    if (!self) co_return;
    if (!r.ok()) {
        // On failure m_ozet and the charts stay as they were, and yuklendi is not emitted.
        snackbar::red(this, r.error(), 4);
        co_return;
    }
    // Uses ozetle's default of ten products.
    m_ozet = satis_grafigi::ozetle(*r, m_bas, m_bit);
    _ciz();
    emit yuklendi();
}

void SatisGrafigi::_ciz()
{
    // Revenue per day: one bar set per currency.
    QChart* ciro = yeniGrafik(QStringLiteral("Günlük Satış Tutarı"));
    auto* seri = new QBarSeries;
    double enBuyuk = 0;
    for (int i = 0; i < m_ozet.dovizler.size(); ++i) {
        const QString& d = m_ozet.dovizler[i];
        // The set's name is the code plus the part of tutarMetni(0, d) after its first space,
        // which is the currency's mark, e.g. the code followed by "($)".
        auto* set = new QBarSet(d + QStringLiteral(" (") + satis_grafigi::tutarMetni(0, d).section(QLatin1Char(' '), 1) + QLatin1Char(')'));
        set->setColor(dovizRengi(i));
        // value() gives an empty map for a currency with no entry. This is a copy, not a
        // reference.
        const QMap<QDate, double> gunler = m_ozet.ciro.value(d);
        for (const QDate& g : m_ozet.gunler) {
            // A day without a sale counts as 0, so every set holds exactly one value per entry of
            // m_ozet.gunler, in step with the axis categories.
            const double v = gunler.value(g, 0);
            *set << v;
            enBuyuk = qMax(enBuyuk, v);
        }
        seri->append(set);
    }
    ciro->addSeries(seri);
    QStringList gunler;
    // Over 16 days, odd days get i spaces instead of a date. Day 1 gets " " and day 3 gets "   ",
    // so the labels stay distinct, because a bar category axis does not take duplicate categories.
    const bool seyrek = m_ozet.gunler.size() > 16;  // a month: every other day labelled
    for (int i = 0; i < m_ozet.gunler.size(); ++i)
        gunler << ((!seyrek || i % 2 == 0) ? m_ozet.gunler[i].toString(QStringLiteral("dd.MM")) : QString(i, QLatin1Char(' ')));
    auto* x = new QBarCategoryAxis;
    x->append(gunler);
    ciro->addAxis(x, Qt::AlignBottom);
    seri->attachAxis(x);
    auto* y = new QValueAxis;
    // 10% headroom above the tallest bar. With no revenue the range is 0 to 1, so the axis is
    // never zero-sized.
    y->setRange(0, enBuyuk > 0 ? enBuyuk * 1.1 : 1);
    y->setLabelFormat(QStringLiteral("%.2f"));
    y->applyNiceNumbers();
    ciro->addAxis(y, Qt::AlignLeft);
    seri->attachAxis(y);
    ciro->legend()->setVisible(!m_ozet.dovizler.isEmpty());
    // The view gives up the previous chart when a new one is set, so it is deleted here. Otherwise
    // every redraw would keep one.
    QChart* eski = m_ciroGrafigi->chart();
    m_ciroGrafigi->setChart(ciro);
    delete eski;

    // The ten best-selling products, the most at the top.
    QChart* urun = yeniGrafik(QStringLiteral("En Çok Satan 10 Ürün (Adet)"));
    auto* useri = new QHorizontalBarSeries;
    auto* uset = new QBarSet(QStringLiteral("Adet"));
    uset->setColor(dovizRengi(1));
    QStringList adlar;
    double enCok = 0;
    // Walked from the end: enCokSatan is most-first, and a horizontal bar axis puts its first
    // category at the bottom, so the best seller ends up on top.
    for (auto it = m_ozet.enCokSatan.crbegin(); it != m_ozet.enCokSatan.crend(); ++it) {
        *uset << it->miktar;
        // Names longer than 28 characters become 27 characters plus an ellipsis, 28 in all.
        adlar << (it->ad.size() > 28 ? it->ad.left(27) + QStringLiteral("…") : it->ad);
        enCok = qMax(enCok, it->miktar);
    }
    useri->append(uset);
    useri->setLabelsVisible(true);
    urun->addSeries(useri);
    auto* ux = new QBarCategoryAxis;
    ux->append(adlar);
    urun->addAxis(ux, Qt::AlignLeft);
    useri->attachAxis(ux);
    auto* uy = new QValueAxis;
    // 15% headroom, rounded up to a whole unit for the bar labels: a top of 12 gives ceil(13.8) =
    // 14.
    uy->setRange(0, enCok > 0 ? std::ceil(enCok * 1.15) : 1);
    uy->setLabelFormat(QStringLiteral("%.0f"));
    uy->applyNiceNumbers();
    urun->addAxis(uy, Qt::AlignBottom);
    useri->attachAxis(uy);
    urun->legend()->setVisible(false);
    eski = m_urunGrafigi->chart();
    m_urunGrafigi->setChart(urun);
    delete eski;

    m_toplamlar->clear();
    const QStringList toplamlar = satis_grafigi::gunToplamlari(m_ozet);
    // The placeholder shows only when there are days but no totals, as for a listed range without
    // any sale. With no days at all the list stays empty.
    if (toplamlar.isEmpty() && !m_ozet.gunler.isEmpty()) m_toplamlar->addItem(QStringLiteral("Bu aralıkta satış yok"));
    m_toplamlar->addItems(toplamlar);
}
