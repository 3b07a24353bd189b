/*
 * Builds the login screen's two panels and drives its login flow. A press of the check button,
 * Enter in the password or DEMO runs _girisYap, which asks the server, falls back to the offline
 * check when the server cannot be reached, and on success saves the remembered login and opens the
 * home screen after a one-second busy dialog. The re-login form runs the same code, but it keeps
 * the session's user name, removes only itself on success and has no offline fallback.
 * loadRememberData, rememberMe and _cikis read and write the same three preference keys.
 * Coroutines that touch the screen after a co_await first check a QPointer to it.
 */
#include "giris_sayfasi.h"

#include "anasayfa/screen_registry.h"
#include "api.h"
#include "assets/assets.h"
#include "cevrimdisi_giris.h"
#include "core/baglanti/baglanti.h"
#include "giris_kurallari.h"
#include "katalog.h"
#include "log.h"
#include "platform/launcher.h"
#include "platform/preferences.h"
#include "platform/secret_store.h"
#include "settings.h"
#include "task_util.h"
#include "widgets/glyphs.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"

#include <QAction>
#include <QCheckBox>
#include <QCoro/QCoroTimer>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>

namespace {

// Preference keys shared by loadRememberData, rememberMe and _cikis; the password key only ever
// holds the secret_store-protected form, never plain text.
const QString kAd = QStringLiteral("kullanici_ad");
const QString kSifre = QStringLiteral("kullanici_sifre");
const QString kHatirla = QStringLiteral("beni_hatirla");

const QColor kYesil(0x4C, 0xAF, 0x50);
const QColor kGri(0x61, 0x61, 0x61);
constexpr int kAlanIkonu = 48;  // drawn large; the field shows it at its own icon size

// Spells a flag for the log lines.
QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// Reads an integer member of a JSON object: a non-object, a missing key or a value that is not an
// integer all give nullopt, so callers can compare the optional directly against a number.
std::optional<qint64> tamSayi(const vura::Json& j, const char* key)
{
    if (!j.is_object()) return std::nullopt;
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<qint64>();
}

// Flat push button styled as an underlined text link; the point size goes into the style sheet,
// e.g. pt 12 gives "font-size: 12pt".
QPushButton* linkButonu(const QString& text, const QString& objectName, int pt = 13)
{
    auto* b = new QPushButton(text);
    b->setObjectName(objectName);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color: #1565C0; text-decoration: underline; font-weight: bold;"
                                    " font-size: %1pt; border: none; background: transparent; padding: 2px; }")
                         .arg(pt));
    return b;
}

// Borderless picture button; the picture comes from assets::pixmapOrPlaceholder at boyut square
// with boyut / 5 as its last argument (55 gives 11, 40 gives 8), and the icon size equals that
// square.
QToolButton* resimLinki(const QString& dosya, int boyut, const QString& harf, const QString& objectName)
{
    auto* b = new QToolButton;
    b->setObjectName(objectName);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(QIcon(assets::pixmapOrPlaceholder(dosya, QSize(boyut, boyut), harf, boyut / 5)));
    b->setIconSize(QSize(boyut, boyut));
    return b;
}

// Line edit with a leading icon action; the label is both the placeholder and the accessible name,
// since no separate label widget stands above the field.
QLineEdit* alan(const QString& etiket, const QIcon& ikon, const QString& objectName)
{
    auto* e = new QLineEdit;
    e->setObjectName(objectName);
    e->setPlaceholderText(etiket);
    e->setAccessibleName(etiket);
    e->addAction(ikon, QLineEdit::LeadingPosition);
    e->setMinimumHeight(52);
    e->setStyleSheet(theme::textFieldStyle());
    return e;
}

} // namespace

GirisSayfasi::GirisSayfasi(QWidget* parent) : QWidget(parent) { _kur(); }

// m_yenidenGiris and the session user are set in the initializer list because _kur reads both
// while it builds the panels.
GirisSayfasi::GirisSayfasi(YenidenGiris yenidenGiris, QWidget* parent)
    : QWidget(parent), m_yenidenGiris(true), m_oturumKullanicisi(std::move(yenidenGiris.kullaniciAdi))
{
    _kur();
}

