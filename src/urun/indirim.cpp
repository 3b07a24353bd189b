/*
 * Builds the bulk price screen from the static islemler table: two white panels of four tappable
 * rows each. The table's index also picks each row's icon and its input slot in m_girdiler.
 * Tapping a row opens islemAc's dialog, and UYGULA checks the input there and then spawns uygula.
 * uygula reads the products, plans with toplu_fiyat::planla and asks for confirmation. It then
 * reads and plans again and writes, showing progress in a busy dialog. m_calisiyor allows one run
 * at a time.
 */
#include "indirim.h"

#include "api.h"
#include "log.h"
#include "task_util.h"
#include "widgets/glyphs.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"
#include "widgets/searchable_dropdown.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"
#include "widgets/title_bar.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using toplu_fiyat::Islem;

namespace {

// Caps the centred column's width; the stretches on both sides keep it in the middle on wide
// windows.
constexpr int kPanelGenisligi = 760;

// Indexed by operation number, in the same order as islemler(); i must lie in 0..7, the table's
// size.
glyphs::Glyph simge(int i)
{
    static const glyphs::Glyph s[] = {glyphs::Glyph::MoneyOff, glyphs::Glyph::Money,    glyphs::Glyph::Percent,
                                      glyphs::Glyph::ChartPlus, glyphs::Glyph::HalfStar, glyphs::Glyph::TrendUp,
                                      glyphs::Glyph::ArrowDown, glyphs::Glyph::ArrowUp};
    return s[i];
}

// Percentage operations get a % sign in front of the input.
bool yuzdelik(Islem i) { return i == Islem::YuzdeIndirim || i == Islem::YuzdeZam; }

// Closes a busy dialog that may already be gone with its screen.
void kapat(QPointer<OverlayDialog>& d)
{
    // The QPointer turns null when the dialog is destroyed, so a dialog already gone is not
    // touched. Clearing it makes a second call do nothing.
    if (d) d->closeDialog();
    d = nullptr;
}

} // namespace

// The position in this table is the operation number that islemAc, uygula, simge and m_girdiler
// use. Entries 0–3 work on one group (kategoriye true) and entries 4–7 on all products, which
// matches the two panels built from 0 and from 4.
const std::array<Indirim::IslemTanimi, Indirim::kIslemSayisi>& Indirim::islemler()
{
    static const std::array<IslemTanimi, kIslemSayisi> t{{
        {QStringLiteral("Kategoriye Göre İndirim Yap"), QStringLiteral("Seçilen kategori ürünlerine belirli tutarda indirim uygular."),
         QStringLiteral("Kategoriye Göre İndirim"), QStringLiteral("İndirim Tutarı..."), QStringLiteral("kategoriTutarIndirim"),
         Islem::TutarIndirim, true},
        {QStringLiteral("Kategoriye Göre Zam Yap"), QStringLiteral("Seçilen kategori ürünlerine belirli tutarda zam uygular."),
         QStringLiteral("Kategoriye Göre Zam"), QStringLiteral("Zam Tutarı..."), QStringLiteral("kategoriTutarZam"),
         Islem::TutarZam, true},
        {QStringLiteral("Kategoriye Göre Yüzdelik İndirim"), QStringLiteral("Seçilen kategori ürünlerine yüzdelik indirim uygular."),
         QStringLiteral("Kategoriye Göre Yüzdelik İndirim"), QStringLiteral("İndirim Yüzdesi..."),
         QStringLiteral("kategoriYuzdeIndirim"), Islem::YuzdeIndirim, true},
        {QStringLiteral("Kategoriye Göre Yüzdelik Zam"), QStringLiteral("Seçilen kategori ürünlerine yüzdelik zam uygular."),
         QStringLiteral("Kategoriye Göre Yüzdelik Zam"), QStringLiteral("Zam Yüzdesi..."), QStringLiteral("kategoriYuzdeZam"),
         Islem::YuzdeZam, true},
        {QStringLiteral("Tüm Ürünlere Yüzdelik İndirim"), QStringLiteral("Tüm ürünlere belirli bir yüzde oranında indirim uygular."),
         QStringLiteral("Tüm Ürünlere Yüzdelik İndirim"), QStringLiteral("İndirim Yüzdesi..."), QStringLiteral("tumYuzdeIndirim"),
         Islem::YuzdeIndirim, false},
        {QStringLiteral("Tüm Ürünlere Yüzdelik Zam"), QStringLiteral("Tüm ürünlere belirli bir yüzde oranında zam uygular."),
         QStringLiteral("Tüm Ürünlere Yüzdelik Zam"), QStringLiteral("Zam Yüzdesi..."), QStringLiteral("tumYuzdeZam"),
         Islem::YuzdeZam, false},
        {QStringLiteral("Tüm Ürünlere İndirim Yap"), QStringLiteral("Tüm ürünlere belirli bir tutarda indirim uygular."),
         QStringLiteral("Tüm Ürünlere İndirim"), QStringLiteral("İndirim Tutarı..."), QStringLiteral("tumTutarIndirim"),
         Islem::TutarIndirim, false},
        {QStringLiteral("Tüm Ürünlere Zam Yap"), QStringLiteral("Tüm ürünlere belirli bir tutarda zam uygular."),
         QStringLiteral("Tüm Ürünlere Zam"), QStringLiteral("Zam Tutarı..."), QStringLiteral("tumTutarZam"), Islem::TutarZam,
         false},
    }};
    // The table is built once, on the first call, and every later call shares it.
    return t;
}

