#pragma once
// The reorder list: the products whose stock is under the user's threshold, with an order
// quantity typed for each, printed as an order list.
#include "result.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <memory>
#include <optional>

class DataGrid;
class QLabel;
class QStackedWidget;
class UrunlerDataSource;
struct ReportTitleState;

class SiparisListesi : public QWidget {
    Q_OBJECT
public:
    SiparisListesi(qint64 kullaniciId, qint64 esik, QWidget* parent = nullptr);

    QCoro::Task<void> listeyiYukle();
    // The order list PDF with an optional title (errors are logged, never raised).
    QCoro::Task<vura::Status> exportDataGridToPdf(std::optional<QString> baslik);
    DataGrid* grid() const { return m_grid; }
    bool bosListeGorunuyor() const;

signals:
    void yuklendi(bool basarili);
    void pdfYazildi(bool basarili);

private:
    void _pdfOlustur();
    void _kaynak(std::shared_ptr<UrunlerDataSource> kaynak);

    qint64 m_kullaniciId;
    qint64 m_esik;
    std::shared_ptr<ReportTitleState> m_baslik;
    std::shared_ptr<UrunlerDataSource> m_kaynak;
    QStackedWidget* m_sayfalar = nullptr;
    QLabel* m_bos = nullptr;
    DataGrid* m_grid = nullptr;
};
