/*
 * Home screen shown after login: a title bar, a grid of eleven menu tiles and a bottom bar of four
 * cards, each opening either a screen made by a screen_registry factory and pushed onto the
 * enclosing Navigator, or an overlay dialog. It also keeps the order quantity in Preferences,
 * edits the slip printer settings, logs out and deletes the account, telling Outbox, Baglanti and
 * katalog about the user as it goes. Its coroutines hold a QPointer to the screen and stop after
 * any await it did not outlive. Dialogs and text typed into them are kept in members so later
 * steps and reopened dialogs reach them.
 */
#include "anasayfa.h"

#include "anasayfa_logic.h"
#include "screen_registry.h"

#include "core/baglanti/baglanti.h"
#include "core/data/api/api.h"
#include "core/log.h"
#include "core/katalog/katalog.h"
#include "core/outbox/outbox.h"
#include "core/settings.h"
#include "assets/assets.h"
#include "core/task_util.h"
#include "platform/launcher.h"
#include "platform/preferences.h"
#include "platform/printing.h"
#include "satis/fis_kurallari.h"
#include "widgets/bekleyen_islemler.h"
#include "widgets/glyphs.h"
#include "widgets/navigator.h"
#include "widgets/scan_burst.h"
#include "urun/fiyat_bak_kurallari.h"
#include "widgets/overlay_dialog.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"
#include "widgets/title_bar.h"

#include <QPointer>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Preference keys: the order quantity is read and saved here, while the password and remember-me
// flag are only removed at logout.
const QString kSiparisAdet = QStringLiteral("siparis_adet");
const QString kKullaniciAd = QStringLiteral("kullanici_ad");
const QString kKullaniciSifre = QStringLiteral("kullanici_sifre");
const QString kBeniHatirla = QStringLiteral("beni_hatirla");

QFont boldFont(int points)
{
    QFont f;
    f.setBold(true);
    f.setPointSize(points);
    return f;
}

// A themed line edit at least 380 px wide, parented to the dialog it goes in.
QLineEdit* makeField(const QString& objectName, const QString& placeholder, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(objectName);
    e->setPlaceholderText(placeholder);
    e->setStyleSheet(theme::textFieldStyle(QStringLiteral("padding: 8px; font-size: 13pt;"), theme::titleRed()));
    e->setMinimumWidth(380);
    return e;
}

// Lays out the menu tiles as squares, six per row, centred: the tiles take the width
// they are given up to a comfortable maximum, so the menu looks the same on any window.
class TileGrid : public QWidget {
public:
    explicit TileGrid(QWidget* parent) : QWidget(parent) {}
    // The tile is reparented to the grid, which places it itself without a layout manager.
    void addTile(QWidget* tile)
    {
        tile->setParent(this);
        m_tiles << tile;
    }
    // Six 190 px tiles with seven 20 px gaps make 1280 px; two 220 px rows with three gaps make
    // 500 px.
    QSize minimumSizeHint() const override { return {6 * 190 + 7 * kGap, 2 * 220 + 3 * kGap}; }

protected:
    // Resize and show both place the tiles again, since nothing else positions them.
    void resizeEvent(QResizeEvent*) override { relayout(); }
    void showEvent(QShowEvent*) override { relayout(); }

private:
    static constexpr int kColumns = 6;
    static constexpr int kGap = 20;
    // The side is the smaller of what fits the width and the rows, clamped to 190–280: 11 tiles in
    // 1400×700 give 2 rows, (1400−140)/6 = 210 by width, (700−60)/2 = 320 by height, so side 210
    // and a 1360×440 grid at (20, 130).
    void relayout()
    {
        const int rows = (int(m_tiles.size()) + kColumns - 1) / kColumns;
        // No tiles means no rows, and the division by rows below is skipped.
        if (rows == 0) return;
        const int byWidth = (width() - (kColumns + 1) * kGap) / kColumns;
        const int byHeight = (height() - (rows + 1) * kGap) / rows;
        const int side = qBound(190, qMin(byWidth, byHeight), 280);
        const int gridW = kColumns * side + (kColumns - 1) * kGap;
        const int gridH = rows * side + (rows - 1) * kGap;
        // Centred, but never nearer than one gap to the top or left edge.
        const int x0 = qMax(kGap, (width() - gridW) / 2);
        const int y0 = qMax(kGap, (height() - gridH) / 2);
        for (int i = 0; i < m_tiles.size(); ++i) {
            const int r = i / kColumns, c = i % kColumns;
            m_tiles[i]->setGeometry(x0 + c * (side + kGap), y0 + r * (side + kGap), side, side);
        }
    }
    QList<QWidget*> m_tiles;
};

} // namespace

// ---- MenuCard --------------------------------------------------------------------------