Indirim::Indirim(qint64 kullaniciId, QWidget* parent) : QWidget(parent), m_kullaniciId(kullaniciId)
{
    setObjectName(QStringLiteral("indirim"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xF2, 0xF2, 0xF4));  // grey ground so the white panels stand out
    setPalette(pal);

    auto* kok = new QVBoxLayout(this);
    kok->setContentsMargins(0, 0, 0, 0);
    kok->setSpacing(0);
    kok->addWidget(new TitleBar(QStringLiteral("İndirim/Zam"), true));

    auto* kaydirma = new QScrollArea;
    kaydirma->setWidgetResizable(true);
    kaydirma->setFrameShape(QFrame::NoFrame);
    // The viewport is left unpainted so the screen's grey shows through around the panels.
    kaydirma->viewport()->setAutoFillBackground(false);
    auto* alan = new QWidget;
    alan->setObjectName(QStringLiteral("indirimAlan"));
    auto* ortala = new QHBoxLayout(alan);
    auto* govde = new QWidget;
    govde->setMaximumWidth(kPanelGenisligi);
    auto* v = new QVBoxLayout(govde);
    v->setContentsMargins(16, 24, 16, 24);
    v->setSpacing(24);
    ortala->addStretch(1);
    // The 1:100:1 stretch factors give nearly all the width to the body, up to kPanelGenisligi.
    ortala->addWidget(govde, 100);
    ortala->addStretch(1);
    // The second argument is the first operation number in the panel; the panel shows that number
    // and the next three.
    _panel(QStringLiteral("KATEGORİYE GÖRE FİYAT GÜNCELLE"), 0, v);
    _panel(QStringLiteral("TÜM ÜRÜNLER İÇİN FİYAT GÜNCELLE"), 4, v);
    v->addStretch(1);
    kaydirma->setWidget(alan);
    kok->addWidget(kaydirma, 1);

    // The groups load in the background; a group dialog opened before they arrive lists no groups.
    vura::spawn(kategoriGetir());
}

QWidget* Indirim::_panel(const QString& baslik, int ilk, QVBoxLayout* kok)
{
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("indirimPanel"));
    panel->setStyleSheet(QStringLiteral("QFrame#indirimPanel { background: white; border-radius: 14px; }"));
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(20, 18, 20, 10);
    v->setSpacing(0);
    auto* b = new QLabel(baslik);
    b->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: bold; color: %1; padding-bottom: 10px;")
                         .arg(theme::titleRed().name()));
    v->addWidget(b);
    // A one-pixel divider goes between rows but not before the first row.
    for (int i = ilk; i < ilk + 4; ++i) {
        if (i > ilk) {
            auto* cizgi = new QFrame;
            cizgi->setFixedHeight(1);
            cizgi->setStyleSheet(QStringLiteral("background: #E3E3E3;"));
            v->addWidget(cizgi);
        }
        const IslemTanimi& t = islemler()[size_t(i)];
        v->addWidget(_buildListTile(glyphs::icon(simge(i), theme::titleRed(), 30), i, t.aciklama, t.baslik));
    }
    kok->addWidget(panel);
    return panel;
}

