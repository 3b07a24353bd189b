/*
 * Builds the exchange-rate screen and keeps its widgets in step with two flags: m_otomatik, the
 * automatic-rate choice, and m_saltOkunur, whether the fields are locked. _fetchData loads the
 * stored state at construction, and _yenile pushes both flags onto the checkbox, the fields and
 * the button. Clicking the box starts kurlariYukle, which fetches the bulletin, fills the fields,
 * sets the lock from the flag and stores everything. KAYDET validates the texts with kayitKarari,
 * stores them and leaves the screen. After its await, the reading checks that the screen still
 * exists and is still on its navigator before touching widgets.
 */
#include "doviz_sayfasi.h"

#include "doviz_kurlari.h"

#include "log.h"
#include "rates/exchange_rates.h"
#include "task_util.h"
#include "widgets/navigator.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"
#include "widgets/title_bar.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// For example, a 1200-pixel window gives a 700-pixel body; resizeEvent applies it.
constexpr int kYanBosluk = 500;   // the body is as wide as the window less this
// Floor for windows narrower than 860 pixels, where width less kYanBosluk would drop below it.
constexpr int kEnAzGenislik = 360;

// One row: the currency code beside a field captioned "Kur Değeri"; the code sits on the
// field's middle line, the caption above the field.
QLineEdit* kurAlani(QGridLayout* g, const QString& kod, const QString& ad)
{
    // Appends after the rows already used. Each call takes a caption row, a field row and a
    // 10-pixel spacer row.
    const int satir = g->rowCount();
    auto* kodEtiketi = new QLabel(kod);
    kodEtiketi->setStyleSheet(QStringLiteral("font-size: 18pt; font-weight: bold; color: #212121;"));
    kodEtiketi->setMinimumWidth(80);
    auto* baslik = new QLabel(QStringLiteral("Kur Değeri"));
    baslik->setStyleSheet(QStringLiteral("font-size: 10pt; color: #616161;"));
    auto* alan = new QLineEdit;
    alan->setObjectName(ad);
    alan->setAccessibleName(kod + QStringLiteral(" Kur Değeri"));
    // The validator on the next lines accepts prefixes of "null" only so that the placeholder text
    // can be deleted one letter at a time.
    alan->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // A decimal-number keyboard: digits and one separator. The shown "null" of a rate that
    // was never stored may still be erased letter by letter.
    alan->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^([0-9]*[.,]?[0-9]*|n|nu|nul|null)$")), alan));
    // The read-only rule greys out fields locked by the automatic choice.
    alan->setStyleSheet(theme::textFieldStyle(QStringLiteral("padding: 8px; font-size: 14pt; color: #212121;"))
                        + QStringLiteral("QLineEdit:read-only { background: #F2F2F2; color: #616161; }"));
    g->addWidget(baslik, satir, 1);
    // The code label goes in column 0 of the field's row, vertically centred on it; the caption
    // sits alone in column 1 of the row above.
    g->addWidget(kodEtiketi, satir + 1, 0, Qt::AlignVCenter);
    g->addWidget(alan, satir + 1, 1);
    g->setRowMinimumHeight(satir + 2, 10);
    return alan;
}

} // namespace

