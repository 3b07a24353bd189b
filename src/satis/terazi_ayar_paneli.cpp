#include "terazi_ayar_paneli.h"

#include "terazi_barkodu.h"
#include "widgets/theme.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace terazi {

namespace {
QLineEdit* onekAlani(const QString& ad, const QString& metin, QWidget* parent)
{
    auto* e = new QLineEdit(metin, parent);
    e->setObjectName(ad);
    e->setStyleSheet(theme::textFieldStyle());
    return e;
}

void isaretle(QLineEdit* e, bool hatali)
{
    e->setStyleSheet(hatali ? theme::textFieldStyle(QStringLiteral("border: 2px solid red;")) : theme::textFieldStyle());
}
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

    auto* onekler = onekAlani(QStringLiteral("teraziOnekField"), onekMetni(a.onekler), panel);
    form->addRow(QStringLiteral("Önekler"), onekler);
    auto* hane = new QSpinBox(panel);
    hane->setObjectName(QStringLiteral("teraziHaneSpin"));
    hane->setRange(kEnAzUrunHane, kEnCokUrunHane);
    hane->setValue(a.urunHane);
    form->addRow(QStringLiteral("Ürün kodu hanesi"), hane);
    auto* fiyat = onekAlani(QStringLiteral("teraziFiyatField"), onekMetni(a.fiyatOnekleri), panel);
    fiyat->setPlaceholderText(QStringLiteral("Yok: hepsi gram"));
    fiyat->setToolTip(QStringLiteral("Değeri gram yerine kuruş olarak fiyat taşıyan önekler"));
    form->addRow(QStringLiteral("Fiyatlı önekler (kuruş)"), fiyat);

    auto kaydet = [onekler, hane, fiyat] {
        Ayarlar yeni = Ayarlar::oku();
        const auto o = onekleriOku(onekler->text());
        isaretle(onekler, !o);
        if (o) yeni.onekler = *o;
        const QString f = fiyat->text().trimmed();
        const auto fo = f.isEmpty() ? std::optional<QStringList>(QStringList{}) : onekleriOku(f);
        isaretle(fiyat, !fo);
        if (fo) yeni.fiyatOnekleri = *fo;
        yeni.urunHane = hane->value();
        yeni.yaz();
    };
    QObject::connect(onekler, &QLineEdit::editingFinished, panel, kaydet);
    QObject::connect(fiyat, &QLineEdit::editingFinished, panel, kaydet);
    QObject::connect(hane, &QSpinBox::valueChanged, panel, kaydet);
    return panel;
}

} // namespace terazi