QWidget* Indirim::_buildListTile(const QIcon& icon, int islem, const QString& aciklama, const QString& baslik)
{
    // A flat button holding labels: it takes the focus and Enter/Space like any button.
    auto* satir = new QPushButton;
    // The row takes its object name from the table, so each operation's row can be found by name.
    satir->setObjectName(islemler()[size_t(islem)].nesneAdi);
    satir->setAccessibleName(baslik);
    satir->setCursor(Qt::PointingHandCursor);
    satir->setMinimumHeight(72);
    satir->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 8px; text-align: left; }"
                                        "QPushButton:hover, QPushButton:focus { background: #F6ECEC; }"));
    auto* h = new QHBoxLayout(satir);
    h->setContentsMargins(8, 8, 8, 8);
    h->setSpacing(16);
    auto* simgeEtiketi = new QLabel;
    simgeEtiketi->setPixmap(icon.pixmap(30, 30));
    h->addWidget(simgeEtiketi);
    auto* metinler = new QVBoxLayout;
    metinler->setSpacing(2);
    auto* b = new QLabel(baslik);
    b->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; color: #212121; background: transparent;"));
    auto* a = new QLabel(aciklama);
    a->setWordWrap(true);
    a->setStyleSheet(QStringLiteral("font-size: 13px; color: #666666; background: transparent;"));
    metinler->addWidget(b);
    metinler->addWidget(a);
    h->addLayout(metinler, 1);
    auto* ok = new QLabel;
    ok->setPixmap(glyphs::pixmap(glyphs::Glyph::Forward, QColor(0x9E, 0x9E, 0x9E), 18));
    h->addWidget(ok);
    // The labels ignore the mouse so clicks reach the button under them.
    for (QLabel* l : {simgeEtiketi, b, a, ok}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(satir, &QPushButton::clicked, this, [this, islem] { islemAc(islem); });
    return satir;
}

QCoro::Task<void> Indirim::kategoriGetir()
{
    // Guards against the screen being deleted during the request; a failed request leaves the
    // earlier list as it was.
    QPointer<Indirim> self(this);
    const auto gruplar = co_await vura::api::kategoriGetir(m_kullaniciId);
    if (!self || !gruplar) co_return;
    m_kategoriler = *gruplar;
}