void GirisSayfasi::_kur()
{
    setObjectName(m_yenidenGiris ? QStringLiteral("yenidenGirisSayfasi") : QStringLiteral("girisSayfasi"));
    theme::makeWhite(this);

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 16);
    root->setSpacing(16);
    // Stretch 1 against 4: the red panel takes a fifth of the spare width, the form side four
    // fifths.
    root->addWidget(_solPanel(), 1);
    root->addWidget(_sagPanel(), 4);

    // Whoever gives this screen the focus (the navigator, the window) gives it to the
    // first field that needs typing.
    setFocusProxy(m_yenidenGiris && !m_oturumKullanicisi.isEmpty() ? m_sifre : m_kullaniciAdi);

    // Spawned and not awaited: the fields fill in later, once the stored password has been
    // unprotected; m_loaded and rememberDataReady mark that moment.
    vura::spawn(loadRememberData());
}

// Decorative left panel: a shadowed red card with the app picture and the title centred between
// two equal stretches.
QWidget* GirisSayfasi::_solPanel()
{
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("solPanel"));
    panel->setStyleSheet(QStringLiteral("QFrame#solPanel { background: #ED0000; border-radius: 20px; }"));
    auto* shadow = new QGraphicsDropShadowEffect(panel);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 110));
    panel->setGraphicsEffect(shadow);

    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(12, 24, 12, 24);
    v->addStretch(1);
    auto* resim = new QLabel;
    resim->setObjectName(QStringLiteral("uygulamaResmi"));
    resim->setPixmap(assets::pixmapOrPlaceholder(QStringLiteral("appstore"), QSize(250, 250), QStringLiteral("V"), 30));
    resim->setFixedSize(250, 250);
    v->addWidget(resim, 0, Qt::AlignHCenter);
    v->addSpacing(16);

    // The display face of the brand is not shipped; a bold sans keeps the title legible.
    auto* baslik = new QLabel(QStringLiteral("VELTRA VURA DUVUD"));
    baslik->setObjectName(QStringLiteral("baslik"));
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPointSize(28);
    f.setBold(true);
    baslik->setFont(f);
    baslik->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    baslik->setAlignment(Qt::AlignCenter);
    baslik->setWordWrap(true);
    v->addWidget(baslik);
    v->addStretch(1);
    panel->setMinimumWidth(280);
    return panel;
}

