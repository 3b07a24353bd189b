#pragma once
// The reports screen: the user's stock movements between two dates by type, sale
// cancellation by tapping an outgoing movement, and the PDF report of what is listed.
#include "hareketler.h"
#include "result.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QWidget>
#include <memory>
#include <optional>

class DataGrid;
class GridRowSource;
class QPushButton;
class SatisGrafigi;
class QWidget;
struct ReportTitleState;
namespace hareket_rapor {
class IptalAnahtarlari;
}

class SatisHareketleri : public QWidget {
    Q_OBJECT
public:
    explicit SatisHareketleri(qint64 kullaniciId, QWidget* parent = nullptr);
    ~SatisHareketleri() override;

    // A type button: "ÇIKIŞ", "GİRİŞ" or "HEPSİ" (queries anew).
    QCoro::Task<void> hareketleriGetir(QString tip);
    void baslangicTarihSec(const QDate& d);
    void bitisTarihSec(const QDate& d);
    // A tap on a movement row (0 = first movement): asks and cancels an outgoing one that
    // is not cancelled yet; a cancelled one stays listed, marked "İPTAL".
    QCoro::Task<void> iptalEt(int satir);
    QCoro::Task<vura::Status> exportDataGridToPdf(std::optional<QString> baslik, bool kdv);
    // "Satış Grafiği" for the chosen dates, pushed over this screen (and returned).
    SatisGrafigi* grafigiAc();

    const QList<Hareketler>& hareketler() const { return m_hareketler; }
    QString baslangic() const { return m_baslangic; }
    QString bitis() const { return m_bitis; }
    DataGrid* tablo() const { return m_grid; }

signals:
    void listelendi();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void tarihGoster();
    void _yenile();
    void _tarihSec(bool baslangic);
    void _pdf();
    double _calculateAmount() const;
    double _calculateTotalKdvAmount() const;

    qint64 m_kullaniciId;
    QString m_baslangic, m_bitis;
    QList<Hareketler> m_hareketler;
    std::shared_ptr<GridRowSource> m_kaynak;
    std::shared_ptr<ReportTitleState> m_rapor;
    std::unique_ptr<hareket_rapor::IptalAnahtarlari> m_iptalAnahtarlari;
    bool m_panel = false;

    QWidget* m_govde = nullptr;
    QWidget* m_tarihPaneli = nullptr;
    QWidget* m_bosluk = nullptr;
    QPushButton* m_baslangicButon = nullptr;
    QPushButton* m_bitisButon = nullptr;
    DataGrid* m_grid = nullptr;
};
