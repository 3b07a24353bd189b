#pragma once
// The catalogue's workbook screen "Excel İşlemleri": exports the products to
// urunler.xlsx in the documents folder, and imports a chosen workbook after a preview and
// two questions (add on top of the catalogue, or replace it). The rules live in
// excel_aktarim.h; this screen only asks, shows and reports.
#include "excel_aktarim.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class DataGrid;
class OverlayDialog;
class QLabel;
class QPushButton;

class ExcellUrunAl : public QWidget {
    Q_OBJECT
public:
    explicit ExcellUrunAl(qint64 kullaniciId, QWidget* parent = nullptr);

    // Loads the existing products (done once at opening).
    QCoro::Task<void> urunGetir();
    // "ÜRÜNLERİ EXCEL'E AKTAR".
    QCoro::Task<void> disaAktar();
    // Picks a workbook and loads it (the preview); a file that cannot be read clears the
    // preview and says why.
    void _loadExcel();
    // "VERİLERİ AKTAR ": the two questions, then the import (a new one: the product list
    // read afresh, every row applied).
    QCoro::Task<void> verileriAktar();
    // "KALDIĞI YERDEN DEVAM": continues a stopped import at the row that stopped it.
    QCoro::Task<void> kaldigiYerdenDevam();
    bool devamEdilebilir() const { return m_devam.has_value(); }

    bool yuklu() const { return !m_kitap.bos(); }
    DataGrid* onizleme() const { return m_onizleme; }
    const QList<Urunler>& mevcutUrunler() const { return m_mevcut; }

signals:
    void islemBitti();  // an export or an import run has ended (any outcome)

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPushButton* _buildGridItem(const QIcon& icon, const QString& caption, const QString& nesneAdi);
    void _bilgiDiyalogu();
    QCoro::Task<void> _extractData(bool degistir);
    QCoro::Task<void> _aktar(excel_aktarim::AktarimDurumu durum);
    void _devamGoster();
    QCoro::Task<void> _showError(QString metin);
    void _onizlemeyiKur();
    bool _kapandi();

    qint64 m_kullaniciId;
    xlsx::Kitap m_kitap;
    QList<Urunler> m_mevcut;
    bool m_calisiyor = false;
    // A stopped import of the loaded workbook: where it goes on. Gone with another file.
    std::optional<excel_aktarim::AktarimDurumu> m_devam;

    QWidget* m_govde = nullptr;
    QLabel* m_hata = nullptr;
    DataGrid* m_onizleme = nullptr;
    QPushButton* m_aktar = nullptr;
    QPushButton* m_devamButon = nullptr;
};