// Builds the right side: the close button, then the centred form with status messages, fields,
// buttons and link rows. It sets all the widget pointers (fields, eye action, check box, offline
// message), so it must run before anything reads them.
QWidget* GirisSayfasi::_sagPanel()
{
    auto* sag = new QWidget;
    auto* outer = new QVBoxLayout(sag);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* ust = new QHBoxLayout;
    ust->addStretch(1);
    auto* kapat = new QToolButton;
    kapat->setObjectName(QStringLiteral("kapatButton"));
    kapat->setToolTip(QStringLiteral("Kapat"));
    kapat->setAutoRaise(true);
    kapat->setCursor(Qt::PointingHandCursor);
    kapat->setIcon(glyphs::icon(glyphs::Glyph::Cancel, theme::titleRed(), 50));
    kapat->setIconSize(QSize(50, 50));
    // Closes the whole top-level window, not only this screen.
    connect(kapat, &QToolButton::clicked, this, [this] {
        if (QWidget* w = window()) w->close();
    });
    ust->addWidget(kapat, 0, Qt::AlignTop);
    outer->addLayout(ust);
    outer->addStretch(1);

    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("girisFormu"));
    form->setMaximumWidth(620);
    auto* v = new QVBoxLayout(form);
    v->setSpacing(14);

    if (m_yenidenGiris) {
        auto* mesaj = new QLabel(giris_kurallari::oturumBittiMetni);
        mesaj->setObjectName(QStringLiteral("oturumMesaji"));
        mesaj->setWordWrap(true);
        mesaj->setStyleSheet(QStringLiteral("QLabel { background: #FDECEA; color: #B3261E; border-radius: 8px;"
                                            " padding: 12px 16px; font-size: 16px; font-weight: bold; }"));
        v->addWidget(mesaj);
    }

    m_cevrimdisiMesaji = new QLabel;
    m_cevrimdisiMesaji->setObjectName(QStringLiteral("cevrimdisiMesaji"));
    m_cevrimdisiMesaji->setWordWrap(true);
    m_cevrimdisiMesaji->setStyleSheet(QStringLiteral("QLabel { background: #FFF4E5; color: #8A4B00; border-radius: 8px;"
                                                     " padding: 12px 16px; font-size: 16px; font-weight: bold; }"));
    // Hidden until _cevrimdisiGirisYap shows a refusal reason; each new attempt hides it again at
    // the start of _girisYap.
    m_cevrimdisiMesaji->hide();
    v->addWidget(m_cevrimdisiMesaji);

    m_kullaniciAdi = alan(QStringLiteral("Kullanıcı Adı"), glyphs::icon(glyphs::Glyph::Person, kGri, kAlanIkonu), QStringLiteral("kullaniciAdiField"));
    v->addWidget(m_kullaniciAdi);
    // Only with a known session user: an empty name leaves the field editable and loadRememberData
    // then fills it as in the normal form.
    if (m_yenidenGiris && !m_oturumKullanicisi.isEmpty()) {
        m_kullaniciAdi->setText(m_oturumKullanicisi);
        m_kullaniciAdi->setReadOnly(true);
        m_kullaniciAdi->setFocusPolicy(Qt::NoFocus);
    }

    auto* sifreSatiri = new QHBoxLayout;
    m_sifre = alan(QStringLiteral("Şifre"), glyphs::icon(glyphs::Glyph::Lock, kGri, kAlanIkonu), QStringLiteral("sifreField"));
    m_sifre->setEchoMode(QLineEdit::Password);
    // Kept so _sifreGorunurlukDegistir can swap its icon and tooltip; it starts as the open eye
    // because the field starts masked.
    m_gozAction = m_sifre->addAction(glyphs::icon(glyphs::Glyph::Eye, kGri, kAlanIkonu), QLineEdit::TrailingPosition);
    m_gozAction->setObjectName(QStringLiteral("sifreGosterAction"));
    m_gozAction->setToolTip(QStringLiteral("Şifreyi göster"));
    connect(m_gozAction, &QAction::triggered, this, &GirisSayfasi::_sifreGorunurlukDegistir);
    sifreSatiri->addWidget(m_sifre, 1);
    auto* giris = new QToolButton;
    giris->setObjectName(QStringLiteral("girisButton"));
    giris->setToolTip(QStringLiteral("Giriş"));
    giris->setAutoRaise(true);
    giris->setCursor(Qt::PointingHandCursor);
    giris->setIcon(glyphs::icon(glyphs::Glyph::CheckBox, kYesil, 75));
    giris->setIconSize(QSize(75, 75));
    // The texts are read at click time; the task is spawned because a slot cannot await, and
    // _girisYap itself ignores a press while another login runs.
    connect(giris, &QToolButton::clicked, this,
            [this] { vura::spawn(_girisYap(m_kullaniciAdi->text(), m_sifre->text())); });
    // Enter in the password logs in, as the check button does.
    connect(m_sifre, &QLineEdit::returnPressed, giris, &QToolButton::click);
    sifreSatiri->addWidget(giris);
    v->addLayout(sifreSatiri);

    m_beniHatirla = new QCheckBox(QStringLiteral("Beni Hatırla"));
    m_beniHatirla->setObjectName(QStringLiteral("beniHatirlaCheck"));
    m_beniHatirla->setStyleSheet(
        QStringLiteral("QCheckBox { font-size: 15px; } QCheckBox::indicator { width: 22px; height: 22px; }"));
    v->addWidget(m_beniHatirla, 0, Qt::AlignLeft);

    auto* unuttum = linkButonu(QStringLiteral("Şifremi Unuttum"), QStringLiteral("sifremiUnuttumButton"), 12);
    connect(unuttum, &QPushButton::clicked, this,
            [] { vura::log::line(QStringLiteral("Şifremi Unuttum tıklandı")); });
    v->addWidget(unuttum, 0, Qt::AlignLeft);

    auto* butonlar = new QHBoxLayout;
    butonlar->setSpacing(16);
    const QString butonStili = QStringLiteral(
        "QPushButton { background: #DC0101; color: white; font-weight: bold; font-size: 16px;"
        " border: none; border-radius: 8px; padding: 12px 24px; }"
        "QPushButton:hover { background: #B00000; }");
    auto* kayit = new QPushButton(QStringLiteral("KAYIT OL"));
    kayit->setObjectName(QStringLiteral("kayitOlButton"));
    kayit->setStyleSheet(butonStili);
    kayit->setCursor(Qt::PointingHandCursor);
    // Nothing happens when screen_registry::cevrimdisiEngeli returns true for the registration
    // screen, or when its factory or the navigator is missing.
    connect(kayit, &QPushButton::clicked, this, [this] {
        if (screen_registry::cevrimdisiEngeli(this, QStringLiteral("KullaniciKayitSayfasi"))) return;
        const auto ekran = screen_registry::plainScreen(QStringLiteral("KullaniciKayitSayfasi"));
        Navigator* nav = Navigator::of(this);
        if (nav && ekran) nav->push(ekran());
    });
    auto* demo = new QPushButton(QStringLiteral("DEMO"));
    demo->setObjectName(QStringLiteral("demoButton"));
    demo->setStyleSheet(butonStili);
    demo->setCursor(Qt::PointingHandCursor);
    // Uses the install's demo credentials through the same _girisYap, so the running-login guard,
    // offline fallback and remembering all apply.
    connect(demo, &QPushButton::clicked, this, [this] {
        const auto& s = vura::InstallSettings::get();
        vura::spawn(_girisYap(s.demoUser, s.demoPassword));
    });
    butonlar->addWidget(kayit, 1);
    butonlar->addWidget(demo, 1);
    if (m_yenidenGiris) {
        // Another account cannot take over the screens of this session; the demo account
        // can come back as it came in, without a password the cashier never typed.
        kayit->hide();
        // DEMO shows only when the session user equals demoUser; any other name hides it, and so
        // does an empty one, even if demoUser is empty too.
        demo->setVisible(!m_oturumKullanicisi.isEmpty() && m_oturumKullanicisi == vura::InstallSettings::get().demoUser);
        auto* cikis = new QPushButton(QStringLiteral("Çıkış"));
        cikis->setObjectName(QStringLiteral("cikisButton"));
        cikis->setStyleSheet(butonStili);
        cikis->setCursor(Qt::PointingHandCursor);
        connect(cikis, &QPushButton::clicked, this, &GirisSayfasi::_cikis);
        butonlar->addWidget(cikis, 1);
    }
    v->addLayout(butonlar);
    v->addSpacing(10);

    // Each URL is copied into its lambda here, so the links keep the values read while the screen
    // is built.
    const auto& s = vura::InstallSettings::get();
    auto* resimler = new QHBoxLayout;
    resimler->setSpacing(18);
    resimler->addStretch(1);
    auto* web = resimLinki(QStringLiteral("web"), 55, QStringLiteral("W"), QStringLiteral("webLink"));
    auto* insta = resimLinki(QStringLiteral("instagram_icon"), 40, QStringLiteral("I"), QStringLiteral("instagramLink"));
    auto* face = resimLinki(QStringLiteral("facebook_icon"), 40, QStringLiteral("f"), QStringLiteral("facebookLink"));
    connect(web, &QToolButton::clicked, this, [this, u = s.webUrl] { _launchURL(u); });
    connect(insta, &QToolButton::clicked, this, [this, u = s.instagramUrl] { _launchURL(u); });
    connect(face, &QToolButton::clicked, this, [this, u = s.facebookUrl] { _launchURL(u); });
    resimler->addWidget(web, 0, Qt::AlignVCenter);
    resimler->addWidget(insta, 0, Qt::AlignVCenter);
    resimler->addWidget(face, 0, Qt::AlignVCenter);
    resimler->addStretch(1);
    v->addLayout(resimler);

    auto* metinler = new QHBoxLayout;
    metinler->addStretch(1);
    auto* gizlilik = linkButonu(QStringLiteral("Gizlilik Politikası"), QStringLiteral("gizlilikLink"));
    auto* kvkk = linkButonu(QStringLiteral("KVKK Metni"), QStringLiteral("kvkkLink"));
    connect(gizlilik, &QPushButton::clicked, this, [this, u = s.privacyUrl] { _launchURL(u); });
    connect(kvkk, &QPushButton::clicked, this, [this, u = s.kvkkUrl] { _launchURL(u); });
    metinler->addWidget(gizlilik);
    metinler->addSpacing(16);
    metinler->addWidget(kvkk);
    metinler->addStretch(1);
    v->addLayout(metinler);

    auto* orta = new QHBoxLayout;
    orta->addStretch(1);
    // Stretches 1, 3, 1: the form takes three fifths of the spare width, capped by its 620 px
    // maximum.
    orta->addWidget(form, 3);
    orta->addStretch(1);
    outer->addLayout(orta);
    outer->addStretch(2);
    return sag;
}