MenuCard::MenuCard(const QString& caption, const QString& iconName, QSize pictureSize, QWidget* parent)
    : QFrame(parent), m_caption(caption)
{
    // Without this a QFrame subclass does not paint the style sheet's background and rounded
    // corners.
    setAttribute(Qt::WA_StyledBackground);
    setCursor(Qt::PointingHandCursor);
    // Strong focus lets the card take Tab focus and key presses.
    setFocusPolicy(Qt::StrongFocus);
    // Tabbing between the tiles shows which one Enter opens (hover alone marked them).
    setProperty("focusRing", true);
    setAccessibleName(caption);
    // Starts white, as after the pointer leaves.
    setHighlighted(false);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(14);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 70));
    setGraphicsEffect(shadow);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(10, 10, 10, 10);
    lay->setSpacing(5);
    lay->addStretch(1);
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("cardPicture"));
    picture->setPixmap(assets::pixmapOrPlaceholder(iconName, pictureSize));
    picture->setFixedSize(pictureSize);
    // The labels let mouse events through, so a press anywhere on the card reaches it.
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    lay->addWidget(picture, 0, Qt::AlignHCenter);
    auto* text = new QLabel(caption, this);
    text->setObjectName(QStringLiteral("cardCaption"));
    text->setFont(boldFont(16));
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color: #212121; background: transparent;"));
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    lay->addWidget(text, 0, Qt::AlignHCenter);
    lay->addStretch(1);
}

void MenuCard::setHighlighted(bool on)
{
    // The whole style sheet is replaced: light grey while the pointer is over the card, white
    // otherwise.
    setStyleSheet(QStringLiteral("MenuCard { background: %1; border-radius: 12px; }")
                      .arg(on ? QStringLiteral("#F5F5F5") : QStringLiteral("white")));
}

void MenuCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) m_pressed = true;
    QFrame::mousePressEvent(event);
}

void MenuCard::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs a left press on the card and a release inside it; the flag is cleared on every
    // release, so a release after a press elsewhere does nothing.
    const bool wasPressed = m_pressed;
    m_pressed = false;
    if (event->button() == Qt::LeftButton && wasPressed && rect().contains(event->position().toPoint()))
        emit clicked();
    QFrame::mouseReleaseEvent(event);
}

void MenuCard::keyPressEvent(QKeyEvent* event)
{
    // Space, Return and keypad Enter open the tile and are not passed on to the frame.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

void MenuCard::enterEvent(QEnterEvent* event)
{
    setHighlighted(true);
    QFrame::enterEvent(event);
}

void MenuCard::leaveEvent(QEvent* event)
{
    setHighlighted(false);
    QFrame::leaveEvent(event);
}

// ---- Anasayfa --------------------------------------------------------------------------

Anasayfa::Anasayfa(const QString& adSoyad, qint64 kullaniciId, const QString& silmeKodu, QWidget* parent)
    : QWidget(parent), m_adSoyad(adSoyad), m_kullaniciId(kullaniciId), m_silmeKodu(silmeKodu)
{
    setObjectName(QStringLiteral("anasayfa"));
    theme::makeWhite(this);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(_buildTitleBar());
    lay->addWidget(_buildGrid(), 1);
    lay->addWidget(_buildBottomBar());

    // Read before any tile can open the order list, which is given the quantity.
    loadSiparisAdet();
    // Every login comes through here: the user's waiting writes (this session's or an
    // earlier run's) are sent now that there is a session.
    vura::outbox::Outbox::instance().setKullanici(m_kullaniciId);
}

Anasayfa::~Anasayfa() = default;

QWidget* Anasayfa::_buildTitleBar()
{
    auto* bar = new TitleBar(QStringLiteral("VELTRA VURA DUVUD"), false, this);
    bar->setObjectName(QStringLiteral("anasayfaTitleBar"));
    // The brand name is set larger on the home screen than the other screens' titles.
    bar->titleLabel()->setFont(boldFont(20));

    auto* doviz = new QToolButton(bar);
    doviz->setObjectName(QStringLiteral("dovizButton"));
    doviz->setToolTip(QStringLiteral("Döviz Kurları"));
    doviz->setAccessibleName(QStringLiteral("Döviz Kurları"));
    doviz->setIcon(glyphs::icon(glyphs::Glyph::Exchange, Qt::white, 46));
    doviz->setIconSize(QSize(46, 46));
    doviz->setCursor(Qt::PointingHandCursor);
    doviz->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 4px; }"
                                        "QToolButton:hover { background: rgba(255,255,255,40); border-radius: 8px; }"));
    // The exchange rates screen takes no user id, so it goes through the plain factory.
    connect(doviz, &QToolButton::clicked, this, [this] { _openPlainScreen(QStringLiteral("DovizSayfasi")); });
    bar->addTrailing(new BekleyenIslemGostergesi(bar));
    bar->addTrailing(doviz);
    return bar;
}