DovizSayfasi::DovizSayfasi(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dovizSayfasi"));
    theme::makeWhite(this);

    auto* kok = new QVBoxLayout(this);
    kok->setContentsMargins(0, 0, 0, 0);
    kok->setSpacing(0);

    auto* bar = new TitleBar(QStringLiteral("DÖVİZ KURLARI"), true);
    bar->setObjectName(QStringLiteral("dovizBaslikCubugu"));
    kok->addWidget(bar);

    // The form scrolls on short windows. The stretches on both sides of m_govde keep it centred
    // horizontally.
    auto* kaydirma = new QScrollArea;
    kaydirma->setWidgetResizable(true);
    kaydirma->setFrameShape(QFrame::NoFrame);
    auto* alan = new QWidget;
    alan->setObjectName(QStringLiteral("dovizAlan"));
    theme::makeWhite(alan);
    auto* ortala = new QHBoxLayout(alan);
    ortala->setContentsMargins(0, 0, 0, 0);
    // Width-controlled body holding the whole form; resizeEvent sets its fixed width.
    m_govde = new QWidget;
    m_govde->setObjectName(QStringLiteral("dovizGovde"));
    ortala->addStretch(1);
    ortala->addWidget(m_govde);
    ortala->addStretch(1);
    kaydirma->setWidget(alan);
    kok->addWidget(kaydirma, 1);

    auto* v = new QVBoxLayout(m_govde);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(14);

    m_otomatikKutu = new QCheckBox(QStringLiteral("Kurları otomatik kullan"));
    m_otomatikKutu->setObjectName(QStringLiteral("otomatikKur"));
    m_otomatikKutu->setCursor(Qt::PointingHandCursor);
    m_otomatikKutu->setStyleSheet(QStringLiteral(
        "QCheckBox { font-size: 22pt; font-weight: bold; color: #212121; spacing: 12px; }"
        "QCheckBox::indicator { width: 30px; height: 30px; }"));
    // clicked, not toggled: only the user's change starts a reading.
    connect(m_otomatikKutu, &QCheckBox::clicked, this, &DovizSayfasi::_otomatikDegisti);
    v->addWidget(m_otomatikKutu);

    auto* bilgi = new QLabel(QStringLiteral("Merkez Bankası döviz kurları geçerlidir."));
    bilgi->setStyleSheet(QStringLiteral("color: #757575; font-size: 13pt;"));
    v->addWidget(bilgi);
    v->addSpacing(8);

    auto* kurlar = new QGridLayout;
    kurlar->setHorizontalSpacing(16);
    kurlar->setVerticalSpacing(2);
    kurlar->setColumnStretch(1, 1);
    m_usd = kurAlani(kurlar, QStringLiteral("USD"), QStringLiteral("kurUsd"));
    m_eur = kurAlani(kurlar, QStringLiteral("EUR"), QStringLiteral("kurEur"));
    m_gbp = kurAlani(kurlar, QStringLiteral("GBP"), QStringLiteral("kurGbp"));
    v->addLayout(kurlar);
    setFocusProxy(m_usd);  // a form opens in its first field

    auto* ipucu = new QLabel(QStringLiteral("Virgülden sonra en fazla 2 basamak giriniz lütfen! "));
    ipucu->setObjectName(QStringLiteral("ipucu"));
    ipucu->setStyleSheet(QStringLiteral("color: #757575; font-size: 12pt;"));
    v->addWidget(ipucu);
    v->addSpacing(8);

    m_kaydet = new QPushButton(QStringLiteral("KAYDET"));
    m_kaydet->setObjectName(QStringLiteral("kaydetButton"));
    m_kaydet->setCursor(Qt::PointingHandCursor);
    m_kaydet->setMinimumHeight(52);
    // %1 is filled with the theme's title red; the hover and disabled colours are fixed.
    m_kaydet->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: white; font-weight: bold; font-size: 16pt; border: none;"
        " border-radius: 8px; padding: 10px; }"
        "QPushButton:hover { background: #B80101; }"
        "QPushButton:disabled { background: #E0A0A0; color: #FBEAEA; }")
                                .arg(theme::titleRed().name()));
    connect(m_kaydet, &QPushButton::clicked, this, &DovizSayfasi::_kaydet);
    v->addWidget(m_kaydet);
    v->addStretch(1);

    // Must come last, because _fetchData and _yenile use every widget created above.
    _fetchData();
}

void DovizSayfasi::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Uses the new size from the event, so the body follows each resize.
    m_govde->setFixedWidth(qMax(kEnAzGenislik, event->size().width() - kYanBosluk));
}

// Loads the stored flag and texts into the widgets. The fields are locked only when the stored
// flag is set; otherwise m_saltOkunur keeps its initial false.
void DovizSayfasi::_fetchData()
{
    const doviz::KayitliDurum d = doviz::tercihleriOku();
    m_otomatik = d.otomatik;
    m_usd->setText(d.metinler.usd);
    m_eur->setText(d.metinler.eur);
    m_gbp->setText(d.metinler.gbp);
    if (m_otomatik) m_saltOkunur = true;
    _yenile();
}

