/*
 * Builds the scale-barcode settings panel, where each field writes to preferences as soon as it
 * changes. Each handler rereads the stored Ayarlar, changes only its own part and writes the whole
 * set back, so one field never overwrites another field's stored value. The prefix field drives
 * the per-prefix value choices: a readable new prefix list drops the price choices of prefixes
 * that are gone, then rebuilds the choice rows.
 */
#include "terazi_ayar_paneli.h"

#include "terazi_barkodu.h"
#include "widgets/theme.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QVBoxLayout>

namespace terazi {

namespace {

void isaretle(QLineEdit* e, bool hatali)
{
    // True gives the red border for a text onekleriOku refused; false restores the plain field
    // style.
    e->setStyleSheet(hatali ? theme::textFieldStyle(QStringLiteral("border: 2px solid red;")) : theme::textFieldStyle());
}

// One choice per prefix: what the value part of its codes is.
class DegerSecimi : public QWidget {
public:
    explicit DegerSecimi(QWidget* parent) : QWidget(parent), m_form(new QFormLayout(this))
    {
        m_form->setContentsMargins(0, 0, 0, 0);
    }
    void kur(const Ayarlar& a)
    {
        while (m_form->rowCount() > 0) m_form->removeRow(0);
        m_secimler.clear();
        for (const QString& onek : a.onekler) {
            auto* c = new QComboBox(this);
            c->setObjectName(QStringLiteral("teraziDeger_") + onek);
            c->addItem(QStringLiteral("Ağırlık (gram)"), int(Deger::Gram));
            c->addItem(QStringLiteral("Fiyat (kuruş)"), int(Deger::Kurus));
            // The index is set before the signal is connected below, so building the rows writes
            // nothing.
            c->setCurrentIndex(a.deger(onek) == Deger::Kurus ? 1 : 0);
            m_form->addRow(onek + QStringLiteral(" ile başlayan"), c);
            m_secimler.append({onek, c});
            connect(c, &QComboBox::currentIndexChanged, this, [this] { kaydet(); });
        }
    }
    void kaydet()
    {
        // Only the price list is replaced; combo index 1 stands for Deger::Kurus.
        Ayarlar a = Ayarlar::oku();
        a.fiyatOnekleri.clear();
        for (const auto& [onek, c] : m_secimler)
            if (c->currentIndex() == 1) a.fiyatOnekleri << onek;
        a.yaz();
    }

private:
    QFormLayout* m_form;
    QList<QPair<QString, QComboBox*>> m_secimler;
};

} // namespace

QWidget* ayarPaneli(QWidget* parent)
{
    const Ayarlar a = Ayarlar::oku();
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("teraziAyarlari"));
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 8, 0, 0);
    auto* baslik = new QLabel(kAyarBasligi, panel);
    QFont bf;
    bf.setPointSize(11);
    bf.setBold(true);
    baslik->setFont(bf);
    v->addWidget(baslik);
    auto* form = new QFormLayout;
    v->addLayout(form);

    auto* onekler = new QLineEdit(onekMetni(a.onekler), panel);
    onekler->setObjectName(QStringLiteral("teraziOnekField"));
    isaretle(onekler, false);
    form->addRow(QStringLiteral("Önekler"), onekler);
    auto* hane = new QSpinBox(panel);
    hane->setObjectName(QStringLiteral("teraziHaneSpin"));
    hane->setRange(kEnAzUrunHane, kEnCokUrunHane);
    hane->setValue(a.urunHane);
    form->addRow(QStringLiteral("Ürün kodu hanesi"), hane);
    auto* degerler = new DegerSecimi(panel);
    degerler->kur(a);
    v->addWidget(degerler);

    // The QPointer becomes null if the choice widget is destroyed first, so the rebuild is then
    // skipped.
    QPointer<DegerSecimi> secim(degerler);
    QObject::connect(onekler, &QLineEdit::editingFinished, panel, [onekler, secim] {
        const auto o = onekleriOku(onekler->text());
        isaretle(onekler, !o);
        if (!o) return;  // an unreadable text is shown red and not kept
        Ayarlar yeni = Ayarlar::oku();
        // Retyping "27,28,29" as "27 28 29" gives the same list, so nothing is written or rebuilt.
        if (yeni.onekler == *o) return;
        yeni.onekler = *o;
        QStringList kalan;  // a prefix gone takes its price choice with it
        for (const QString& f : yeni.fiyatOnekleri)
            if (o->contains(f)) kalan << f;
        yeni.fiyatOnekleri = kalan;
        yeni.yaz();
        // Shows the normalised form, e.g. "27;28 28" becomes "27, 28".
        onekler->setText(onekMetni(*o));
        if (secim) secim->kur(yeni);
    });
    // Every spin step is written at once; the spin range equals the bounds Ayarlar::oku accepts,
    // so a saved count is read back.
    QObject::connect(hane, &QSpinBox::valueChanged, panel, [](int n) {
        Ayarlar yeni = Ayarlar::oku();
        yeni.urunHane = n;
        yeni.yaz();
    });
    return panel;
}

} // namespace terazi