void GirisSayfasi::_sifreGorunurlukDegistir()
{
    // m_sifreGizli mirrors the echo mode; it starts true to match the Password mode set in
    // _sagPanel.
    m_sifreGizli = !m_sifreGizli;
    m_sifre->setEchoMode(m_sifreGizli ? QLineEdit::Password : QLineEdit::Normal);
    // Open eye while hidden (press to show), struck-through eye while shown.
    m_gozAction->setIcon(glyphs::icon(m_sifreGizli ? glyphs::Glyph::Eye : glyphs::Glyph::EyeOff, kGri, kAlanIkonu));
    m_gozAction->setToolTip(m_sifreGizli ? QStringLiteral("Şifreyi göster") : QStringLiteral("Şifreyi gizle"));
}

void GirisSayfasi::_launchURL(const QString& url) { launcher::openUrl(url); }

// Static, so it holds no pointer to a screen across the request; it forwards to
// vura::api::girisYap.
QCoro::Task<vura::MaybeResult<vura::Json>> GirisSayfasi::girisYap(QString kullaniciAdi, QString sifre)
{
    co_return co_await vura::api::girisYap(std::move(kullaniciAdi), std::move(sifre));
}

QCoro::Task<vura::Result<vura::Json>> GirisSayfasi::kullaniciGetir(qint64 id)
{
    co_return co_await vura::api::kullaniciGetir(id);
}