// Writes whatever the fields hold. _kaydet calls it only after kayitKarari accepted the texts;
// kurlariYukle calls it with two-decimal bulletin texts.
void DovizSayfasi::_saveData()
{
    doviz::tercihleriYaz(m_otomatik, {m_usd->text(), m_eur->text(), m_gbp->text()});
}

// setChecked does not emit clicked, so refreshing the box never starts another reading. KAYDET is
// enabled only while the automatic flag is off.
void DovizSayfasi::_yenile()
{
    m_otomatikKutu->setChecked(m_otomatik);
    for (QLineEdit* alan : {m_usd, m_eur, m_gbp}) alan->setReadOnly(m_saltOkunur);
    m_kaydet->setEnabled(!m_otomatik);
}

// Both ticking and unticking the box start a reading.
void DovizSayfasi::_otomatikDegisti(bool otomatik)
{
    // The reading runs until its first wait before the flag changes; its result is
    // applied with whatever the flag is by then.
    vura::spawn(kurlariYukle());
    m_otomatik = otomatik;
    _yenile();
}

QCoro::Task<void> DovizSayfasi::kurlariYukle()
{
    // Becomes null if the widget is deleted while the fetch is awaited.
    QPointer<DovizSayfasi> self(this);
    const auto sonuc = co_await vura::fetchExchangeRates();
    if (!sonuc) {
        // Logged before the liveness check, so a failure is recorded even when the screen has
        // already gone.
        vura::log::line(QStringLiteral("Kur çekme hatası: ") + sonuc.error());
        if (!self || _kapandi()) co_return;
        snackbar::show(this, QStringLiteral("Kur bilgileri alınamadı: ") + sonuc.error(), snackbar::Kind::Red, 4);
        // Emitted only while the screen is alive; a closed screen returns above without a signal.
        emit kurlarYuklendi(false);
        co_return;
    }
    // The screen may have closed while the bulletin was on its way.
    if (!self || _kapandi()) co_return;
    const doviz::KurMetinleri m = doviz::metinlerFromKurlar(*sonuc);
    m_usd->setText(m.usd);
    m_eur->setText(m.eur);
    m_gbp->setText(m.gbp);
    // The lock follows the flag as it stands when the reading returns: ticked locks the fields,
    // unticked unlocks them.
    m_saltOkunur = m_otomatik;
    _yenile();
    // Stores the flag and the new texts, which all parse, so every key is written.
    _saveData();
    emit kurlarYuklendi(true);
}

void DovizSayfasi::_kaydet()
{
    switch (doviz::kayitKarari({m_usd->text(), m_eur->text(), m_gbp->text()})) {
    case doviz::KayitKarari::AlanBos:
        snackbar::show(this, doviz::kAlanlarBos, snackbar::Kind::Red, 4);
        return;
    case doviz::KayitKarari::SayiDegil:
        snackbar::show(this, doviz::kSayiDegil, snackbar::Kind::Red, 4);
        return;
    case doviz::KayitKarari::Kaydet:
        break;
    }
    // kayitKarari has confirmed all three texts parse, so tercihleriYaz writes every key.
    _saveData();
    Navigator* nav = Navigator::of(this);
    // Without a navigator the screen stands alone: the message is shown on it, then it closes
    // itself.
    if (!nav) {
        snackbar::show(this, doviz::kBasarili, snackbar::Kind::Green, 2);
        close();
        return;
    }
    // Popped first, so nav->top() is the screen now below this one.
    _geri();
    // Shown on the screen below so that it stays in view once this one is gone.
    snackbar::show(nav->top() ? nav->top() : nav, doviz::kBasarili, snackbar::Kind::Green, 2);
}

// False when there is no navigator, so a standalone screen is never treated as closed here.
bool DovizSayfasi::_kapandi()
{
    // A closed screen is taken off its navigator at once but deleted only later.
    Navigator* nav = Navigator::of(this);
    return nav && nav->indexOf(this) < 0;
}

void DovizSayfasi::_geri()
{
    // Does nothing when the screen has no navigator.
    if (Navigator* nav = Navigator::of(this)) nav->popScreen(this);
}
