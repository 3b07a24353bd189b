#include "scan_burst.h"

#include "confirmation_bar.h"
#include "navigator.h"
#include "overlay_dialog.h"
#include "snackbar.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTextEdit>
#include <QMetaProperty>
#include <QTimer>

namespace {

const char* const kBarkodAlani = "vuraBarkodAlani";
const char* const kSatisSonu = "vuraSatisSonu";
const char* const kGirisBekler = "vuraGirisBekler";
const QString kNotAdi = QStringLiteral("bekleyenTaramaNotu");

QList<QPointer<ScanBurst>>& kayitli()
{
    static QList<QPointer<ScanBurst>> list;
    return list;
}

ScanBurst* ekraninki(const QWidget* screen)
{
    for (const auto& b : kayitli())
        if (b && b->screen() == screen) return b;
    return nullptr;
}

// What a text widget holds, to put back when the keys typed into it prove a scan.
QVariant anlik(QWidget* w)
{
    if (auto* e = qobject_cast<QLineEdit*>(w)) return QVariantList{e->text(), e->cursorPosition()};
    if (auto* c = qobject_cast<QComboBox*>(w); c && c->lineEdit()) return c->lineEdit()->text();
    if (auto* t = qobject_cast<QTextEdit*>(w)) return t->toPlainText();
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return p->toPlainText();
    if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) return s->metaObject()->userProperty().read(s);
    return {};
}

void geriKoy(QWidget* w, const QVariant& v)
{
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        const QVariantList l = v.toList();
        e->setText(l.value(0).toString());
        e->setCursorPosition(l.value(1).toInt());
    } else if (auto* c = qobject_cast<QComboBox*>(w); c && c->lineEdit()) {
        c->lineEdit()->setText(v.toString());
    } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
        t->setPlainText(v.toString());
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        p->setPlainText(v.toString());
    } else if (auto* s = qobject_cast<QAbstractSpinBox*>(w); s && v.isValid()) {
        s->metaObject()->userProperty().write(s, v);
    }
}

// The application's one watcher of keys (see the header).
class Izleyici : public QObject {
public:
    explicit Izleyici(QObject* parent) : QObject(parent)
    {
        setClock({});
        qApp->installEventFilter(this);
    }

    void setClock(std::function<qint64()> c)
    {
        if (!c) {
            auto started = std::make_shared<QElapsedTimer>();
            started->start();
            c = [started] { return started->elapsed(); };
        }
        clock = std::move(c);
    }

    static Izleyici* instance()
    {
        static QPointer<Izleyici> one;
        if (!one && qApp) one = new Izleyici(qApp);
        return one;
    }

    int maxGap = 60;
    int minLength = 4;
    std::function<qint64()> clock;
    bool kalici = false;  // the program's own: every window, always

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type t = event->type();
        if (m_veriyor || (t != QEvent::KeyPress && t != QEvent::KeyRelease && t != QEvent::ShortcutOverride))
            return false;
        if (!kalici && kayitli().isEmpty()) return false;
        // A key the focused widget leaves unused travels on to its parents, each hop
        // passing this filter again: only the first hop (the focus, or the window when
        // nothing has the focus) counts.
        auto* w = qobject_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        if (!w || (focus ? w != focus : !w->isWindow())) return false;
        auto* ke = static_cast<QKeyEvent*>(event);
        if (scan_burst::barkodAlaniMi(w)) {
            m_kod.clear();
            return false;  // the field takes a scan as typed text, with its Enter
        }
        const Qt::KeyboardModifiers mods = ke->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
        const QString text = ke->text();
        const bool karakter = mods == Qt::NoModifier && text.size() == 1 && text.at(0).isLetterOrNumber();
        const bool enter = mods == Qt::NoModifier && (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter);
        const bool metin = ScanBurst::takesText(w);
        const qint64 now = clock();
        const bool suruyor = !m_kod.isEmpty() && now - m_son <= maxGap && w == m_hedef;

        if (t == QEvent::ShortcutOverride) {
            // Neither a letter meant for no field nor the Enter that ends a scan is a shortcut.
            if ((karakter && !metin) || (enter && suruyor && m_kod.size() >= minLength)) {
                event->accept();
                return true;
            }
            return false;
        }
        if (t == QEvent::KeyRelease) return m_yutulan.remove(ke->key());

