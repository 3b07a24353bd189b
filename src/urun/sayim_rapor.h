#pragma once
// The count report: the count records of one day, fetched on demand and printed as a
// count sheet.
#include "result.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QWidget>

class DataGrid;
class QPushButton;

class SayimRapor : public QWidget {
    Q_OBJECT
public:
    explicit SayimRapor(qint64 kullaniciId, QWidget* parent = nullptr);

    QString tarih() const { return m_tarih; }
    // Sets the selected day as the date picker does (fetches nothing).
    void tarihSec(const QDate& gun);
    // "SAYIM GETİR": the day's records into the grid; a failure keeps the rows shown.
    QCoro::Task<void> sayimGetir();
    // The count sheet of the rows shown, titled and named after the selected day; gives
    // the file written.
    QCoro::Task<vura::Result<QString>> exportDataGridToPdf();
    DataGrid* grid() const { return m_grid; }

signals:
    void getirildi(bool basarili);
    void pdfYazildi(bool basarili);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _tarihSeciciAc();

    qint64 m_kullaniciId;
    QString m_tarih;
    QPushButton* m_tarihButon = nullptr;
    DataGrid* m_grid = nullptr;
};