QWidget* Anasayfa::_buildGrid()
{
    auto* grid = new TileGrid(this);
    grid->setObjectName(QStringLiteral("anasayfaGrid"));
    // Each tile's object name is "tile_" and the screen name; user() wraps a name in an action
    // that opens that screen for this user.
    auto add = [&](const QString& caption, const QString& icon, const QString& name, std::function<void()> action) {
        grid->addTile(_buildGridItem(caption, icon, QStringLiteral("tile_") + name, std::move(action)));
    };
    auto user = [this](const QString& name) { return [this, name] { _openUserScreen(name); }; };
    // Eleven tiles: with six columns the grid has two rows, of six and five.
    add(QStringLiteral("Yeni Ürün"), QStringLiteral("yeni_urun"), QStringLiteral("YeniUrun"), user(QStringLiteral("YeniUrun")));
    add(QStringLiteral("Ürünler"), QStringLiteral("urunler"), QStringLiteral("UrunListesi"), user(QStringLiteral("UrunListesi")));
    add(QStringLiteral("Fiyata Bak"), QStringLiteral("fiyat_bak"), QStringLiteral("FiyataBak"), [this] { openFiyatBakSecimi(); });
    add(QStringLiteral("Vura Girişi"), QStringLiteral("vura_giris"), QStringLiteral("VuraGiris"), user(QStringLiteral("VuraGiris")));
    add(QStringLiteral("Sayım"), QStringLiteral("sayim"), QStringLiteral("Sayim"), [this] { openSayimSecimi(); });
    add(QStringLiteral("Hızlı Satış"), QStringLiteral("hizli_satis"), QStringLiteral("HizliSatis"), user(QStringLiteral("HizliSatis")));
    add(QStringLiteral("Raporlar"), QStringLiteral("satis_hareketleri"), QStringLiteral("SatisHareketleri"),
        user(QStringLiteral("SatisHareketleri")));
    add(QStringLiteral("Sipariş"), QStringLiteral("siparis"), QStringLiteral("SiparisListesi"), [this] { _openSiparisListesi(); });
    add(QStringLiteral("Excel"), QStringLiteral("excel"), QStringLiteral("ExcellUrunAl"), user(QStringLiteral("ExcellUrunAl")));
    add(QStringLiteral("İndirim/Zam"), QStringLiteral("indirimzam"), QStringLiteral("Indirim"), user(QStringLiteral("Indirim")));
    add(QStringLiteral("E-Belge"), QStringLiteral("fatura"), QStringLiteral("EBelge"), [this] { openEBelge(); });
    return grid;
}

MenuCard* Anasayfa::_buildGridItem(const QString& caption, const QString& iconName, const QString& objectName,
                                   std::function<void()> action)
{
    // Grid tiles carry a 150×150 picture; bottom cards are fixed at 150×130 with a 45×75 picture.
    auto* card = new MenuCard(caption, iconName, QSize(150, 150), this);
    card->setObjectName(objectName);
    connect(card, &MenuCard::clicked, this, std::move(action));
    return card;
}

MenuCard* Anasayfa::_buildBottomItem(const QString& caption, const QString& iconName, const QString& objectName,
                                     std::function<void()> action)
{
    auto* card = new MenuCard(caption, iconName, QSize(45, 75), this);
    card->setObjectName(objectName);
    card->setFixedSize(150, 130);
    connect(card, &MenuCard::clicked, this, std::move(action));
    return card;
}

QWidget* Anasayfa::_buildBottomBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("anasayfaBottomBar"));
    auto* lay = new QHBoxLayout(bar);
    lay->setContentsMargins(16, 8, 16, 20);
    lay->setSpacing(8);
    // Stretches on both sides centre the four cards.
    lay->addStretch(1);
    lay->addWidget(_buildBottomItem(QStringLiteral("Destek"), QStringLiteral("destek"), QStringLiteral("destekButton"),
                                    [this] { _launchURL(); }));
    lay->addWidget(_buildBottomItem(QStringLiteral("Ayarlar"), QStringLiteral("ayarlar"), QStringLiteral("ayarlarButton"),
                                    [this] { openAyarlar(); }));
    lay->addWidget(_buildBottomItem(QStringLiteral("Çıkış"), QStringLiteral("cikis"), QStringLiteral("cikisButton"),
                                    [this] { openCikis(); }));
    lay->addWidget(_buildBottomItem(QStringLiteral("Hesabı Sil"), QStringLiteral("delete"), QStringLiteral("hesabiSilButton"),
                                    [this] { openHesabiSil(); }));
    lay->addStretch(1);
    return bar;
}

// ---- navigation ------------------------------------------------------------------------

void Anasayfa::_push(QWidget* screen)
{
    // A factory that made no screen is ignored; without a Navigator above this screen, the new one
    // is deleted since nothing would show it.
    if (!screen) return;
    if (auto* nav = Navigator::of(this)) {
        nav->push(screen);
    } else {
        vura::log::line(QStringLiteral("Ekran açılamadı: gezinme yığını yok"));
        delete screen;
    }
}