        if (karakter && !ke->isAutoRepeat()) {
            if (!suruyor) {
                m_kod.clear();
                m_hedef = w;
                m_once = metin ? anlik(w) : QVariant();
            }
            m_kod += text;
            m_son = now;
            if (metin) return false;  // typed; taken back if it proves a scan
            m_yutulan.insert(ke->key());
            return true;  // a letter or digit means nothing to a button or a grid
        }
        if (enter && suruyor && m_kod.size() >= minLength) {
            const QString kod = std::exchange(m_kod, {});
            // A scan is no quantity, count or password: the field holds what it held before.
            if (metin) geriKoy(w, m_once);
            m_yutulan.insert(ke->key());
            yonlendir(w, kod);
            return true;
        }
        m_kod.clear();
        return false;
    }

private:
    struct Tus {
        int key;
        QString text;
    };

    void yaz(QWidget* hedef, const QList<Tus>& tuslar)
    {
        QPointer<QWidget> h(hedef);
        m_veriyor = true;
        for (const Tus& k : tuslar) {
            if (!h) break;
            QKeyEvent bas(QEvent::KeyPress, k.key, Qt::NoModifier, k.text);
            QCoreApplication::sendEvent(h, &bas);
            if (!h) break;
            QKeyEvent birak(QEvent::KeyRelease, k.key, Qt::NoModifier, k.text);
            QCoreApplication::sendEvent(h, &birak);
        }
        m_veriyor = false;
    }

    void yonlendir(QWidget* kaynak, const QString& kod)
    {
        QWidget* pencere = kaynak->window();
        Navigator* nav = Navigator::of(kaynak);
        if (!nav && pencere) nav = pencere->findChild<Navigator*>();
        QWidget* ust = nav ? nav->top() : nullptr;
        if (ust && ust->property(kGirisBekler).toBool()) {
            // The screen under the login form takes the scan once the login resumes it.
            for (int i = nav->count() - 1; i >= 0; --i) {
                if (ScanBurst* b = ekraninki(nav->widget(i))) {
                    b->teslimEt(kod);
                    snackbar::show(ust, scan_burst::kOnceGiris, snackbar::Kind::Plain, 4);
                    return;
                }
            }
            snackbar::show(ust, scan_burst::kOkutulamaz, snackbar::Kind::Red, 2);
            return;
        }
        ScanBurst* b = ust ? ekraninki(ust) : nullptr;
        if (!ust) {
            // No navigator: the screen holding the key, or the one taking scans in this window.
            for (const auto& k : kayitli()) {
                if (!k || !k->screen() || !k->screen()->isVisible() || k->screen()->window() != pencere) continue;
                if (!b || k->screen()->isAncestorOf(kaynak)) b = k;
            }
        }
        if (b) {
            b->teslimEt(kod);
            return;
        }
        // A screen with a barcode field of its own gets the code typed there.
        QWidget* kapsam = ust ? ust : pencere;
        if (kapsam && !OverlayDialog::topmost(OverlayDialog::resolveHost(kapsam))) {
            for (auto* alan : kapsam->findChildren<QLineEdit*>()) {
                if (!scan_burst::barkodAlaniMi(alan) || !alan->isVisible() || !alan->isEnabled()) continue;
                alan->setFocus(Qt::OtherFocusReason);
                alan->selectAll();
                QList<Tus> tuslar;
                for (const QChar c : kod) tuslar.append({int(c.toUpper().unicode()), QString(c)});
                tuslar.append({Qt::Key_Return, QStringLiteral("\r")});
                yaz(alan, tuslar);
                return;
            }
        }
        snackbar::show(kapsam ? kapsam : kaynak, scan_burst::kOkutulamaz, snackbar::Kind::Red, 2);
    }

    QString m_kod;               // the characters of the burst so far
    QPointer<QWidget> m_hedef;   // the widget they went to
    QVariant m_once;             // what that widget held before them
    qint64 m_son = 0;
    QSet<int> m_yutulan;  // keys whose press was kept from the widgets: their releases too
    bool m_veriyor = false;
};

} // namespace

namespace scan_burst {

void install()
{
    if (auto* i = Izleyici::instance()) i->kalici = true;
}

void barkodAlani(QWidget* field)
{
    if (field) field->setProperty(kBarkodAlani, true);
}

bool barkodAlaniMi(const QWidget* w)
{
    // An editable drop-down has the focus itself and hands the keys to its line edit.
    if (auto* c = qobject_cast<const QComboBox*>(w); c && c->lineEdit() && barkodAlaniMi(c->lineEdit())) return true;
    return w && w->property(kBarkodAlani).toBool() && ScanBurst::takesText(w);
}

void satisSonu(OverlayDialog* dialog, QPushButton* tamam)
{
    if (!dialog) return;
    dialog->setDefaultButton(tamam);
    dialog->setProperty(kSatisSonu, true);
}

void girisBekler(QWidget* form)
{
    if (form) form->setProperty(kGirisBekler, true);
}

} // namespace scan_burst