QCoro::Task<void> GirisSayfasi::loadRememberData()
{
    // The password is unprotected across a co_await and the screen may be deleted meanwhile, so
    // self is checked before any field is touched.
    QPointer<GirisSayfasi> self(this);
    auto& prefs = Preferences::instance();
    const QString ad = prefs.getString(kAd).value_or(QString());
    const bool hatirla = prefs.getBool(kHatirla).value_or(false);
    std::optional<QString> sifre;
    // An absent or empty stored password skips unprotect and leaves sifre nullopt; value_or below
    // then clears the password field.
    if (const auto korunan = prefs.getString(kSifre); korunan && !korunan->isEmpty())
        sifre = co_await secret_store::unprotect(*korunan);
    if (!self) co_return;

    // Normal form, or re-login without a name: both fields come from storage. Re-login for
    // "kasa1": the password is filled only if the stored name is also "kasa1", while the name
    // field keeps the session user either way.
    if (!m_yenidenGiris || m_oturumKullanicisi.isEmpty()) {
        m_kullaniciAdi->setText(ad);
        m_sifre->setText(sifre.value_or(QString()));
    } else if (ad == m_oturumKullanicisi) {
        m_sifre->setText(sifre.value_or(QString()));
    }
    m_beniHatirla->setChecked(hatirla);
    vura::log::line(QStringLiteral("Loaded user data: ") + ad + QStringLiteral(", ") + boolText(hatirla));
    // Set and signalled last, after every field has been written.
    m_loaded = true;
    emit rememberDataReady();
}

QCoro::Task<void> GirisSayfasi::rememberMe()
{
    // Everything is read before the first suspension: the screen may be gone afterwards.
    const QString ad = m_kullaniciAdi->text();
    const QString sifre = m_sifre->text();
    const bool hatirla = m_beniHatirla->isChecked();
    auto& prefs = Preferences::instance();

    // An unchecked box wipes all three keys, the name too, whereas _cikis keeps the name.
    if (!hatirla) {
        prefs.remove(kAd);
        prefs.remove(kSifre);
        prefs.remove(kHatirla);
        prefs.sync();
        vura::log::line(QStringLiteral("Data cleared"));
        co_return;
    }

    // The only suspension; after it this coroutine uses only prefs and locals, never the widget.
    const std::optional<QString> korunan = co_await secret_store::protect(sifre);
    // The name is stored even when the password cannot be protected, so the name still comes back
    // next time.
    prefs.setString(kAd, ad);
    if (korunan) {
        prefs.setString(kSifre, *korunan);
    } else {
        // Never fall back to plain text; an older protected password would not match either.
        prefs.remove(kSifre);
        vura::log::line(QStringLiteral("Password not remembered: no secret service"));
    }
    prefs.setBool(kHatirla, true);
    prefs.sync();
    vura::log::line(QStringLiteral("Data saved: ") + ad + QStringLiteral(", ") + boolText(true));
}