void Anasayfa::_openUserScreen(const QString& name)
{
    // The offline check comes first, so a blocked screen is never built; a name with no factory is
    // only logged.
    if (screen_registry::cevrimdisiEngeli(this, name)) return;
    const auto factory = screen_registry::screen(name);
    if (!factory) {
        vura::log::line(QStringLiteral("Ekran henüz hazır değil: ") + name);
        return;
    }
    _push(factory(m_kullaniciId));
}

void Anasayfa::_openPlainScreen(const QString& name)
{
    if (screen_registry::cevrimdisiEngeli(this, name)) return;
    const auto factory = screen_registry::plainScreen(name);
    if (!factory) {
        vura::log::line(QStringLiteral("Ekran henüz hazır değil: ") + name);
        return;
    }
    _push(factory());
}

void Anasayfa::_openSiparisListesi()
{
    const auto factory = screen_registry::siparisListesi();
    if (!factory) {
        vura::log::line(QStringLiteral("Ekran henüz hazır değil: SiparisListesi"));
        return;
    }
    // The order list gets the user and the saved maximum quantity.
    _push(factory(m_kullaniciId, m_siparisAdet));
}

void Anasayfa::_openFiyatBak(const QString& urunKodu, const QString& barkod)
{
    const auto factory = screen_registry::fiyatBak();
    if (!factory) {
        vura::log::line(QStringLiteral("Ekran henüz hazır değil: FiyatBak"));
        return;
    }
    // One of code and barcode is given, the other empty.
    _push(factory(urunKodu, barkod, m_kullaniciId));
}

void Anasayfa::_launchURL()
{
    // The support number comes from the install settings; an empty one is only logged.
    const QString tel = vura::InstallSettings::get().supportTel.trimmed();
    if (tel.isEmpty()) {
        vura::log::line(QStringLiteral("Destek telefonu tanımlı değil"));
        return;
    }
    launcher::dial(tel);
}

// ---- preferences -----------------------------------------------------------------------

void Anasayfa::loadSiparisAdet()
{
    auto& prefs = Preferences::instance();
    // 0 when no quantity was ever saved.
    m_siparisAdet = prefs.getInt(kSiparisAdet).value_or(0);
    vura::log::line(prefs.getString(kKullaniciAd).value_or(QString()));
}

void Anasayfa::rememberSiparisAdet() { Preferences::instance().setInt(kSiparisAdet, m_siparisAdet); }

void Anasayfa::clearRememberMe()
{
    auto& prefs = Preferences::instance();
    // The user name stays; only the password and the remember-me flag go.
    prefs.remove(kKullaniciSifre);
    prefs.remove(kBeniHatirla);
}

// ---- dialogs ---------------------------------------------------------------------------

OverlayDialog* Anasayfa::_choiceDialog(const QString& objectName)
{
    // A picker with a transparent card and no title, holding only the big choice buttons.
    auto* d = new OverlayDialog(this, QString(), true);
    d->setObjectName(objectName);
    d->setTransparentCard(true);
    d->titleLabel()->hide();
    return d;
}

namespace {

QToolButton* bigChoiceButton(const QString& text, const QString& objectName, const QIcon& icon, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setText(text);
    b->setIcon(icon);
    b->setIconSize(QSize(100, 100));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(boldFont(18));
    b->setStyleSheet(QStringLiteral("QToolButton { color: white; background: transparent; border: none; padding: 12px; }"
                                    "QToolButton:hover { background: rgba(255,255,255,30); border-radius: 16px; }"));
    return b;
}

QWidget* choiceRow(QWidget* parent, QToolButton* a, QToolButton* b)
{
    auto* row = new QWidget(parent);
    auto* lay = new QHBoxLayout(row);
    lay->setSpacing(80);
    lay->addWidget(a);
    lay->addWidget(b);
    return row;
}

} // namespace

void Anasayfa::openFiyatBakSecimi()
{
    auto* d = _choiceDialog(QStringLiteral("fiyatBakSecimDialog"));
    // Kept so a lookup can close the picker once it opens the price screen or finds nothing.
    m_fiyatSecim = d;
    using glyphs::Glyph;
    auto* barkod = bigChoiceButton(QStringLiteral("Barkod"), QStringLiteral("barkodButton"),
                                   glyphs::icon(Glyph::Barcode, Qt::white, 100), d);
    auto* kod = bigChoiceButton(QStringLiteral("Ürün Kodu"), QStringLiteral("urunKoduButton"),
                                glyphs::icon(Glyph::ProductCode, Qt::white, 100), d);
    // The scan runs as a coroutine; the handler returns at once.
    connect(barkod, &QToolButton::clicked, this, [this] { vura::spawn(barkodlaFiyatBak()); });
    connect(kod, &QToolButton::clicked, this, [this] { openUrunKoduDialog(); });
    d->body()->addWidget(choiceRow(d, barkod, kod));
    d->open();
}