ScanBurst::ScanBurst(QWidget* screen) : QObject(screen), m_screen(screen)
{
    Izleyici::instance();
    kayitli().append(this);
    screen->installEventFilter(this);
}

ScanBurst::~ScanBurst() { kayitli().removeAll(this); }

void ScanBurst::setMaxGap(int ms)
{
    if (auto* i = Izleyici::instance()) i->maxGap = ms;
}

void ScanBurst::setMinLength(int n)
{
    if (auto* i = Izleyici::instance()) i->minLength = n;
}

void ScanBurst::setClock(std::function<qint64()> clock)
{
    if (auto* i = Izleyici::instance()) i->setClock(std::move(clock));
}

bool ScanBurst::takesText(const QWidget* w)
{
    if (!w) return false;
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return !e->isReadOnly();
    if (auto* c = qobject_cast<const QComboBox*>(w)) return c->isEditable();
    return qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QTextEdit*>(w)
           || qobject_cast<const QPlainTextEdit*>(w);
}

QWidget* ScanBurst::engel() const
{
    if (!m_screen) return nullptr;
    if (!m_screen->isVisible()) return m_screen;  // covered, by the login form
    if (OverlayDialog* d = OverlayDialog::topmost(OverlayDialog::resolveHost(m_screen)); d && d->isOpen()) return d;
    return confirmation_bar::currentQuestion(m_screen);
}

QWidget* ScanBurst::satisSonuKapali()
{
    QWidget* e = engel();
    auto* d = qobject_cast<OverlayDialog*>(e);
    if (d && d->property(kSatisSonu).toBool() && d->defaultButton() && d->defaultButton()->isEnabled()) {
        // The end of a sale: closed as its default button closes it; the scan starts the next cart.
        d->defaultButton()->click();
        e = engel();
    }
    return e;
}

void ScanBurst::teslimEt(const QString& code)
{
    if (!m_bekleyen.isEmpty()) {
        m_bekleyen.append(code);
        if (QWidget* e = engel()) bekle(e);
        else QTimer::singleShot(0, this, &ScanBurst::bosalt);
        return;
    }
    QWidget* e = satisSonuKapali();
    if (!e) {
        emit scanned(code);
        return;
    }
    m_bekleyen.append(code);
    bekle(e);
}

void ScanBurst::bekle(QWidget* e)
{
    m_engel = e;
    if (e != m_screen) {
        connect(e, &QObject::destroyed, this, &ScanBurst::bosalt,
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
        if (auto* d = qobject_cast<OverlayDialog*>(e))
            connect(d, &OverlayDialog::closed, this, &ScanBurst::bosalt,
                    static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    }
    notGoster();
}

void ScanBurst::bosalt()
{
    if (m_bosaltiliyor) return;
    m_bosaltiliyor = true;
    // Each scan may open a dialog (a count's quantity): the next waits for it.
    while (!m_bekleyen.isEmpty()) {
        if (QWidget* e = satisSonuKapali()) {
            if (e != m_engel) bekle(e);
            else notGoster();
            m_bosaltiliyor = false;
            return;
        }
        m_engel = nullptr;
        const QString code = m_bekleyen.takeFirst();
        emit scanned(code);
    }
    m_engel = nullptr;
    m_bosaltiliyor = false;
}

void ScanBurst::notGoster()
{
    QWidget* e = m_engel;
    if (!e || e == m_screen) return;
    auto* not_ = e->findChild<QLabel*>(kNotAdi);
    if (!not_) {
        not_ = new QLabel;
        not_->setObjectName(kNotAdi);
        not_->setWordWrap(true);
        if (auto* d = qobject_cast<OverlayDialog*>(e)) {
            not_->setParent(d->card());
            not_->setStyleSheet(QStringLiteral("color: #1565C0; font-weight: bold;"));
            d->body()->addWidget(not_);
        } else if (auto* satir = qobject_cast<QBoxLayout*>(e->layout())) {
            not_->setParent(e);
            not_->setStyleSheet(QStringLiteral("color: #90CAF9; font-weight: bold;"));
            satir->insertWidget(1, not_);
        } else {
            not_->setParent(e);
        }
        not_->show();
    }
    not_->setText(scan_burst::kBekliyor + QString::number(m_bekleyen.size()));
}

bool ScanBurst::eventFilter(QObject* watched, QEvent* event)
{
    // The screen shown again (the login form gone): the held scans follow.
    if (watched == m_screen && event->type() == QEvent::Show && !m_bekleyen.isEmpty())
        QTimer::singleShot(0, this, &ScanBurst::bosalt);
    return false;
}