QCoro::Task<void> GirisSayfasi::_girisYap(QString kullaniciAdi, QString sifre)
{
    // A second press (button, Enter, DEMO) while a login runs starts nothing: two logins
    // stacked two home screens.
    if (m_girisSuruyor) co_return;
    m_girisSuruyor = true;
    QPointer<GirisSayfasi> self(this);
    // Once the guard is set, every path that ends the attempt must call bitti. It goes through
    // self because the screen may be destroyed during an await, and then there is nothing left to
    // reset or notify.
    auto bitti = [&self] {
        if (!self) return;
        self->m_girisSuruyor = false;
        emit self->girisDenemesiBitti();
    };
    emit girisDenemesiBasladi();
    m_cevrimdisiMesaji->hide();

    // Copies are passed so kullaniciAdi and sifre stay available for the offline check and for
    // cevrimdisi_giris::kaydet later.
    const auto giris = co_await girisYap(kullaniciAdi, sifre);
    if (!self) co_return;
    // The server cannot be reached: the till may let in a user it has seen online.
    if (!giris.ok() && !m_yenidenGiris && cevrimdisi_giris::sunucuyaUlasilamadi(giris.failure())) {
        co_await _cevrimdisiGirisYap(std::move(kullaniciAdi), std::move(sifre));
        co_return bitti();
    }
    // The server refuses logins for a while after too many wrong ones: say so, rather
    // than leave the user pressing the button at a silent screen.
    if (!giris.ok() && giris.failure().httpStatus == 429) {
        // retryAfter may be empty; cokFazlaDenemeMesaji then gives the text without a wait.
        snackbar::red(this, giris_kurallari::cokFazlaDenemeMesaji(giris.failure().retryAfter), 4);
        co_return bitti();
    }
    // Any other failure was logged by the request; a statusCode other than 200/100 gives nothing.
    if (!giris.ok() || !giris->has_value()) co_return bitti();
    // giris is ok and holds a value here, so the reply's statusCode was 200 or 100.
    const vura::Json& cevap = **giris;
    const auto durum = tamSayi(cevap, "statusCode");
    // A missing or non-integer statusCode is nullopt, equal to neither 100 nor 200, so the attempt
    // ends silently at the next check.
    if (durum == 100) {
        snackbar::show(this, QStringLiteral("Server Hatası"), snackbar::Kind::Plain, 4);
        co_return bitti();
    }
    if (durum != 200) co_return bitti();
    // girisKontrol holds the user id used for the details request, the connection state and the
    // home screen.
    const auto kullaniciId = tamSayi(cevap, "girisKontrol");
    if (!kullaniciId) {
        vura::log::line(QStringLiteral("Hata: girisKontrol okunamadı"));
        co_return bitti();
    }

    // Remembering starts only after the server accepted the login, and it saves what the fields
    // hold at that moment.
    vura::spawn(rememberMe());
    vura::baglanti::Baglanti::instance().cevrimiciGiris(*kullaniciId);

    if (m_yenidenGiris) {
        // The same user is back: only this form goes, the screens under it carry on (and
        // one opened while the session was ended gets its products).
        vura::spawn(vura::katalog::yenile(*kullaniciId));
        if (Navigator* nav = Navigator::of(this)) nav->remove(this);
        co_return bitti();
    }

    const auto detay = co_await kullaniciGetir(*kullaniciId);
    if (!self) co_return;
    if (!detay.ok()) co_return bitti();
    // "Bilinmiyor" stays when adSoyad is absent or null; any other non-string value ends the
    // attempt.
    QString adSoyad = QStringLiteral("Bilinmiyor");
    {
        const vura::Json& d = *detay;
        // find is only called on an object; for a non-object liste is end(), and the check below
        // rejects it.
        const auto liste = d.is_object() ? d.find("kullaniciList") : d.end();
        if (!d.is_object() || liste == d.end() || !liste->is_array() || liste->empty() ||
            !(*liste)[0].is_object()) {
            vura::log::line(QStringLiteral("Hata: kullaniciList okunamadı"));
            co_return bitti();
        }
        // Only the first entry of kullaniciList is read.
        const vura::Json& ilk = (*liste)[0];
        const auto ad = ilk.find("adSoyad");
        if (ad != ilk.end() && ad->is_string()) adSoyad = vura::fromStd(ad->get<std::string>());
        else if (ad != ilk.end() && !ad->is_null()) {
            vura::log::line(QStringLiteral("Hata: adSoyad okunamadı"));
            co_return bitti();
        }
    }

    // What lets this user in when the server is away next time (never the password).
    vura::spawn([](QString ad, QString sifre, qint64 id, QString adSoyad) -> QCoro::Task<void> {
        // The lambda captures nothing because captures of a coroutine lambda would dangle once the
        // temporary lambda is gone; its parameters are copied into the coroutine frame, so the
        // task owns its data while the busy dialog runs.
        co_await cevrimdisi_giris::kaydet(std::move(ad), std::move(sifre), id, std::move(adSoyad));
    }(kullaniciAdi, sifre, *kullaniciId, adSoyad));

    co_await _anasayfayaGec(adSoyad, *kullaniciId);
    // Runs after the home screen is pushed, so girisDenemesiBitti follows the push.
    bitti();
}

