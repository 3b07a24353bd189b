#pragma once
// A USB scanner types a code's characters a few milliseconds apart and ends it with Enter.
// The burst rule: keys at most maxGap (60) milliseconds apart, at least minLength (4)
// characters, letters or digits (codes of other symbologies hold letters), ended by Enter.
//
// One watcher for the whole application sees every key before any widget or shortcut
// (installed for good by scan_burst::install(); otherwise on while a ScanBurst exists):
//
// - A field that takes a barcode (marked with scan_burst::barkodAlani: the scan fields, a
//   product search, the editor's barcode field) takes a scan as typed text with its Enter.
// - Any other text field (a quantity, a count, "GELEN", a password, a date) gets its keys
//   as typed, so a person typing slowly types as ever; when they prove a burst, the field
//   is given back what it held before them and their Enter reaches nothing: a scan never
//   becomes a quantity or a password and never sends a form.
// - Anywhere else (a button, the cart, a question) letters and digits are kept from the
//   widget (they mean nothing there), and so is the Enter ending a burst: a scan never
//   answers a question or presses a button.
//
// A scan made outside a barcode field goes to the ScanBurst of the screen on top of its
// window (the screens that take scans make one):
// - nothing open over the screen: scanned(code) at once;
// - a dialog that ends a sale (scan_burst::satisSonu) is open: its default button is
//   pressed, as Enter would, and then scanned(code) starts the next cart;
// - any other overlay dialog or the confirmation question is open: the scan is held (the
//   dialog shows "Okutulan ürün pencere kapanınca eklenecek: N"); once it has closed,
//   however it closed, the held scans are given in order, each waiting again for a dialog
//   the one before it opened;
// - a form that covers the screen until a login (scan_burst::girisBekler) is on top: the
//   form says "Önce giriş yapın; okutulan ürün girişten sonra eklenecek" and the scans are
//   given once the screen shows again.
// A screen with no ScanBurst and no barcode field drops the scan and says
// "Bu ekranda ürün okutulamaz"; one with a barcode field gets the code typed into it.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class OverlayDialog;
class QPushButton;
class QWidget;

namespace scan_burst {
inline const QString kBekliyor = QStringLiteral("Okutulan ürün pencere kapanınca eklenecek: ");
inline const QString kOnceGiris = QStringLiteral("Önce giriş yapın; okutulan ürün girişten sonra eklenecek");
inline const QString kOkutulamaz = QStringLiteral("Bu ekranda ürün okutulamaz");

// Installs the application's watcher (once; a ScanBurst installs it too).
void install();
// A field that takes a scan as typed text.
void barkodAlani(QWidget* field);
bool barkodAlaniMi(const QWidget* w);
// A dialog that ends a sale: `tamam` is its default button, and a scan presses it before
// it counts for the next cart.
void satisSonu(OverlayDialog* dialog, QPushButton* tamam);
// A form over the screens that waits for a login: scans wait until it has gone.
void girisBekler(QWidget* form);
} // namespace scan_burst

class ScanBurst : public QObject {
    Q_OBJECT
public:
    // `screen` takes scans; owned by it.
    explicit ScanBurst(QWidget* screen);
    ~ScanBurst() override;

    // The rule's figures and clock (milliseconds), for the whole application; tests step
    // the clock by hand (an empty one puts the real clock back).
    static void setMaxGap(int ms);
    static void setMinLength(int n);
    static void setClock(std::function<qint64()> clock);

    // True for widgets whose keys are text.
    static bool takesText(const QWidget* w);

    QWidget* screen() const { return m_screen; }
    // Scans waiting for a dialog or a login to go.
    const QList<QString>& bekleyenler() const { return m_bekleyen; }

    // A scan for this screen: given now, or held while something is open over it.
    void teslimEt(const QString& code);

signals:
    void scanned(const QString& code);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What stands between the screen and a scan now, or nullptr.
    QWidget* engel() const;
    // The same after pressing the default button of a dialog that ends a sale.
    QWidget* satisSonuKapali();
    void bekle(QWidget* engel);
    void bosalt();
    void notGoster();

    QPointer<QWidget> m_screen;
    QList<QString> m_bekleyen;
    QPointer<QWidget> m_engel;
    bool m_bosaltiliyor = false;
};