QCoro::Task<void> Anasayfa::barkodlaFiyatBak()
{
    const auto scan = screen_registry::barcodeScanner();
    if (!scan) {
        vura::log::line(QStringLiteral("Ekran henüz hazır değil: BarcodeScanner"));
        co_return;
    }
    QPointer<Anasayfa> self(this);
    const std::optional<QString> code = co_await scan(this);
    // The screen may be gone when the scanner returns; a cancelled or empty scan also ends here
    // without a message.
    if (!self || !code || code->isEmpty()) co_return;

    const qint64 userId = m_kullaniciId;
    const std::optional<vura::Json> reply = co_await vura::api::urunGetirBarkodaGore(userId, *code);
    if (!self) co_return;
    // Found only when the reply is an object whose "urun" is not null; the price screen is then
    // given just the barcode.
    if (reply && reply->is_object() && reply->contains("urun") && !(*reply)["urun"].is_null()) {
        _openFiyatBak(QString(), *code);
        co_return;
    }
    // Not found closes the picker and shows a red snackbar.
    if (m_fiyatSecim) m_fiyatSecim->closeDialog();
    snackbar::show(this, QStringLiteral("Ürün Bulunamadı!"), snackbar::Kind::Red, 2);
}

void Anasayfa::_refreshUrunKoduError()
{
    // The label exists only once the product code dialog has been built.
    if (!m_urunKoduError) return;
    m_urunKoduError->setText(m_urunKoduHataText);
    m_urunKoduError->setVisible(m_urunKoduHata);
}

void Anasayfa::openUrunKoduDialog()
{
    auto* d = new OverlayDialog(this, QStringLiteral("ÜRÜN KODU GİRİŞİ"), false);
    d->setObjectName(QStringLiteral("urunKoduDialog"));
    m_urunKoduDialog = d;
    auto* field = makeField(QStringLiteral("urunKoduField"), QStringLiteral("Ürün Kodu..."), d);
    field->clear();  // the code is asked afresh each time
    scan_burst::barkodAlani(field);  // a scanner's barcode is looked up as well
    d->body()->addWidget(field);
    auto* error = new QLabel(d);
    error->setObjectName(QStringLiteral("urunKoduError"));
    QFont ef;
    ef.setPointSize(15);
    error->setFont(ef);
    error->setStyleSheet(QStringLiteral("color: red;"));
    d->body()->addWidget(error);
    m_urunKoduError = error;
    // A new dialog shows whatever error state the members still hold.
    _refreshUrunKoduError();

    connect(field, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Typing hides the error; emptying the field leaves it as it is.
        if (text.isEmpty()) return;
        m_urunKoduHata = false;
        _refreshUrunKoduError();
    });
    auto* tamam = d->addButton(QStringLiteral("TAMAM"), QStringLiteral("urunKoduTamam"), theme::buttonRed(), Qt::white);
    auto* iptal = d->addButton(QStringLiteral("İPTAL"), QStringLiteral("urunKoduIptal"), theme::buttonRed(), Qt::white);
    // The handler may outlive the field; it then reads empty text, which shows the error.
    QPointer<QLineEdit> fieldGuard(field);
    connect(tamam, &QPushButton::clicked, this, [this, fieldGuard] {
        const QString code = fieldGuard ? fieldGuard->text() : QString();
        if (code.isEmpty()) {
            m_urunKoduHata = true;
            m_urunKoduHataText = QStringLiteral("Lütfen Ürün Kodu Giriniz!");
            _refreshUrunKoduError();
            return;
        }
        // The lookup runs as a coroutine and the dialog stays until it answers.
        vura::spawn(_urunKoduAra(code));
    });
    connect(iptal, &QPushButton::clicked, d, &OverlayDialog::closeDialog);
    d->setDefaultButton(tamam);  // Enter in the field (a scanner's too) is TAMAM
    d->open();
    field->setFocus();
}

// kod is taken by value so it lives in the coroutine frame across the await.
QCoro::Task<void> Anasayfa::_urunKoduAra(QString kod)
{
    QPointer<Anasayfa> self(this);
    const fiyat_bak::Sonuc sonuc = co_await fiyat_bak::urunYukle(kod, QString(), m_kullaniciId);
    if (!self) co_return;
    if (!sonuc.urun) {
        // As the other pickers: said, and the code left selected so the next scan replaces it.
        snackbar::show(this, QStringLiteral("Ürün Bulunamadı!"), snackbar::Kind::Red, 2);
        if (m_urunKoduDialog)
            if (auto* alan = m_urunKoduDialog->findChild<QLineEdit*>(QStringLiteral("urunKoduField"))) {
                alan->setFocus(Qt::OtherFocusReason);
                alan->selectAll();
            }
        co_return;
    }
    // The code is asked afresh for the next product: the dialog goes with the price screen's opening.
    if (m_urunKoduDialog) m_urunKoduDialog->closeDialog();
    if (m_fiyatSecim) m_fiyatSecim->closeDialog();
    _openFiyatBak(kod, QString());
}