OverlayDialog* Indirim::islemAc(int i)
{
    const IslemTanimi& t = islemler()[size_t(i)];
    auto* d = new OverlayDialog(this, t.diyalogBasligi, true);
    d->setObjectName(QStringLiteral("indirimDiyalogu"));
    d->card()->setMinimumWidth(420);

    SearchableDropdown* grup = nullptr;
    if (t.kategoriye) {
        auto* etiket = new QLabel(QStringLiteral("Kategori Seçiniz"), d->card());
        etiket->setStyleSheet(QStringLiteral("font-size: 13px; color: #616161;"));
        d->body()->addWidget(etiket);
        grup = new SearchableDropdown(d->card());
        grup->setObjectName(QStringLiteral("kategoriSecimi"));
        grup->lineEdit()->setPlaceholderText(QStringLiteral("Kategori Seçiniz"));
        grup->view()->setMaximumHeight(350);
        grup->setMinimumHeight(40);
        QList<QPair<QString, QVariant>> girdiler;
        // Each entry's data is its position in m_kategoriler, not the group id, so groups with the
        // same name stay apart; uygula maps the position back to kat_id.
        for (qsizetype k = 0; k < m_kategoriler.size(); ++k) girdiler << qMakePair(m_kategoriler.at(k).kat_adi, QVariant(int(k)));
        grup->setEntries(girdiler);
        // No group is preselected, so a group operation needs an explicit choice before UYGULA
        // passes.
        grup->clearSelection();
        d->body()->addWidget(grup);
    }

    auto* satir = new QHBoxLayout;
    satir->setSpacing(8);
    if (yuzdelik(t.islem)) {
        auto* yuzde = new QLabel(QStringLiteral("%"), d->card());
        yuzde->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; color: #424242;"));
        satir->addWidget(yuzde);
    }
    // The field is prefilled with the last text typed for this operation, and every edit is stored
    // back, so the value survives closing and reopening the dialog.
    auto* alan = new QLineEdit(m_girdiler.at(size_t(i)), d->card());
    alan->setObjectName(QStringLiteral("indirimGirdisi"));
    alan->setPlaceholderText(t.alanEtiketi);
    alan->setAccessibleName(t.alanEtiketi);
    alan->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    alan->setStyleSheet(theme::textFieldStyle(QStringLiteral("padding: 8px; font-size: 16px;")));
    connect(alan, &QLineEdit::textChanged, this, [this, i](const QString& s) { m_girdiler[size_t(i)] = s; });
    satir->addWidget(alan, 1);
    d->body()->addLayout(satir);

    QPushButton* iptal = d->addButton(QStringLiteral("İptal"), QStringLiteral("iptalButton"));
    connect(iptal, &QPushButton::clicked, d, &OverlayDialog::closeDialog);
    QPushButton* uygulaButonu = d->addButton(QStringLiteral("UYGULA"), QStringLiteral("uygulaButton"), theme::titleRed());
    // The drop-down is held through a QPointer, so a destroyed drop-down reads as no choice; for
    // an operation on all products it is null from the start.
    QPointer<SearchableDropdown> grupP(grup);
    auto basla = [this, d, i, alan, grupP] {
        const IslemTanimi& tanim = islemler()[size_t(i)];
        std::optional<int> sira;
        // An invalid selectedData means no group was chosen.
        if (grupP && grupP->selectedData().isValid()) sira = grupP->selectedData().toInt();
        // Wrong input keeps the dialog open so it can be corrected.
        if (!toplu_fiyat::girdiOku(alan->text())) {
            snackbar::red(this, toplu_fiyat::kGecersizGirdi);
            return;
        }
        if (tanim.kategoriye && !sira) {
            snackbar::red(this, toplu_fiyat::kKategoriSecin);
            return;
        }
        // The dialog closes before the run starts; uygula checks the input again, since it can
        // also be called directly.
        d->closeDialog();
        vura::spawn(uygula(i, alan->text(), sira));
    };
    connect(uygulaButonu, &QPushButton::clicked, this, basla);
    // Enter in the field runs the same checks as the button.
    connect(alan, &QLineEdit::returnPressed, this, basla);
    d->open();
    alan->setFocus();
    return d;
}

