#pragma once
// The product picker of the receipt and count screens: the searchable drop-down of the
// loaded products by name (filtered after a one-second pause in typing) beside the camera
// button. A code typed into the search followed by Enter, as a USB scanner does, picks
// the first product with that barcode; the camera does the same with the code it reads.
// A text that finds nothing says "Ürün Bulunamadı!" and stays selected, as it is whenever
// the search gets the focus back, so the next scan replaces it.
#include "urunler.h"

#include <QList>
#include <QCoro/QCoroTask>
#include <QWidget>

class SearchableDropdown;
class QToolButton;

class UrunSecici : public QWidget {
    Q_OBJECT
public:
    explicit UrunSecici(QWidget* parent = nullptr);

    void setUrunler(const QList<Urunler>& urunler);
    // The same for a whole catalogue: the search rows are made on a worker thread and
    // swapped in at once, what is being typed stays. Gone with the picker, nothing happens.
    QCoro::Task<void> urunleriKoy(QList<Urunler> urunler);
    const QList<Urunler>& urunler() const { return m_urunler; }
    SearchableDropdown* dropdown() const { return m_dropdown; }
    QToolButton* kamera() const { return m_kamera; }

    // Picks the first product with this barcode, as a scan does; false (and nothing
    // changes) when none has it.
    bool barkodSec(const QString& barkod);
    // A scan made outside the search (on "GELEN", under a dialog): as if typed there with Enter.
    void okut(const QString& kod);

signals:
    void urunSecildi(const Urunler& urun);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _enter();
    void _kameraylaTara();
    void _sec(const Urunler& urun);

    QList<Urunler> m_urunler;
    SearchableDropdown* m_dropdown = nullptr;
    QToolButton* m_kamera = nullptr;
};