void Anasayfa::openSayimSecimi()
{
    auto* d = _choiceDialog(QStringLiteral("sayimSecimDialog"));
    using glyphs::Glyph;
    auto* yap = bigChoiceButton(QStringLiteral("Sayım Yap"), QStringLiteral("sayimYapButton"),
                                glyphs::icon(Glyph::Add, Qt::white, 100), d);
    auto* rapor = bigChoiceButton(QStringLiteral("Sayım Raporu"), QStringLiteral("sayimRaporuButton"),
                                  glyphs::icon(Glyph::OpenFile, Qt::white, 100), d);
    // Both choices go through _openUserScreen, so its offline check applies to each.
    connect(yap, &QToolButton::clicked, this, [this] { _openUserScreen(QStringLiteral("Sayim")); });
    connect(rapor, &QToolButton::clicked, this, [this] { _openUserScreen(QStringLiteral("SayimRapor")); });
    d->body()->addWidget(choiceRow(d, yap, rapor));
    d->open();
}

void Anasayfa::openEBelge()
{
    // Only a titled dialog with no action.
    auto* d = new OverlayDialog(this, QStringLiteral("YAPIM AŞAMASINDA!!!"), true);
    d->setObjectName(QStringLiteral("eBelgeDialog"));
    d->open();
}

void Anasayfa::openAyarlar()
{
    auto* d = new OverlayDialog(this, QStringLiteral("Sipariş Listesi İçin Azami Miktar Giriniz"), true);
    d->setObjectName(QStringLiteral("ayarlarDialog"));
    d->titleLabel()->setAlignment(Qt::AlignCenter);
    m_ayarlarDialog = d;
    // Shows the saved maximum, while the field below holds the text typed last, kept in
    // m_siparisAdetText, not the saved number.
    auto* mevcut = new QLabel(QStringLiteral("Mevcut Azami Miktar: ") + QString::number(m_siparisAdet), d);
    mevcut->setObjectName(QStringLiteral("mevcutAzamiLabel"));
    QFont mf;
    mf.setPointSize(13);
    mevcut->setFont(mf);
    d->body()->addWidget(mevcut);

    auto* label = new QLabel(QStringLiteral("Sipariş Miktarı..."), d);
    label->setObjectName(QStringLiteral("siparisMiktarLabel"));
    QFont lf;
    lf.setPointSize(11);
    label->setFont(lf);
    d->body()->addWidget(label);
    auto* field = makeField(QStringLiteral("siparisMiktarField"), QStringLiteral("Yazınız"), d);
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    field->setText(m_siparisAdetText);
    label->setBuddy(field);
    connect(field, &QLineEdit::textChanged, this, [this](const QString& t) { m_siparisAdetText = t; });
    d->body()->addWidget(field);
    // The slip settings sit in the same dialog but are saved on every change, not by KAYDET.
    _fisAyarlari(d);

    auto* kaydet = d->addButton(QStringLiteral("KAYDET"), QStringLiteral("kaydetButton"), theme::buttonRed(), Qt::white);
    connect(kaydet, &QPushButton::clicked, this, [this] { _saveSiparisAdet(); });
    d->setDefaultButton(kaydet);
    d->open();
    field->setFocus();
}

namespace {

// Fills the slip printer list once the print server has named its queues; a saved printer
// it does not know stays chosen, said missing.
QCoro::Task<void> fisYazicilari(QPointer<QComboBox> yazici, QString secili)
{
    const vura::Result<QStringList> adlar = co_await printing::printers();
    // The combo goes with its dialog, which may close while the print server is asked; a failed
    // request leaves the list as it is.
    if (!yazici || !adlar) co_return;
    const QSignalBlocker sessiz(yazici.data());  // the same choice: nothing to save again
    // The saved printer was added up front, so findData keeps it from appearing twice.
    for (const QString& p : *adlar)
        if (yazici->findData(p) < 0) yazici->addItem(p, p);
    // The item's data keeps the bare name, so saving again keeps that printer; only its text says
    // it was not found.
    if (!secili.isEmpty() && !adlar->contains(secili))
        yazici->setItemText(yazici->findData(secili), secili + QStringLiteral(" (bulunamadı)"));
}

} // namespace