QCoro::Task<void> Indirim::uygula(int i, QString girdi, std::optional<int> kategoriSirasi)
{
    // A call made while another run is going returns without emitting uygulamaBitti.
    if (m_calisiyor) co_return;  // one run at a time
    m_calisiyor = true;
    QPointer<Indirim> self(this);
    const IslemTanimi t = islemler()[size_t(i)];
    // Every refusal or completion goes through bitir. It clears the busy flag and emits
    // uygulamaBitti, but only while the screen still exists.
    auto bitir = [&] {
        if (!self) return;
        m_calisiyor = false;
        emit uygulamaBitti();
    };

    const auto deger = toplu_fiyat::girdiOku(girdi);
    if (!deger) {
        snackbar::red(this, toplu_fiyat::kGecersizGirdi);
        bitir();
        co_return;
    }
    std::optional<qint64> kategori;
    if (t.kategoriye) {
        // The position must index the current group list; a missing or out-of-range position is
        // refused the same way as an unchosen group.
        if (!kategoriSirasi || *kategoriSirasi < 0 || *kategoriSirasi >= m_kategoriler.size()) {
            snackbar::red(this, toplu_fiyat::kKategoriSecin);
            bitir();
            co_return;
        }
        // The position is mapped to the group id given to planla; for an operation on all
        // products, kategori stays empty.
        kategori = m_kategoriler.at(*kategoriSirasi).kat_id;
    }

    QPointer<OverlayDialog> mesgul = dialogs::showBusy(this, QStringLiteral("Ürünler okunuyor..."));
    auto liste = co_await vura::api::urunGetir(m_kullaniciId);
    // The busy dialog is closed before the screen checks, because the dialog may already be gone.
    kapat(mesgul);
    // A deleted screen, or one that has left the navigator, returns without bitir: no message and
    // no signal.
    if (!self || _kapandi()) co_return;
    if (!liste) {
        snackbar::red(this, QStringLiteral("Ürünler okunamadı: ") + liste.error());
        bitir();
        co_return;
    }
    toplu_fiyat::Plan plan = toplu_fiyat::planla(*liste, kategori, t.islem, *deger);
    // A refused plan writes nothing and shows kEksiFiyat with the examples from
    // plan.eksiyeDusenler.
    if (plan.reddedildi()) {
        co_await dialogs::alert(this, QStringLiteral("Fiyatlar Değiştirilmedi"),
                                toplu_fiyat::kEksiFiyat + QStringLiteral("\n") + toplu_fiyat::ornekler(plan.eksiyeDusenler));
        bitir();
        co_return;
    }
    // A plan that changes no product gives a notice and no confirmation.
    if (plan.degisenler.isEmpty()) {
        co_await dialogs::alert(this, toplu_fiyat::kDegisecekUrunYok);
        bitir();
        co_return;
    }
    const bool evet = co_await dialogs::confirm(this, t.diyalogBasligi, toplu_fiyat::onayMetni(plan));
    if (!self || _kapandi()) co_return;
    if (!evet) {
        bitir();
        co_return;
    }

    // Read once more right before writing, so the run starts from the latest prices.
    mesgul = dialogs::showBusy(this, QStringLiteral("Fiyatlar güncelleniyor..."));
    liste = co_await vura::api::urunGetir(m_kullaniciId);
    if (!self || _kapandi()) co_return;
    if (!liste) {
        kapat(mesgul);
        snackbar::red(this, QStringLiteral("Ürünler okunamadı: ") + liste.error());
        bitir();
        co_return;
    }
    // The plan is made again on the fresh list with the same group, operation and value. The user
    // is not asked again, even if the set of products has changed since the confirmation.
    plan = toplu_fiyat::planla(*liste, kategori, t.islem, *deger);
    if (plan.reddedildi()) {
        kapat(mesgul);
        co_await dialogs::alert(this, QStringLiteral("Fiyatlar Değiştirilmedi"),
                                toplu_fiyat::kEksiFiyat + QStringLiteral("\n") + toplu_fiyat::ornekler(plan.eksiyeDusenler));
        bitir();
        co_return;
    }
    // Progress goes into the busy dialog's dialogText label. The QPointer stops the callback from
    // touching the label after the dialog has closed.
    QPointer<QLabel> satir = mesgul ? mesgul->findChild<QLabel*>(QStringLiteral("dialogText")) : nullptr;
    // Named, not built inside the co_await (g++ 12 destroys such a temporary twice).
    std::function<void(int, int)> ilerlemeyiGoster = [satir](int k, int n) {
        // For example, k=3 and n=40 shows "İşlenen Ürün: 3 / 40" under the first line.
        if (satir) satir->setText(QStringLiteral("Fiyatlar güncelleniyor...\nİşlenen Ürün: %1 / %2").arg(k).arg(n));
    };
    const auto sonuc = co_await toplu_fiyat::uygula(plan.degisenler, ilerlemeyiGoster);
    kapat(mesgul);
    // A failure is logged even when the screen has gone.
    if (!sonuc.tamam()) vura::log::line(QStringLiteral("Hata: ") + sonuc.hata);
    if (!self || _kapandi()) co_return;
    // When tamam() is false the run stopped partway; sonucMetni gets the planned count to report
    // against.
    const QString baslik = sonuc.tamam() ? QStringLiteral("FİYATLAR GÜNCELLENDİ") : QStringLiteral("FİYAT GÜNCELLEME YARIDA KALDI");
    co_await dialogs::alert(this, baslik, toplu_fiyat::sonucMetni(sonuc, int(plan.degisenler.size())));
    bitir();
}

bool Indirim::_kapandi()
{
    // The screen counts as closed only when a navigator exists and no longer holds it; without a
    // navigator it counts as open.
    Navigator* nav = Navigator::of(this);
    return nav && nav->indexOf(this) < 0;
}
