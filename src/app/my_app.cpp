#include "my_app.h"
#include "window_bounds.h"

#include "api.h"
#include "core/baglanti/baglanti.h"
#include "giris_sayfasi/giris_sayfasi.h"
#include "assets/assets.h"
#include "widgets/focus_ring.h"
#include "widgets/enter_key.h"
#include "widgets/navigator.h"
#include "widgets/scan_burst.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QScreen>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

std::function<QWidget*()>& MyApp::homeFactory()
{
    static std::function<QWidget*()> factory = [] { return static_cast<QWidget*>(new GirisSayfasi); };
    return factory;
}

void MyApp::setupApplication(QApplication& app)
{
    QApplication::setApplicationName(QStringLiteral("Veltra Vura Duvud"));
    QApplication::setApplicationDisplayName(QStringLiteral("Veltra Vura Duvud"));
    QApplication::setOrganizationName(QStringLiteral("Veltra"));
    QApplication::setOrganizationDomain(QStringLiteral("veltrasoft.com.tr"));
    // The installed desktop entry: lets the desktop show our icon and name for the window.
    QGuiApplication::setDesktopFileName(QStringLiteral("tr.com.veltrasoft.VuraDuvud"));

    const QLocale tr(QLocale::Turkish, QLocale::Turkey);
    QLocale::setDefault(tr);
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* qtTr = new QTranslator(&app);
    if (qtTr->load(tr, QStringLiteral("qt"), QStringLiteral("_"), dir)) QApplication::installTranslator(qtTr);

    // Pictures and the report font live in a static library's resources; register them
    // before any screen (or the verification e-mail) asks for one.
    assets::init();
    // The same drawing as the menu entry's icon, for window lists that ask the window.
    QApplication::setWindowIcon(assets::icon(QStringLiteral("appstore")));
    // The interface's face is named, not left to fontconfig's "sans-serif": on a bare
    // system that can be a monospace face without "₺". DejaVu Sans (a dependency of the
    // package) covers Turkish and "₺"; Liberation Sans is the second choice.
    QFont ui = QApplication::font();
    ui.setFamilies({QString::fromLatin1(kInterfaceFont), QStringLiteral("Liberation Sans")});
    ui.setStyleHint(QFont::SansSerif);
    QApplication::setFont(ui);
    app.setStyle(QStringLiteral("Fusion"));
    app.setPalette(theme::paletteFromSeed(theme::seedColor()));
    FocusRing::install();
    enter_key::install();
    scan_burst::install();  // last: it sees the keys first
}

MyApp::MyApp(QWidget* parent) : QMainWindow(parent), m_navigator(new Navigator(this))
{
    setObjectName(QStringLiteral("myApp"));
    setWindowTitle(QStringLiteral("Veltra Vura Duvud"));
    setCentralWidget(m_navigator);
    m_navigator->push(homeFactory()());
    connect(vura::api::SessionEvents::instance(), &vura::api::SessionEvents::sessionEnded, this,
            &MyApp::_oturumBitti);
    // The window's own title says it too, for the desktop's window list.
    connect(&vura::baglanti::Baglanti::instance(), &vura::baglanti::Baglanti::durumDegisti, this, [this](bool offline) {
        setWindowTitle(offline ? QStringLiteral("Veltra Vura Duvud — ") + vura::baglanti::cevrimdisiMetni
                               : QStringLiteral("Veltra Vura Duvud"));
    });
}

void MyApp::_oturumBitti(const QString& kullaniciAdi)
{
    // One form for however many requests were refused.
    if (m_reLogin) return;
    auto* form = new GirisSayfasi(GirisSayfasi::YenidenGiris{kullaniciAdi});
    scan_burst::girisBekler(form);  // a scan meanwhile is no password: it waits for the screen below
    m_reLogin = form;
    m_navigator->push(form);
}

void MyApp::setUpWindow()
{
    // Bounds of the whole window (frame included) at the top-left corner, never larger
    // than the screen's available area.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect bounds = window_bounds::restoreBounds(screen ? screen->availableGeometry() : QRect());
    move(bounds.topLeft());
    resize(bounds.size());
    setWindowState(windowState() | Qt::WindowMaximized);
    showMaximized();
    raise();
    activateWindow();
    // The screen showing decides where typing starts (its first field).
    if (QWidget* top = m_navigator->top()) top->setFocus();
    else setFocus();
    // Resizable: no fixed size constraints are set.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}