void Anasayfa::_fisAyarlari(OverlayDialog* d)
{
    // The slip's printer, print after every sale, roll width: kept as soon as chosen.
    const satis::FisAyarlari ayar = satis::FisAyarlari::oku();
    QFont lf;
    lf.setPointSize(11);
    auto* yaziciLabel = new QLabel(QStringLiteral("Fiş Yazıcısı"), d);
    yaziciLabel->setFont(lf);
    d->body()->addWidget(yaziciLabel);
    auto* yazici = new QComboBox(d);
    yazici->setObjectName(QStringLiteral("fisYaziciCombo"));
    // Empty data means no printer chosen.
    yazici->addItem(QStringLiteral("Seçilmedi"), QString());
    // The saved printer is listed before the print server answers, so it shows at once.
    if (!ayar.yazici.isEmpty()) yazici->addItem(ayar.yazici, ayar.yazici);
    // findData of an empty name matches "Seçilmedi"; qMax turns a miss (-1) into index 0.
    yazici->setCurrentIndex(qMax(0, yazici->findData(ayar.yazici)));
    // The print server is asked off the interface thread: one that does not answer leaves
    // the list with the saved choice, never a frozen window.
    vura::spawn(fisYazicilari(QPointer<QComboBox>(yazici), ayar.yazici));
    yaziciLabel->setBuddy(yazici);
    d->body()->addWidget(yazici);

    auto* genislik = new QComboBox(d);
    genislik->setObjectName(QStringLiteral("fisGenislikCombo"));
    genislik->addItem(QStringLiteral("80 mm rulo"), 80);
    genislik->addItem(QStringLiteral("58 mm rulo"), 58);
    // Any width other than 58 shows as 80 mm.
    genislik->setCurrentIndex(ayar.genislikMm == 58 ? 1 : 0);
    d->body()->addWidget(genislik);

    auto* otomatik = new QCheckBox(QStringLiteral("Her satıştan sonra fiş yazdır"), d);
    otomatik->setObjectName(QStringLiteral("fisOtomatikCheck"));
    otomatik->setChecked(ayar.otomatik);
    d->body()->addWidget(otomatik);

    // Every change writes all three settings; the connections use the dialog as context, so they
    // end with it.
    auto kaydet = [yazici, genislik, otomatik] {
        satis::FisAyarlari a;
        a.yazici = yazici->currentData().toString();
        a.genislikMm = genislik->currentData().toInt();
        a.otomatik = otomatik->isChecked();
        a.yaz();
    };
    connect(yazici, &QComboBox::currentIndexChanged, d, kaydet);
    connect(genislik, &QComboBox::currentIndexChanged, d, kaydet);
    connect(otomatik, &QCheckBox::toggled, d, kaydet);
}

void Anasayfa::_saveSiparisAdet()
{
    // Empty or unparsable text does nothing: the dialog stays open with no message.
    if (m_siparisAdetText.isEmpty()) return;
    const auto value = anasayfa_logic::parseSiparisAdet(m_siparisAdetText);
    if (!value) return;
    m_siparisAdet = *value;
    rememberSiparisAdet();
    if (m_ayarlarDialog) m_ayarlarDialog->closeDialog();
    snackbar::show(this, QStringLiteral("Sipariş Miktarı Kaydedildi"), snackbar::Kind::Green, 2);
}

void Anasayfa::openCikis()
{
    auto* d = new OverlayDialog(this, QStringLiteral("Çıkmak istediğinize emin misiniz?"), true);
    d->setObjectName(QStringLiteral("cikisDialog"));
    // Warns only when this user has waiting writes.
    if (const int n = vura::outbox::Outbox::instance().toplam(m_kullaniciId); n > 0)
        d->addText(vura::outbox::metin::uyari(n), QStringLiteral("bekleyenUyari"));
    auto* hayir = d->addButton(QStringLiteral("Hayır"), QStringLiteral("cikisHayir"), QColor(0x2E, 0x9D, 0x3A), Qt::white);
    auto* evet = d->addButton(QStringLiteral("Evet"), QStringLiteral("cikisEvet"), theme::titleRed(), Qt::white);
    connect(hayir, &QPushButton::clicked, d, &OverlayDialog::closeDialog);
    connect(evet, &QPushButton::clicked, this, [this] { _logout(); });
    d->open();
}

void Anasayfa::_logout()
{
    clearRememberMe();
    // The server session ends with the logout: the next user must log in afresh. The
    // waiting writes stay on disk for this user's next login.
    vura::api::clearToken();
    vura::outbox::Outbox::instance().setKullanici(0);
    vura::baglanti::Baglanti::instance().cikis();
    // The login screen opens only after the token, outbox user and connection are cleared.
    _openPlainScreen(QStringLiteral("GirisSayfasi"));
}