QCoro::Task<void> GirisSayfasi::_cevrimdisiGirisYap(QString kullaniciAdi, QString sifre)
{
    QPointer<GirisSayfasi> self(this);
    // Checks the credentials against what this till keeps from the user's earlier online logins.
    const cevrimdisi_giris::Sonuc sonuc = co_await cevrimdisi_giris::dogrula(kullaniciAdi, sifre);
    if (!self) co_return;
    if (sonuc.durum != cevrimdisi_giris::Durum::Tamam) {
        // The reason stays shown until the next attempt hides it.
        m_cevrimdisiMesaji->setText(cevrimdisi_giris::mesaj(sonuc));
        m_cevrimdisiMesaji->show();
        co_return;
    }
    vura::spawn(rememberMe());
    // The password stays in memory only, for the login when the server is back.
    vura::baglanti::Baglanti::instance().cevrimdisiGiris(sonuc.kullaniciId, kullaniciAdi, sifre);
    // Same fallback name as the online path when none was kept.
    const QString adSoyad = sonuc.adSoyad.isEmpty() ? QStringLiteral("Bilinmiyor") : sonuc.adSoyad;
    co_await _anasayfayaGec(adSoyad, sonuc.kullaniciId);
    // Shown on the window, not on this screen, which the pushed home screen now covers; self
    // guards the window lookup.
    if (self) snackbar::show(self->window(), cevrimdisi_giris::cevrimdisiGirisMetni, snackbar::Kind::Plain, 4);
}

QCoro::Task<void> GirisSayfasi::_anasayfayaGec(QString adSoyad, qint64 kullaniciId)
{
    QPointer<GirisSayfasi> self(this);
    // A QPointer, because the dialog may already be gone when the one-second wait ends.
    QPointer<OverlayDialog> mesgul = dialogs::showBusy(this, QStringLiteral("Giriş Yapılıyor"));
    co_await QCoro::sleepFor(std::chrono::seconds(1));
    if (mesgul) mesgul->closeDialog();
    // The dialog is closed before this check, so it is not left open when the screen has vanished.
    if (!self) co_return;

    // The factory may be empty; then, as with a missing navigator, only a log line is written and
    // this screen stays.
    const auto anasayfa = screen_registry::anasayfa();
    if (Navigator* nav = Navigator::of(this); nav && anasayfa)
        nav->push(anasayfa(adSoyad, kullaniciId, vura::InstallSettings::get().deletionCode));
    else
        vura::log::line(QStringLiteral("Ekran henüz hazır değil: Anasayfa"));
}

// Used by the re-login form's "Çıkış". If no navigator is found, the preferences and session are
// still cleared but the screen stays.
void GirisSayfasi::_cikis()
{
    // As the home screen's logout: the remembered password and flag go, the name stays,
    // the session is forgotten and a fresh login screen is shown.
    auto& prefs = Preferences::instance();
    // The name key stays, so the next login screen still offers it.
    prefs.remove(kSifre);
    prefs.remove(kHatirla);
    prefs.sync();
    vura::api::clearToken();
    vura::baglanti::Baglanti::instance().cikis();
    Navigator* nav = Navigator::of(this);
    if (!nav) return;
    // A plain login screen; pushing it before removing this one keeps a screen on the navigator
    // throughout.
    nav->push(new GirisSayfasi);
    nav->remove(this);
}