void Anasayfa::openHesabiSil()
{
    // The offline check comes before any dialog opens.
    if (screen_registry::cevrimdisiEngeli(this)) return;
    auto* d = new OverlayDialog(this, QStringLiteral("Hesabı Silmek İçin Şifrenizi Giriniz!"), true);
    d->setObjectName(QStringLiteral("hesabiSilDialog"));
    m_silDialog = d;
    auto* field = makeField(QStringLiteral("silmeSifreField"), QStringLiteral("Şifre"), d);
    field->setEchoMode(QLineEdit::Password);
    field->addAction(glyphs::icon(glyphs::Glyph::Lock, QColor(0x61, 0x61, 0x61), 24),
                     QLineEdit::LeadingPosition);
    // Text typed before is kept in m_silmeText and put back when the dialog reopens.
    field->setText(m_silmeText);
    connect(field, &QLineEdit::textChanged, this, [this](const QString& t) { m_silmeText = t; });
    d->body()->addWidget(field);
    auto* sil = d->addButton(QStringLiteral("HESABIMI SİL"), QStringLiteral("hesabimiSilButton"), theme::titleRed(), Qt::white);
    auto* iptal = d->addButton(QStringLiteral("İPTAL"), QStringLiteral("hesabiSilIptal"));
    connect(sil, &QPushButton::clicked, this, [this] { _checkSilmeKodu(); });
    connect(iptal, &QPushButton::clicked, d, &OverlayDialog::closeDialog);
    d->setDefaultButton(sil);
    d->open();
    field->setFocus();
}

void Anasayfa::_checkSilmeKodu()
{
    // A wrong password shows a red snackbar and leaves the dialog open for another try.
    if (!anasayfa_logic::silmeKoduEslesir(m_silmeText, m_silmeKodu)) {
        snackbar::show(this, QStringLiteral("Şifrenizi Yanlış Girdiniz!"), snackbar::Kind::Red, 2);
        return;
    }
    _openSilmeOnayi();
}

void Anasayfa::_openSilmeOnayi()
{
    auto* d = new OverlayDialog(this, QStringLiteral("SİLMEK İSTEDİĞİNİZE EMİN MİSİNİZ?"), true);
    d->setObjectName(QStringLiteral("silmeOnayDialog"));
    // The same waiting-writes warning as at logout.
    if (const int n = vura::outbox::Outbox::instance().toplam(m_kullaniciId); n > 0)
        d->addText(vura::outbox::metin::uyari(n), QStringLiteral("bekleyenUyari"));
    m_silOnayDialog = d;
    auto* evet = d->addButton(QStringLiteral("EVET"), QStringLiteral("silmeEvet"), theme::titleRed(), Qt::white);
    auto* hayir = d->addButton(QStringLiteral("HAYIR"), QStringLiteral("silmeHayir"));
    connect(evet, &QPushButton::clicked, this, [this] { vura::spawn(_hesabiSil()); });
    // HAYIR closes both the confirmation and the password dialog.
    connect(hayir, &QPushButton::clicked, this, [this] {
        if (m_silOnayDialog) m_silOnayDialog->closeDialog();
        if (m_silDialog) m_silDialog->closeDialog();
    });
    d->open();
}

QCoro::Task<void> Anasayfa::_hesabiSil()
{
    // One request at a time: a second press while the first is on its way would only
    // ask the server to delete an account that is already going.
    if (m_silmeSuruyor) co_return;
    m_silmeSuruyor = true;
    QPointer<Anasayfa> self(this);
    const auto sonuc = co_await vura::api::hesabiSil(m_kullaniciId);
    if (!self) co_return;
    // Cleared whatever the outcome, so a failed or refused request can be tried again.
    m_silmeSuruyor = false;
    if (!sonuc.ok()) co_return;  // logged by the request
    switch (sonuc.value()) {
    case vura::api::HesapSilSonucu::Silindi: {
        // The message belongs to the window: this screen is about to go.
        snackbar::show(window(), QStringLiteral("Hesap Silme İşlemi Başarılı"), snackbar::Kind::Green, 2);
        // The account and its products are gone: its waiting writes can never land.
        vura::outbox::Outbox::instance().unut(m_kullaniciId);
        // With its writes forgotten, the outbox has no user and the connection is ended.
        vura::outbox::Outbox::instance().setKullanici(0);
        vura::baglanti::Baglanti::instance().cikis();
        // Its catalogue on this till goes with it.
        vura::katalog::sil(m_kullaniciId);
        if (m_silOnayDialog) m_silOnayDialog->closeDialog();
        if (m_silDialog) m_silDialog->closeDialog();
        // The home screen takes itself off the navigation stack.
        if (auto* nav = Navigator::of(this)) nav->remove(this);
        break;
    }
    case vura::api::HesapSilSonucu::Reddedildi:
        // Refused: a red snackbar, and both dialogs stay open.
        snackbar::show(this, QStringLiteral("Hesap Silinemedi,Yöneticiye Başvurun!"), snackbar::Kind::Red, 2);
        break;
    // An unclear outcome shows nothing and leaves both dialogs open.
    case vura::api::HesapSilSonucu::Belirsiz:
        break;
    }
}
